/*
 * Opens the settings window through a replaceable callback held in a function-local static; the
 * last one set wins, and setting an empty one brings back the log message.
 */
#include "onboarding/PreferencesWindowController.h"

#include "core/Log.h"

namespace {
std::function<void()>& presenter()
{
    static std::function<void()> slot;
    return slot;
}
} // namespace

void PreferencesWindowController::show()
{
    if (presenter())
        presenter()();
    else
        Log::info(QStringLiteral("The settings window is not available in this build."));
}

void PreferencesWindowController::setPresenter(std::function<void()> replacement)
{
    presenter() = std::move(replacement);
}
