#pragma once

#include "homebrew/BrewCommand.h"
#include "homebrew/BrewPhpFormula.h"

#include <QList>
#include <optional>

class Container;

// Installs, upgrades and repairs PHP versions. Main thread; executed once.
class ModifyPhpVersionCommand : public BrewCommand
{
public:
    ModifyPhpVersionCommand(Container* container, QString title, QList<BrewPhpFormula> installing,
                            QList<BrewPhpFormula> upgrading, std::optional<QString> previousPhpVersion);
    // The same with the version linked right now as the previous one.
    static std::unique_ptr<ModifyPhpVersionCommand> make(Container* container, QString title,
                                                         QList<BrewPhpFormula> installing,
                                                         QList<BrewPhpFormula> upgrading);

    Container* container;
    QString title;
    QList<BrewPhpFormula> installing;
    QList<BrewPhpFormula> upgrading;
    std::optional<QString> previousPhpVersion;

    QString getCommandTitle() const override { return title; }
    // Taps; upgrades the plain php formula when it moves to a new minor version (keeping the old
    // one installed), then the other upgrades and the installs; repairs broken versions; then
    // repairs links, reloads, and links the previous version again.
    QCoro::Task<> execute(ShellProtocol* shell, BrewProgressCallback onProgress) override;

    // The first upgrade whose installed and offered major.minor differ.
    std::optional<BrewPhpFormula> mainFormulaUpgrade() const;
    // The names that go into the lines: each must be a plain formula name.
    void validateNames() const;

    QCoro::Task<> upgradeMainPhpFormula(BrewPhpFormula formula, BrewProgressCallback onProgress);
    QCoro::Task<> upgradePackages(QList<BrewPhpFormula> formulae, BrewProgressCallback onProgress);
    QCoro::Task<> installPackages(BrewProgressCallback onProgress);
    QCoro::Task<> repairBrokenPackages(BrewProgressCallback onProgress);
    QCoro::Task<> completedOperations(BrewProgressCallback onProgress);
};

// Links the version that was linked before a command again, or, when it is gone, the alias
// version or the fallback one; with nothing installed, nothing.
QCoro::Task<> relinkAfterCommand(Container* container, std::optional<QString> previous);
