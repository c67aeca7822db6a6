/*
 * Serves a fixed set of sites and proxies in place of a scan of the disk. The constructor builds
 * the objects once from a table, and the resolve methods ignore their arguments and hand out those
 * same objects on each call.
 */
#include "valet/FakeDomainScanner.h"

#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QDateTime>
#include <QTimeZone>

FakeDomainScanner::FakeDomainScanner(Container* container)
{
    struct Row
    {
        const char* name;
        const char* path;
        bool secured;
        const char* constraint;
        const char* driver;
        bool linked;
        // Null means the site is not isolated and becomes nullopt below; "8.3" for concord becomes
        // an isolated version.
        const char* isolated;
    };
    static const Row rows[] = {
        {"larament", "~/Code/sites/larament", true, "^8.4", "Laravel (^12)", true, nullptr},
        {"symfony", "~/Code/sites/symfony", true, "^8.4", "Symfony (^7.3)", true, nullptr},
        {"tempest", "~/Code/sites/tempest", true, "^8.4", "Tempest (^1.6)", true, nullptr},
        {"drupal", "~/Sites/drupal", false, "^8.2", "Drupal", false, "8.2"},
        {"wordpress", "~/Sites/wordpress", false, "^8.0", "WordPress", false, "8.0"},
        {"concord", "~/Code/concord", false, "^8.3", "Laravel (^10)", true, "8.3"},
        {"gen-ai-mcp", "~/Code/gen-ai-mcp", true, "^8.4", "Laravel (^12)", true, "8.4"},
    };
    for (const Row& row : rows) {
        sites.append(std::make_shared<FakeValetSite>(
            container, QString::fromUtf8(row.name), QStringLiteral("test"), QString::fromUtf8(row.path),
            row.secured, QString::fromUtf8(row.constraint), QString::fromUtf8(row.driver), row.linked,
            row.isolated ? std::optional<QString>(QString::fromUtf8(row.isolated)) : std::nullopt));
    }
    proxies.append(std::make_shared<FakeValetProxy>(QStringLiteral("mailgun"), QStringLiteral("test"),
                                                    QStringLiteral("http://127.0.0.1:9999"), container));
    // Being set is enough, whatever the value. The first site, larament, then gets second 0 of the
    // Unix epoch, 1970-01-01 00:00 UTC, as its expiry date.
    if (qEnvironmentVariableIsSet("KARSTWELL_FAKE_EXPIRED_CERTIFICATES") && !sites.isEmpty())
        sites.first()->certificateExpiryDate = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

QCoro::Task<QList<std::shared_ptr<ValetSite>>> FakeDomainScanner::resolveSites(QStringList)
{
    // The list is a copy but its pointers are shared, so a change a caller makes to a site shows
    // up in later results.
    QList<std::shared_ptr<ValetSite>> copy = sites;
    co_return copy;
}

QCoro::Task<std::shared_ptr<ValetSite>> FakeDomainScanner::resolveSite(QString)
{
    // A null pointer for each path, even one that is in the table.
    co_return std::shared_ptr<ValetSite>();
}

QCoro::Task<QList<std::shared_ptr<ValetProxy>>> FakeDomainScanner::resolveProxies(QString)
{
    QList<std::shared_ptr<ValetProxy>> copy = proxies;
    co_return copy;
}
