#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>

class Container;

// Gives the bin and sbin folders of installed PHP versions that root owns back to the user, in
// one administrator script. Made for one use by the version removal. Main thread.
class BrewPermissionFixer
{
public:
    struct DueOwnershipFormula
    {
        QString formula; // "php" or "php@8.2"
        QString path;    // <opt>/<formula>/bin or /sbin
        bool operator==(const DueOwnershipFormula&) const = default;
    };

    explicit BrewPermissionFixer(Container* container) : container(container) {}

    Container* container;
    QList<DueOwnershipFormula> broken;

    // Nothing to do (or a test configuration's in-memory disk): returns without a prompt.
    // Throws AdminPrivilegeError from the script, KarstwellError for a name that cannot go in.
    QCoro::Task<> fixPermissions();
    QCoro::Task<> determineBrokenFormulae();
    // The script for `broken`: one line per entry, joined with " && ".
    QString recoverOwnership() const;
    // Stops the formula's service and gives the folder to the user, every word quoted.
    QString fixCommand(const DueOwnershipFormula& entry) const;

    // Only an existing item owned by root counts: a missing folder needs no repair.
    static bool isOwnedByRoot(const QString& path);
    // For tests: decides ownership in place of the disk; empty restores it.
    static void setOwnerCheckForTesting(std::function<bool(const QString&)> check);
};
