#pragma once

#include <QString>
#include <optional>

// One of Valet's nginx site files, named after its domain: it names a proxy's target and the PHP
// version a site is isolated to.
class NginxConfigurationFile
{
public:
    // The path (or only the file name) and the file's text.
    NginxConfigurationFile(const QString& path, std::optional<QString> contents);

    std::optional<QString> contents;
    // The file name without its top-level domain, and that last "."-separated part.
    QString domain;
    QString tld;

    // The address after "proxy_pass", up to its ";", without trailing slashes; only an http or
    // https address with a host counts. Worked out on first read.
    const std::optional<QString>& proxy();
    // major.minor of the version Valet's isolation marker names. Worked out on first read.
    const std::optional<QString>& isolatedVersion();

private:
    std::optional<std::optional<QString>> m_proxy;
    std::optional<std::optional<QString>> m_isolatedVersion;
};
