/*
 * Holds the process-wide HomebrewUi behind a mutex and gives the base class bodies that do nothing
 * or only log. The first current() after start-up, or after install() was given an empty pointer,
 * creates the no-op object.
 */
#include "homebrew/HomebrewUi.h"

#include "core/Log.h"

#include <mutex>

namespace {
std::mutex uiLock;
std::shared_ptr<HomebrewUi> installedUi;
} // namespace

QCoro::Task<> HomebrewUi::refreshActiveInstallation()
{
    co_return;
}

QCoro::Task<> HomebrewUi::switchToPhpVersion(QString version, bool)
{
    Log::info(QStringLiteral("No status menu to switch back to PHP %1.").arg(version));
    co_return;
}

void HomebrewUi::rebuildMenu() {}

void HomebrewUi::revealInFileManager(const QUrl& url)
{
    Log::info(QStringLiteral("No file manager to reveal %1.").arg(url.toString()));
}

void HomebrewUi::openFile(const QString& path)
{
    Log::info(QStringLiteral("No application to open %1.").arg(path));
}

HomebrewUi& HomebrewUi::current()
{
    std::scoped_lock lock(uiLock);
    // An empty pointer is a normal state here, so callers of current() need no null check.
    if (!installedUi)
        installedUi = std::make_shared<HomebrewUi>();
    return *installedUi;
}

void HomebrewUi::install(std::shared_ptr<HomebrewUi> ui)
{
    std::scoped_lock lock(uiLock);
    installedUi = std::move(ui);
}
