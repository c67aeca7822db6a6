#pragma once

#include "homebrew/BrewPhpFormula.h"

// Ten sample PHP formulae and no Homebrew at all: for tests and screenshots of the version
// manager, which skips its Homebrew checks for it.
class FakeBrewFormulaeHandler : public HandlesBrewPhpFormulae
{
public:
    FakeBrewFormulaeHandler(Container* container, std::shared_ptr<BrewFormulaeObservable> formulae)
        : m_container(container), m_formulae(std::move(formulae))
    {
    }
    Container* container() const override { return m_container; }
    std::shared_ptr<BrewFormulaeObservable> formulae() const override { return m_formulae; }
    // The same list whether outdated information is asked for or not.
    QCoro::Task<QList<BrewPhpFormula>> getPhpVersions(bool loadOutdated) override;
    bool readsHomebrew() const override { return false; }

private:
    Container* m_container;
    std::shared_ptr<BrewFormulaeObservable> m_formulae;
};
