#pragma once

#include "platform/PlatformError.h"

// The one base of the program's exceptions. It is the platform layer's error type, so that a
// failure reported from below is caught like any other.
using KarstwellError = platform::Error;
