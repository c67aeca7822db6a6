#include "homebrew/HomebrewNames.h"

#include "core/Container.h"
#include "php/installations/PhpEnvironments.h"

#include <QRegularExpression>

namespace HomebrewNames {

bool isMajorMinor(const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+$"));
    return pattern.match(version).hasMatch();
}

bool isFormula(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(?:[a-zA-Z0-9][a-zA-Z0-9_.-]*/[a-zA-Z0-9][a-zA-Z0-9_.-]*/)?[a-zA-Z0-9][a-zA-Z0-9@+_.-]*$"));
    return pattern.match(name).hasMatch();
}

bool isUserName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z_][a-z0-9_.-]*$"));
    return pattern.match(name).hasMatch();
}

bool isPlainAbsolutePath(const QString& path)
{
    static const QRegularExpression pattern(QStringLiteral("^/[A-Za-z0-9/._-]*$"));
    if (!pattern.match(path).hasMatch())
        return false;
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
