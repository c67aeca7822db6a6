#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

namespace KwAppUpdater {

// Puts a new application bundle in place of the installed one so that a failure, a kill or a
// power loss at any moment leaves one whole bundle at the install path (or lets `recover` put it
// back): the new bundle is staged beside the old one as ".<name>.incoming" and the two are
// exchanged in one atomic rename where the file system allows it. Elsewhere the old bundle is
// renamed aside to ".<name>.previous" and the new one renamed in; `recover` restores
// ".previous" when the bundle is missing, and ".previous" goes only once the new bundle is in place.
class BundleInstaller
{
public:
    struct Error : std::runtime_error
    {
        explicit Error(const QString& message) : std::runtime_error(message.toStdString()), message(message)
        {
        }
        QString message;
    };

    // Installs `source` as `installRoot`/`name`; returns the installed path. Throws Error with
    // the installed bundle as it was.
    static QString install(const QString& source, const QString& installRoot, const QString& name);

    // What every start of either program does first: when `installRoot`/`name` is missing and a
    // ".previous" copy is beside it, that copy is put back; with the bundle in place, the leftovers
    // of an interrupted install are removed.
    static void recover(const QString& installRoot, const QString& name);

    // For tests: called before each step ("recover", "stage", then "exchange", or "aside" and
    // "swap" in the two-rename form, then "cleanup" and "done"); may throw Error or end the process.
    static std::function<void(const QString& step)> beforeStepForTesting;
    // For tests: false takes the two-rename form even where the atomic exchange works.
    static bool atomicExchangeAllowed;

    // Exchanges two existing paths in one step; false where the system or file system cannot.
    static bool exchange(const QString& first, const QString& second);

    // Copies a folder tree, keeping file rights; links are refused.
    static bool copyTree(const QString& from, const QString& to);
};

} // namespace KwAppUpdater
