/*
 * Checks names, versions and paths against whole-text patterns before they enter shell lines, and
 * gives a PHP version's formula name. The patterns are function statics, built once on first use.
 */
#include "homebrew/HomebrewNames.h"
#include "core/WholeMatch.h"

#include "core/Container.h"
#include "php/installations/PhpEnvironments.h"

#include <QRegularExpression>

namespace HomebrewNames {

bool isMajorMinor(const QString& version)
{
    static const QRegularExpression pattern = wholeTextPattern(QStringLiteral("[0-9]+\\.[0-9]+"));
    return matchesWhole(pattern, version);
}

bool isFormula(const QString& name)
{
    static const QRegularExpression pattern = wholeTextPattern(QStringLiteral(
        "(?:[a-zA-Z0-9][a-zA-Z0-9_.-]*/[a-zA-Z0-9][a-zA-Z0-9_.-]*/)?[a-zA-Z0-9][a-zA-Z0-9@+_.-]*"));
    return matchesWhole(pattern, name);
}

bool isUserName(const QString& name)
{
    static const QRegularExpression pattern = wholeTextPattern(QStringLiteral("[a-z_][a-z0-9_.-]*"));
    return matchesWhole(pattern, name);
}

bool isPlainAbsolutePath(const QString& path)
{
    static const QRegularExpression pattern = wholeTextPattern(QStringLiteral("/[A-Za-z0-9/._-]*"));
    if (!matchesWhole(pattern, path))
        return false;
    // The pattern admits dots, so ".." is refused here by whole component: "/a/../b" fails,
    // "/a/..b" passes.
    for (const QString& part : path.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

QString phpFormula(Container* container, const QString& version)
{
    return PhpEnvironments::formulaName(container ? container->phpEnvs.get() : nullptr, version);
}

} // namespace HomebrewNames
