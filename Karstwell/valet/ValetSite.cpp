#include "valet/ValetSite.h"

ValetSite::ValetSite(Container* c, QString name, QString absolutePath, QString tld, std::optional<QString> aliasPath)
    : container(c), name(std::move(name)), absolutePath(std::move(absolutePath)), tld(std::move(tld)),
      aliasPath(std::move(aliasPath))
{
}
