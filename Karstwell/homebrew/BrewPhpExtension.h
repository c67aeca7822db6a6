#pragma once

#include <QCoroTask>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class Container;

// One extension formula of the extension tap: "<name>@<phpVersion>".
struct BrewPhpExtension
{
    QString name;
    QString phpVersion;
    bool isInstalled = false;
    QString path = {};
    QStringList dependencies = {};

    // "xdebug@8.3"
    QString formulaName() const { return name + QLatin1Char('@') + phpVersion; }

    // Whether Homebrew's install receipt of the formula exists.
    static bool isInstalledFormula(Container* container, const QString& formulaPath);
    // Every dependency the formula file declares, in file order; empty when unreadable.
    static QStringList dependenciesFromFormulaFile(Container* container, const QString& formulaFile);

    // The extensions of the same PHP version in the extension tap that this one depends on.
    QStringList extensionDependencies() const;
    // Whether the PHP of this version already loads an extension of this name although this
    // formula is not installed. Reads the application's PHP environments.
    bool hasAlternativeInstall() const;
    // The first installed extension of the list that depends on this formula.
    std::optional<BrewPhpExtension> firstInstalledDependent(const QList<BrewPhpExtension>& extensions) const;

    // One formula is one name for one PHP version; the other fields describe it.
    bool operator==(const BrewPhpExtension& other) const
    {
        return name == other.name && phpVersion == other.phpVersion;
    }
    bool operator<(const BrewPhpExtension& other) const
    {
        return name != other.name ? name < other.name : phpVersion < other.phpVersion;
    }
};

inline size_t qHash(const BrewPhpExtension& e, size_t seed = 0)
{
    return qHashMulti(seed, e.name, e.phpVersion);
}

// Reads an extension tap's formula folder.
class BrewTapFormulae
{
public:
    // For each PHP version, its extension formulae sorted by name. Never fails: an unreadable
    // tap gives nothing, an unreadable file no dependencies. The file reads run off the main
    // thread.
    static QCoro::Task<QMap<QString, QList<BrewPhpExtension>>> from(Container* container, QString tap);
    // The blocking work of from().
    static QMap<QString, QList<BrewPhpExtension>> read(Container* container, const QString& tap);
};
