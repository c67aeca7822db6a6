#pragma once

#include "KwAppUpdater/AppVersion.h"

// A release version of Karstwell. The main program and the self-updater order versions with the
// one comparison of the update package, so what the check offers is what the self-updater
// installs: missing numbers count as zero (7.2 equals 7.2.0), every number counts (1.2.3.4 follows
// 1.2.3), and the build only decides between equal versions.
using AppVersion = KwAppUpdater::AppVersion;
