/*
 * Cleans up and checks what is typed for a new site or proxy. normalised, withoutTld and
 * proposedName change or derive text, and the isValid functions judge it without changing it.
 * siteError and proxyError run the checks in a fixed order and return the first message that
 * applies.
 */
#include "domains/DomainInput.h"

#include "core/settings/Localization.h"
#include "valet/ValetNames.h"

#include <QRegularExpression>
#include <QStringList>

namespace DomainInput {

QString normalised(const QString& typed)
{
    QString text = typed.toLower();
    text.replace(QLatin1Char(' '), QLatin1Char('-'));
    return text;
}

QString withoutTld(const QString& name, const QString& tld)
{
    const QString suffix = QLatin1Char('.') + tld;
    // The size test keeps a bare ".test" whole instead of returning an empty name. "shop.test" has
    // 9 characters and the suffix 5, so 4 remain.
    if (tld.isEmpty() || name.size() <= suffix.size() || !name.endsWith(suffix, Qt::CaseInsensitive))
        return name;
    return name.left(name.size() - suffix.size());
}

QString proposedName(const QString& path)
{
    // Skipping empty parts makes a trailing slash harmless: "/work/Shop/" gives "shop".
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last().toLower();
}

bool isValidName(const QString& name)
{
    // Capitals are refused, not converted, so pass the name through normalised first.
    return name == name.toLower() && ValetNames::isDomainName(name);
}

bool isValidProxySubject(const QString& subject)
{
    // \A and \z bind the whole text; a $ would let a line break at the end through.
    static const QRegularExpression form(QStringLiteral("\\Ahttps?://[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?:([0-9]{1,5})\\z"));
    const QRegularExpressionMatch match = form.match(subject);
    if (!match.hasMatch())
        return false;
    // Five digits can still be too large: 99999 fits the pattern and fails the range, as does 0.
    const int port = match.captured(1).toInt();
    return port >= 1 && port <= 65535;
}

std::optional<QString> siteError(const QString& name, const ExistsTest& exists)
{
    if (name.isEmpty())
        return localized(QStringLiteral("domain_list.add.errors.empty"));
    if (!isValidName(name))
        return localized(QStringLiteral("domain_list.add.errors.invalid_name"));
    // Asked last, so exists gets well-formed names only; an empty function skips the test.
    if (exists && exists(name))
        return localized(QStringLiteral("domain_list.add.errors.already_exists"));
    return std::nullopt;
}

std::optional<QString> proxyError(const QString& name, const QString& subject, const ExistsTest& exists)
{
    if (name.isEmpty())
        return localized(QStringLiteral("domain_list.add.errors.empty"));
    if (subject.isEmpty())
        return localized(QStringLiteral("domain_list.add.errors.empty_proxy"));
    // The subject is judged before the form of the name, so with both wrong the subject's message
    // appears.
    if (!isValidProxySubject(subject))
        return localized(QStringLiteral("domain_list.add.errors.subject_invalid"));
    if (!isValidName(name))
        return localized(QStringLiteral("domain_list.add.errors.invalid_name"));
    if (exists && exists(name))
        return localized(QStringLiteral("domain_list.add.errors.already_exists"));
    return std::nullopt;
}

} // namespace DomainInput
