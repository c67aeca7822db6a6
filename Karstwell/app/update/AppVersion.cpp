/*
 * Builds versions from separate pieces, with the build text going through parseBuild, or from one
 * text, where a failed parse gives nothing.
 */
#include "app/update/AppVersion.h"

AppVersion::AppVersion(QString version, std::optional<QString> build, std::optional<QString> suffix)
{
    this->version = std::move(version);
    this->build = parseBuild(build);
    this->suffix = std::move(suffix);
}

std::optional<AppVersion> AppVersion::from(const QString& text)
{
    auto parts = VersionParts::parse(text);
    if (!parts)
        return std::nullopt;
    return AppVersion(std::move(*parts));
}
