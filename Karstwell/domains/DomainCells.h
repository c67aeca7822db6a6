#pragma once

#include <QString>

class Container;
class ValetListable;
class ValetProxy;
class ValetSite;

// What each cell of a domain row shows, decided from the domain alone so that the table's
// painter only draws it: texts, image and colour names, tool tips and what is shown or enabled.
namespace DomainCells {

struct Tls
{
    QString image;     // "Lock" or "LockUnlocked"
    QString colorName; // "StatusColorOrange" (expired), "StatusColorNeutral" or "StatusColorRed"
};
Tls tls(const ValetListable& domain);

struct Name
{
    QString identifier; // "domainListNameCell" or "domainListNameCellFavorited"
    QString title;      // name.tld
    QString detail;     // the folder with "~", or the proxy's target
    bool star = false;
};
Name name(ValetSite& site);
Name name(const ValetProxy& proxy);

struct Php
{
    bool shown = false;
    QString title; // "PHP 8.3"
    bool enabled = false;
    QString toolTip;
    QString isolationIcon; // "Isolated" or "globe"
    QString isolationToolTip;
};
Php php(Container* container, const ValetSite& site);
Php php(const ValetProxy& proxy);

// "IconLinked", "IconParked", "IconDefault" or "IconProxy".
QString kindIcon(Container* container, const ValetSite& site);
QString kindIcon(const ValetProxy& proxy);

struct Type
{
    QString driver;
    QString phpLabel;
    bool infoShown = false;
    QString symbol;    // "checkmark", "xmark" or "info.circle"
    QString colorName; // "IconColorGreen", "IconColorRed" or "label"
    QString toolTip;
};
Type type(Container* container, const ValetSite& site);
Type type(const ValetProxy& proxy);

} // namespace DomainCells
