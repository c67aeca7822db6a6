#pragma once

#include "KwAppUpdater/AppVersion.h"

#include <optional>

// A release version of Karstwell. Version texts compare with missing components read as zero
// (7.2 equals 7.2.0); the build only decides between equal versions, so a later version is never
// offered as older, nor an older one as newer.
class AppVersion : public KwAppUpdater::VersionParts
{
public:
    using VersionParts::VersionParts;
    explicit AppVersion(KwAppUpdater::VersionParts parts) : VersionParts(std::move(parts)) {}
    static std::optional<AppVersion> from(const QString& text) { return parseAs<AppVersion>(text); }

    friend bool operator==(const AppVersion& lhs, const AppVersion& rhs)
    {
        return KwAppUpdater::versionEquals(lhs, rhs, true);
    }
    friend bool operator<(const AppVersion& lhs, const AppVersion& rhs)
    {
        return KwAppUpdater::versionOrdersBefore(lhs, rhs, true);
    }
    friend bool operator>(const AppVersion& lhs, const AppVersion& rhs) { return rhs < lhs; }
    friend bool operator<=(const AppVersion& lhs, const AppVersion& rhs) { return !(rhs < lhs); }
    friend bool operator>=(const AppVersion& lhs, const AppVersion& rhs) { return !(lhs < rhs); }
};
