#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

// One known problem the doctor looks for: its test, what it tells the user, where to read more
// and, when there is one, its automatic fix. The id is made once, so a warning keeps its identity
// from one evaluation to the next; warnings are equal by id alone.
struct Warning
{
    QUuid id = QUuid::createUuid();
    // True when the problem is present. Never throws.
    std::function<QCoro::Task<bool>()> command;
    // English, for the log only.
    QString name;
    // Localisation key.
    QString title;
    // Localisation keys or texts already formatted; called when shown, not when evaluated.
    std::function<QStringList()> paragraphs;
    std::optional<QString> url;
    // Empty when there is no automatic fix. Never throws.
    std::function<QCoro::Task<>()> fix;
    // A fix that changes what the user trusts asks first; these are the question's keys.
    std::optional<QString> confirmationTitle;
    std::optional<QString> confirmationDescription;

    bool hasFix() const { return bool(fix); }
    bool operator==(const Warning& other) const { return id == other.id; }
};
