#pragma once

#include <QString>

// The outcome of one update check.
enum class UpdateCheckResult
{
    // The cask file was read and its version parsed, whatever the comparison gave.
    success,
    // The cask file was not obtained or is not a valid cask file.
    networkError,
    // The cask file's version is not a version.
    parseError,
};

QString rawValue(UpdateCheckResult result);
