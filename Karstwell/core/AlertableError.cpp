/*
 * Turns an error's key stem into the localized title and description of an alert and shows them.
 * The base class asks getErrorMessageKey() for the stem each time a text is built, so a subclass
 * has to supply only the key and may override a text that needs more. AdminPrivilegeError derives
 * its stem from its kind and uses the same stem as its exception message.
 */
#include "core/AlertableError.h"

#include "KwAlert/KwAlert.h"
#include "core/settings/Localization.h"

QString AlertableError::titleText() const
{
    return localized(getErrorMessageKey() + QStringLiteral(".title"));
}

QString AlertableError::descriptionText() const
{
    return localized(getErrorMessageKey() + QStringLiteral(".description"));
}

void AlertableError::present() const
{
    KwAlert()
        .withInformation(titleText(), descriptionText(), QString())
        .withPrimary(localized(QStringLiteral("generic.ok")), KwAlert::closeWith(KwAlert::firstButton))
        .show(KwAlertUrgency::bringToFront);
}

// rawValue() is static and gets the parameter, so the base's message can be built before the
// members are set.
AdminPrivilegeError::AdminPrivilegeError(Kind kind, std::optional<int> status)
    : KarstwellError(QStringLiteral("alert.errors.") + rawValue(kind)), kind(kind), status(status)
{
}

QString AdminPrivilegeError::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::applescriptNilError:
        return QStringLiteral("homebrew_permissions.applescript_returned_nil");
    case Kind::userDenied:
        return QStringLiteral("homebrew_permissions.user_denied");
    case Kind::notAuthorised:
        return QStringLiteral("homebrew_permissions.not_authorised");
    case Kind::programMissing:
        return QStringLiteral("homebrew_permissions.program_missing");
    case Kind::failedWithStatus:
        return QStringLiteral("homebrew_permissions.failed_with_status");
    }
    return {};
}

// Reverses rawValue() by trying each listed kind, so a new kind must be added to this list too;
// the match is exact.
std::optional<AdminPrivilegeError::Kind> AdminPrivilegeError::kindFromRaw(const QString& raw)
{
    for (Kind kind : {Kind::applescriptNilError, Kind::userDenied, Kind::notAuthorised, Kind::programMissing,
                      Kind::failedWithStatus})
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QString AdminPrivilegeError::getErrorMessageKey() const
{
    return QStringLiteral("alert.errors.") + rawValue(kind);
}

QString AdminPrivilegeError::descriptionText() const
{
    const QString text = AlertableError::descriptionText();
    // A failure recorded without a status shows -1 in the text.
    return kind == Kind::failedWithStatus ? text.arg(status.value_or(-1)) : text;
}
