#pragma once

#include "core/KarstwellError.h"

#include <QString>
#include <optional>

// An error that can be shown to the user. Its key stem names every text of the alert: the stem
// followed by ".title" and ".description".
class AlertableError
{
public:
    virtual ~AlertableError() = default;
    virtual QString getErrorMessageKey() const = 0;
    // The texts the user reads: the key stem's title and description, looked up now.
    virtual QString titleText() const;
    virtual QString descriptionText() const;
    // Shows the error as an alert with one "OK" button and returns when it is closed. Main thread.
    virtual void present() const;
};

// A command with administrator rights that did not run or did not succeed.
class AdminPrivilegeError : public KarstwellError, public AlertableError
{
public:
    enum class Kind
    {
        applescriptNilError, // did not complete, for a reason no other kind names
        userDenied,          // the user refused: in the approval, or at the password prompt
        notAuthorised,       // no authentication agent could ask, or the account may not do it
        programMissing,      // the administrator program is not there or could not start the command
        failedWithStatus,    // ran as root and ended with a status other than 0 (`status`)
    };

    explicit AdminPrivilegeError(Kind kind, std::optional<int> status = std::nullopt);

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& raw);

    QString getErrorMessageKey() const override;
    // The status, for failedWithStatus.
    QString descriptionText() const override;
    bool operator==(const AdminPrivilegeError& other) const { return kind == other.kind; }

    Kind kind;
    std::optional<int> status;
};
