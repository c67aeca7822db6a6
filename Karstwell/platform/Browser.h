#pragma once

#include <QUrl>
#include <functional>

namespace platform {

// Opens the address in the user's default browser.
void openInBrowser(const QUrl& url);

// For tests: receives every address instead of the browser. In a test run without one, nothing
// is opened, so that no test starts a browser.
void setBrowserForTesting(std::function<void(const QUrl&)> browser);

} // namespace platform
