#pragma once

#include "core/Durations.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class Container;

// One PHP version of the PHP tap as the version manager shows it.
struct BrewPhpFormula
{
    Container* container = nullptr;
    QString name;        // "mirelkin/php/php@8.3"
    QString displayName; // "PHP 8.3"
    // The installed version, with "-dev" after a pre-release; absent when not installed.
    std::optional<QString> installedVersion;
    std::optional<QString> upgradeVersion;
    bool prerelease = false;
    bool hasFormulaFile = false;

    // major.minor: of the installed version (a "-dev" suffix is not part of it), else of the
    // display name.
    std::optional<QString> shortVersion() const;
    // Whether the tap holds the formula file of this version (the alias version's is the tap's
    // plain php formula).
    bool formulaFileExists() const;
    // The health of the installed PHP of this version; absent when unknown.
    std::optional<bool> isHealthy() const;
    // Whether this is the linked version while not the one the plain php formula stands for.
    bool isActiveNonAliasVersion() const;

    bool operator==(const BrewPhpFormula& other) const
    {
        return name == other.name && displayName == other.displayName && installedVersion == other.installedVersion &&
               upgradeVersion == other.upgradeVersion && prerelease == other.prerelease &&
               hasFormulaFile == other.hasFormulaFile;
    }
};

// The PHP formulae list the version manager shows; phpVersionsChanged() follows every
// assignment. Main thread.
class BrewFormulaeObservable : public QObject
{
    Q_OBJECT
public:
    const QList<BrewPhpFormula>& phpVersions() const { return m_phpVersions; }
    void setPhpVersions(QList<BrewPhpFormula> versions)
    {
        m_phpVersions = std::move(versions);
        Q_EMIT phpVersionsChanged();
    }

Q_SIGNALS:
    void phpVersionsChanged();

private:
    QList<BrewPhpFormula> m_phpVersions;
};

// Builds the PHP formulae list and publishes it.
class HandlesBrewPhpFormulae
{
public:
    virtual ~HandlesBrewPhpFormulae() = default;
    virtual Container* container() const = 0;
    virtual std::shared_ptr<BrewFormulaeObservable> formulae() const = 0;
    virtual QCoro::Task<QList<BrewPhpFormula>> getPhpVersions(bool loadOutdated) = 0;
    // Builds the list, settles the php alias, then publishes the list.
    virtual QCoro::Task<> refreshPhpVersions(bool loadOutdated);
    // Whether the list comes from Homebrew, so that the version manager first checks Homebrew
    // (its version, an update) before it loads; a list that does not need Homebrew is just loaded.
    virtual bool readsHomebrew() const { return true; }
};

// The list from the formula table, the installed versions and, when asked, Homebrew's outdated
// formulae. Main thread.
class BrewPhpFormulaeHandler : public HandlesBrewPhpFormulae
{
public:
    BrewPhpFormulaeHandler(Container* container, std::shared_ptr<BrewFormulaeObservable> formulae)
        : m_container(container), m_formulae(std::move(formulae))
    {
    }

    // `brew update` can take a while on a slow network; a stuck one still ends.
    static constexpr Seconds outdatedTimeout = 600s;

    Container* container() const override { return m_container; }
    std::shared_ptr<BrewFormulaeObservable> formulae() const override { return m_formulae; }
    QCoro::Task<QList<BrewPhpFormula>> getPhpVersions(bool loadOutdated) override;

    // Whether the last request for outdated information got no readable answer (a time-out, a
    // failed update, output that does not decode); the version manager tells the user.
    bool lastOutdatedCheckFailed = false;

private:
    Container* m_container;
    std::shared_ptr<BrewFormulaeObservable> m_formulae;
};
