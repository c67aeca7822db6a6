#pragma once

#include <QString>
#include <functional>
#include <optional>

// What the add-site and add-proxy sheets accept. Names are lower-cased and must be DNS labels
// joined by dots, and free among the sites and the proxies (whatever their case); a proxy's
// subject is "http://" or "https://", a host and a port from 1 to 65535, nothing else, because it
// is written into a file that nginx reads as root.
namespace DomainInput {

// What the text field stores for what was typed: spaces become "-", letters lower case.
QString normalised(const QString& typed);
// The last piece of the folder's path, lower-cased; empty for the root.
QString proposedName(const QString& path);
// The name without Valet's top-level domain at its end ("shop.test" with "test" gives "shop"):
// Valet adds the TLD itself, so a name that carries it would be served at "shop.test.test".
QString withoutTld(const QString& name, const QString& tld);
bool isValidName(const QString& name);
bool isValidProxySubject(const QString& subject);

using ExistsTest = std::function<bool(const QString& name)>;

// The first message to show, or none.
std::optional<QString> siteError(const QString& name, const ExistsTest& exists);
std::optional<QString> proxyError(const QString& name, const QString& subject, const ExistsTest& exists);

} // namespace DomainInput
