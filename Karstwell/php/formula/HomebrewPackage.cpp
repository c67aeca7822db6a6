/*
 * Turns Homebrew's JSON output into plain value structs and works out which PHP version a package
 * stands for. The list readers check the document's root and hand each element to the matching
 * fromJson, which passes nested objects further down. The first field that does not fit throws
 * through all of them, so no partial list is returned.
 */
#include "php/formula/HomebrewPackage.h"

#include "php/formula/JsonFields.h"
#include "core/versions/VersionExtractor.h"
#include "core/versions/VersionNumber.h"

using namespace HomebrewJson;

HomebrewInstalled HomebrewInstalled::fromJson(const QJsonValue& value)
{
    return {string(object(value, "an installed keg"), QStringLiteral("version"))};
}

HomebrewVersion HomebrewVersion::fromJson(const QJsonValue& value)
{
    const QJsonObject o = object(value, "the versions");
    return {string(o, QStringLiteral("stable")), optionalString(o, QStringLiteral("head")),
            optionalBoolean(o, QStringLiteral("bottle"))};
}

HomebrewPackage HomebrewPackage::fromJson(const QJsonValue& value)
{
    const QJsonObject o = object(value, "a package");
    HomebrewPackage package;
    package.full_name = string(o, QStringLiteral("full_name"));
    package.aliases = stringList(o, QStringLiteral("aliases"));
    for (const QJsonValue& item : array(o, QStringLiteral("installed")))
        package.installed.append(HomebrewInstalled::fromJson(item));
    // Without this key the package still loads and version() turns to the aliases; once present,
    // it must be an object with a stable string.
    if (const auto versions = optionalValue(o, QStringLiteral("versions")))
        package.versions = HomebrewVersion::fromJson(*versions);
    package.linked_keg = optionalString(o, QStringLiteral("linked_keg"));
    return package;
}

QList<HomebrewPackage> HomebrewPackage::listFromJson(const QByteArray& document)
{
    QList<HomebrewPackage> result;
    for (const QJsonValue& item : topLevelArray(document))
        result.append(fromJson(item));
    return result;
}


std::optional<QString> HomebrewPackage::version() const
{
    // A stable string that yields no major.minor falls through to the aliases instead of ending
    // the search.
    if (versions) {
        if (auto stable = VersionExtractor::majorMinorFrom(versions->stable))
            return stable;
    }
    if (!aliases.isEmpty())
        return QString(aliases.first()).remove(QStringLiteral("php@"));
    if (linked_keg)
        return VersionExtractor::majorMinorFrom(*linked_keg);
    return std::nullopt;
}

OutdatedFormula OutdatedFormula::fromJson(const QJsonValue& value)
{
    const QJsonObject o = object(value, "an outdated formula");
    OutdatedFormula formula;
    formula.name = string(o, QStringLiteral("name"));
    formula.installed_versions = stringList(o, QStringLiteral("installed_versions"));
    formula.current_version = string(o, QStringLiteral("current_version"));
    formula.pinned = boolean(o, QStringLiteral("pinned"));
    formula.pinned_version = optionalString(o, QStringLiteral("pinned_version"));
    return formula;
}

OutdatedFormulae OutdatedFormulae::fromJson(const QByteArray& document)
{
    OutdatedFormulae result;
    for (const QJsonValue& item : array(topLevelObject(document), QStringLiteral("formulae")))
        result.formulae.append(OutdatedFormula::fromJson(item));
    return result;
}
