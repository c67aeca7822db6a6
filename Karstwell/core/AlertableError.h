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
    // Shows the error as an alert with one "OK" button and returns when it is closed. Main thread.
    virtual void present() const;
};

// A command with administrator rights that did not run or did not succeed.
class AdminPrivilegeError : public KarstwellError, public AlertableError
{
public:
    enum class Kind
    {
        applescriptNilError,
        userDenied
    };

    explicit AdminPrivilegeError(Kind kind);

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& raw);

    QString getErrorMessageKey() const override;
    bool operator==(const AdminPrivilegeError& other) const { return kind == other.kind; }

    Kind kind;
};
