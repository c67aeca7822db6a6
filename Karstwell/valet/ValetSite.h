#pragma once

#include <QString>
#include <optional>

class Container;

// A site Valet serves: a project folder under its name and Valet's top-level domain.
class ValetSite
{
public:
    ValetSite(Container* container, QString name, QString absolutePath, QString tld,
              std::optional<QString> aliasPath = std::nullopt);
    virtual ~ValetSite() = default;

    Container* container;
    QString name;
    QString absolutePath;
    QString tld;
    // major.minor of the PHP version Valet isolates the site to, from its nginx file.
    std::optional<QString> isolatedVersion;
    // The link the site was found through; absent for a parked site.
    std::optional<QString> aliasPath;
};
