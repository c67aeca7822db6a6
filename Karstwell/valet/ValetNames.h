#pragma once

#include <QString>

// The checks every outside text passes before it reaches a Valet command or a path under Valet's
// folders. A name that fails is refused; nothing is ever run with it.
namespace ValetNames {

// One DNS label: letters, digits and inner hyphens, at most 63 characters.
bool isDnsLabel(const QString& text);
// Labels joined by single dots (a site name such as "shop" or "my.shop"); never begins with "-".
bool isDomainName(const QString& text);
// The name of a site Valet serves from one of the user's folders: like a domain name, but a label
// may also hold "_" (Valet takes the folder's name as it is, so a parked "my_app" is a site).
// Such a name only ever goes into a line as one quoted word.
bool isSiteName(const QString& text);
// Exactly "http(s)://<host>:<port>": a host of letters, digits, dots and inner hyphens and a port
// of 1-65535, nothing before or after (the target ends up in an nginx file that root serves, so
// nothing nginx would read as a variable or a directive can pass).
bool isProxyTarget(const QString& text);
// A PHP version as major.minor, such as "8.2".
bool isMajorMinor(const QString& text);

} // namespace ValetNames
