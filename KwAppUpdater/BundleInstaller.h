#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

namespace KwAppUpdater {

// Puts a new application bundle in place of the installed one without a moment in which neither
// is there: the new bundle is staged beside the old one, the old one renamed aside, the new one
// renamed in, and only then the old one removed. A failure puts the old bundle back.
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

    // For tests: called before each step ("stage", "aside", "swap") and may throw Error.
    static std::function<void(const QString& step)> beforeStepForTesting;

    // Copies a folder tree, keeping file rights; links are refused.
    static bool copyTree(const QString& from, const QString& to);
};

} // namespace KwAppUpdater
