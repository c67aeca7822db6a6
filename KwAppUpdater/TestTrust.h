#pragma once

#include <QString>

namespace KwAppUpdater {

// Trusts the PEM file's certificates for every https connection of this process (tests only, so
// that they can serve releases from a local server with a certificate made at run time).
bool trustCertificatesForTesting(const QString& pemPath);

} // namespace KwAppUpdater
