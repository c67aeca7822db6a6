#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class Container;

// Notices that the linked PHP version changed outside the program since it last looked, and
// offers to switch back or to keep the new version. Main thread only; short-lived.
class PhpGuard
{
public:
    // Reads the linked version from the active installation.
    explicit PhpGuard(Container* container);

    // major.minor of the version linked when the guard was made, such as "8.3".
    std::optional<QString> currentVersion;
    Container* container;

    // Compares with the version remembered from last time; remembers it the first time. Returns
    // before the alert about a difference is answered.
    QCoro::Task<> checkAgainstLastGlobalVersion();

private:
    static void showMismatchAlert(const QString& current, const QString& remembered);
};
