/*
 * Holds the fixed tables that tie packages and marker paths to project types, and probes a folder
 * on disk against the marker table. The two package tables feed the list of notable names;
 * detect() does not consult them. Each table is a function-local static, so its first use builds
 * it once even with several threads, and the references handed out stay valid until the program
 * exits.
 */
#include "valet/ProjectTypeDetection.h"

#include "core/files/FileSystemProtocol.h"

namespace ProjectTypeDetection {

const QList<Row>& driverDependencies()
{
    // A type may appear in more than one row, as both zendframework packages give Zend, so only
    // the package name can serve as a key.
    static const QList<Row> rows = {
        {QStringLiteral("roots/bedrock-autoloader"), QStringLiteral("Bedrock")},
        {QStringLiteral("cakephp/app"), QStringLiteral("CakePHP")},
        {QStringLiteral("craftcms/craft"), QStringLiteral("Craft")},
        {QStringLiteral("drupal/core"), QStringLiteral("Drupal")},
        {QStringLiteral("flarum/core"), QStringLiteral("Flarum")},
        {QStringLiteral("tightenco/jigsaw"), QStringLiteral("Jigsaw")},
        {QStringLiteral("joomla/uri"), QStringLiteral("Joomla")},
        {QStringLiteral("quorvash/katana"), QStringLiteral("Katana")},
        {QStringLiteral("getkirby/cms"), QStringLiteral("Kirby")},
        {QStringLiteral("october/october"), QStringLiteral("OctoberCMS")},
        {QStringLiteral("sculpin/sculpin"), QStringLiteral("Sculpin")},
        {QStringLiteral("statamic/cms"), QStringLiteral("Statamic")},
        {QStringLiteral("tarvelunde/wordpress-core"), QStringLiteral("WordPress")},
        {QStringLiteral("zendframework/zendframework"), QStringLiteral("Zend")},
        {QStringLiteral("zendframework/zend-mvc"), QStringLiteral("Zend")},
        {QStringLiteral("typo3/cms-core"), QStringLiteral("Typo3")},
        {QStringLiteral("slim/slim"), QStringLiteral("Slim")},
    };
    return rows;
}

const QList<Row>& frameworkDependencies()
{
    static const QList<Row> rows = {
        {QStringLiteral("laravel/framework"), QStringLiteral("Laravel")},
        {QStringLiteral("symfony/symfony"), QStringLiteral("Symfony")},
        {QStringLiteral("laravel/lumen"), QStringLiteral("Lumen")},
        {QStringLiteral("tempest/framework"), QStringLiteral("Tempest")},
    };
    return rows;
}

const QList<std::pair<QString, QStringList>>& markerFiles()
{
    static const QList<std::pair<QString, QStringList>> rows = {
        {QStringLiteral("Drupal"),
         {QStringLiteral("/misc/drupal.js"), QStringLiteral("/core/lib/Drupal.php"),
          QStringLiteral("/web/misc/drupal.js"), QStringLiteral("/web/core/lib/Drupal.php")}},
        {QStringLiteral("WordPress"),
         {QStringLiteral("/wp-config.php"), QStringLiteral("/wp-config-sample.php")}},
        {QStringLiteral("Typo3"), {QStringLiteral("/typo3"), QStringLiteral("/public/typo3")}},
    };
    return rows;
}

const QStringList& notableDependencyNames()
{
    // The lambda fills the list once, on the first call, from the tables themselves, so a row
    // added to either one appears here without a second edit.
    static const QStringList names = [] {
        QStringList list;
        for (const Row& row : frameworkDependencies())
            list.append(row.first);
        for (const Row& row : driverDependencies())
            list.append(row.first);
        list.append(QStringLiteral("php"));
        return list;
    }();
    return names;
}

std::optional<QString> detect(const QString& folder, FileSystemProtocol& filesystem)
{
    for (const auto& [type, markers] : markerFiles()) {
        for (const QString& marker : markers) {
            // The marker is appended as it stands, so it must begin with a slash and the folder
            // should not end in one: /srv/shop and /wp-config.php give /srv/shop/wp-config.php.
            if (filesystem.anyExists(folder + marker))
                return type;
        }
    }
    return std::nullopt;
}

} // namespace ProjectTypeDetection
