/*
 * Forwards requests to open the four PHP windows to callbacks installed at run time, so callers
 * need not depend on the window code. setPresenter() fills a slot that belongs to the controller
 * class, and show() calls it or logs that the window is unavailable.
 */
#include "windows/PhpWindows.h"

#include "core/Log.h"

namespace {

// Window serves as a key: each instantiation has its own static, so one controller's presenter
// cannot replace another's.
template <typename Window> std::function<void()>& presenterOf()
{
    static std::function<void()> presenter;
    return presenter;
}

template <typename Window> void present(const char* name)
{
    // An empty function tests false, so passing one to setPresenter() switches the window off
    // again.
    if (const auto& presenter = presenterOf<Window>())
        presenter();
    else
        Log::info(
            QStringLiteral("The %1 window is not available in this build.").arg(QString::fromLatin1(name)));
}

} // namespace

void PhpVersionManagerWindowController::show()
{
    present<PhpVersionManagerWindowController>("PHP version manager");
}

void PhpVersionManagerWindowController::setPresenter(std::function<void()> presenter)
{
    presenterOf<PhpVersionManagerWindowController>() = std::move(presenter);
}

void PhpExtensionManagerWindowController::show()
{
    present<PhpExtensionManagerWindowController>("PHP extension manager");
}

void PhpExtensionManagerWindowController::setPresenter(std::function<void()> presenter)
{
    presenterOf<PhpExtensionManagerWindowController>() = std::move(presenter);
}

void PhpDoctorWindowController::show()
{
    present<PhpDoctorWindowController>("PHP doctor");
}

void PhpDoctorWindowController::setPresenter(std::function<void()> presenter)
{
    presenterOf<PhpDoctorWindowController>() = std::move(presenter);
}

void PhpConfigManagerWindowController::show()
{
    present<PhpConfigManagerWindowController>("php.ini editor");
}

void PhpConfigManagerWindowController::setPresenter(std::function<void()> presenter)
{
    presenterOf<PhpConfigManagerWindowController>() = std::move(presenter);
}
