#pragma once

#include <QString>

// The checks every outside text passes before it reaches a Valet command or a path under Valet's
// folders. A name that fails is refused; nothing is ever run with it.
namespace ValetNames {

// One DNS label: letters, digits and inner hyphens, at most 63 characters.
bool isDnsLabel(const QString& text);
// Labels joined by single dots (a site name such as "shop" or "my.shop"); never begins with "-".
bool isDomainName(const QString& text);
// An http or https address with a host and an optional port and path, without white space, ";",
// "{" or "}" (the target ends up in an nginx file that root serves).
bool isProxyTarget(const QString& text);
// A PHP version as major.minor, such as "8.2".
bool isMajorMinor(const QString& text);

} // namespace ValetNames
