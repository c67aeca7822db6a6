#include "support/FakeBrewFormulaeHandler.h"

QCoro::Task<QList<BrewPhpFormula>> FakeBrewFormulaeHandler::getPhpVersions(bool)
{
    struct Sample
    {
        const char* name;
        const char* displayName;
        const char* installed;
        const char* upgrade;
        bool prerelease;
    };
    static const Sample samples[] = {
        {"php@9.9", "PHP 9.9", nullptr, "9.9.0", true},   {"php@8.4", "PHP 8.4", nullptr, "8.4.0", true},
        {"php", "PHP 8.3", nullptr, "8.3.0", true},       {"php@8.2", "PHP 8.2", "8.2.3", "8.2.4", false},
        {"php@8.1", "PHP 8.1", "8.1.17", nullptr, false}, {"php@8.0", "PHP 8.0", nullptr, nullptr, false},
        {"php@7.4", "PHP 7.4", nullptr, nullptr, false},  {"php@7.3", "PHP 7.3", nullptr, nullptr, false},
        {"php@7.2", "PHP 7.2", nullptr, nullptr, false},  {"php@7.1", "PHP 7.1", nullptr, nullptr, false},
    };
    QList<BrewPhpFormula> list;
    for (const Sample& s : samples) {
        BrewPhpFormula f;
        f.container = m_container;
        f.name = QString::fromLatin1(s.name);
        f.displayName = QString::fromLatin1(s.displayName);
        if (s.installed)
            f.installedVersion = QString::fromLatin1(s.installed);
        if (s.upgrade)
            f.upgradeVersion = QString::fromLatin1(s.upgrade);
        f.prerelease = s.prerelease;
        f.hasFormulaFile = f.formulaFileExists();
        list << f;
    }
    co_return list;
}
