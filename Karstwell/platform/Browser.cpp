/*
 * Sends an address to the replacement function if one is set, otherwise to the desktop, provided
 * the run policy lets outside programs start.
 */
#include "platform/Browser.h"

#include "platform/RunPolicy.h"

#include <QDesktopServices>
#include <mutex>

namespace platform {

namespace {
std::mutex browserLock;
std::function<void(const QUrl&)>& browserSlot()
{
    static std::function<void(const QUrl&)> slot;
    return slot;
}
} // namespace

void openInBrowser(const QUrl& url)
{
    std::function<void(const QUrl&)> browser;
    {
        std::scoped_lock lock(browserLock);
        // Copied under the lock and called after it, so the replacement may itself call
        // setBrowserForTesting without deadlock.
        browser = browserSlot();
    }
    if (browser) {
        browser(url);
        return;
    }
    if (!runPolicy().startsOutsidePrograms)
        return;
    QDesktopServices::openUrl(url);
}

void setBrowserForTesting(std::function<void(const QUrl&)> browser)
{
    std::scoped_lock lock(browserLock);
    browserSlot() = std::move(browser);
}

} // namespace platform
