#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What the program reads of Valet's "~/.config/valet/config.json"; never written.
struct ValetConfiguration
{
    QString tld;                        // required
    QStringList paths;                  // required, in the file's order
    std::optional<QString> loopback;    // kept, not used
    std::optional<QString> defaultSite; // "default": one more site folder

    // Throws JsonDecodingError. Required keys must be there with their type, optional ones may be
    // missing or null, other keys are ignored. The top-level domain must be one DNS label: it is
    // part of every certificate and nginx path the program reads.
    static ValetConfiguration fromJson(const QByteArray& data);

    bool operator==(const ValetConfiguration&) const = default;
};
