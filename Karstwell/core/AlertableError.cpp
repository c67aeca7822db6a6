#include "core/AlertableError.h"

#include "KwAlert/KwAlert.h"
#include "core/settings/Localization.h"

void AlertableError::present() const
{
    const QString stem = getErrorMessageKey();
    KwAlert()
        .withInformation(localized(stem + QStringLiteral(".title")),
                         localized(stem + QStringLiteral(".description")), QString())
        .withPrimary(localized(QStringLiteral("generic.ok")), KwAlert::closeWith(KwAlert::firstButton))
        .show(KwAlertUrgency::bringToFront);
}

AdminPrivilegeError::AdminPrivilegeError(Kind kind)
    : KarstwellError(QStringLiteral("alert.errors.") + rawValue(kind)), kind(kind)
{
}

QString AdminPrivilegeError::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::applescriptNilError:
        return QStringLiteral("homebrew_permissions.applescript_returned_nil");
    case Kind::userDenied:
        return QStringLiteral("homebrew_permissions.user_denied");
    }
    return {};
}

std::optional<AdminPrivilegeError::Kind> AdminPrivilegeError::kindFromRaw(const QString& raw)
{
    for (Kind kind : {Kind::applescriptNilError, Kind::userDenied})
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QString AdminPrivilegeError::getErrorMessageKey() const
{
    return QStringLiteral("alert.errors.") + rawValue(kind);
}
