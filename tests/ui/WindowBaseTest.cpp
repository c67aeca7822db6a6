/*
 * Checks the bookkeeping behind the application's windows. Showing a controller's window enters
 * its name in the application's list, closing it takes the name out, and the activation policy is
 * regular while the list has entries and accessory once it is empty. The last two tests go through
 * the coordinator, which files controllers by class and keeps them when the user closes a window.
 * List, policy and coordinator are shared by the whole process, so the tests rely on the fixture's
 * reset before and after each one.
 */
#include "UiFixture.h"
#include "app/App.h"
#include "platform/ActivationPolicy.h"
#include "ui/KSWindowController.h"
#include "ui/OpenWindows.h"
#include "ui/WindowCoordinator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <gtest/gtest.h>

using platform::ActivationPolicy;

namespace {

class NamedController : public KSWindowController
{
    Q_OBJECT
public:
    // A delegate of false leaves the controller out of the window's close, so its name stays
    // listed after close().
    explicit NamedController(QString name = QStringLiteral("Named"), bool delegate = true) : m_name(std::move(name))
    {
        auto* window = new QWidget();
        window->resize(300, 200);
        setWindow(window, delegate);
    }
    QString windowName() const override { return m_name; }

private:
    QString m_name;
};

// A subclass rather than a mere second name, because the coordinator's key is the class: it can
// hold this one beside a NamedController.
class OtherController : public NamedController
{
    Q_OBJECT
public:
    OtherController() : NamedController(QStringLiteral("Other")) {}
};

class PreferencesLike : public NamedController
{
    Q_OBJECT
public:
    PreferencesLike() : NamedController(QStringLiteral("Preferences")) {}
};

class WindowBase : public kwui::WindowsTest
{
protected:
    static QStringList open() { return App::shared().openWindows(); }
};

} // namespace

TEST_F(WindowBase, TheRegistryKeepsEachNameOnceAndFollowsTheOpenWindowsWithThePolicy)
{
    App& app = App::shared();
    app.registerWindow("A");
    app.registerWindow("A");
    EXPECT_EQ(open(), QStringList{"A"});
    EXPECT_EQ(platform::activationPolicy(), ActivationPolicy::regular);
    app.registerWindow("B");
    // B is still listed, so the policy stays regular; only taking out the last name turns it to
    // accessory.
    app.removeWindow("A");
    EXPECT_EQ(open(), QStringList{"B"});
    EXPECT_EQ(platform::activationPolicy(), ActivationPolicy::regular);
    app.removeWindow("B");
    EXPECT_EQ(platform::activationPolicy(), ActivationPolicy::accessory);
    // A removal of an absent name still applies the policy.
    const int applied = platform::activationPolicyChanges();
    // The count is compared with its value just before the call, since the steps above applied the
    // policy too.
    app.removeWindow("never");
    EXPECT_EQ(platform::activationPolicyChanges(), applied + 1);
    EXPECT_TRUE(open().isEmpty());
}

TEST_F(WindowBase, ShowingRegistersTheNameAndClosingRemovesItUnlessTheControllerIsNotTheDelegate)
{
    NamedController shown;
    shown.showWindow();
    shown.showWindow();
    EXPECT_EQ(open(), QStringList{"Named"});
    EXPECT_EQ(platform::activationPolicy(), ActivationPolicy::regular);
    shown.close();
    EXPECT_TRUE(open().isEmpty());
    EXPECT_EQ(platform::activationPolicy(), ActivationPolicy::accessory);

    NamedController deaf(QStringLiteral("Deaf"), false);
    deaf.showWindow();
    deaf.close();
    EXPECT_EQ(open(), QStringList{"Deaf"});
}

TEST_F(WindowBase, PlacementNearTheTopRightCornerUsesTheWholeScreenAndItsOrigin)
{
    // 600 x 400 on 1440 x 900: right edge 20 in, top 40 down.
    EXPECT_EQ(WindowController::topRightPosition(QRect(0, 0, 1440, 900), QSize(600, 400)), QPoint(820, 40));
    // A second screen to the right: 1440 + 1920 - 600 - 20 = 2740. Without the origin the window
    // would land at 1300, on the first screen.
    EXPECT_EQ(WindowController::topRightPosition(QRect(1440, 0, 1920, 1080), QSize(600, 400)), QPoint(2740, 40));

    NamedController controller;
    controller.showWindow();
    controller.moveToTopRightOfMainScreen();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The frame's size counts, not the content's 300 x 200, because pos() includes the window
    // frame too.
    EXPECT_EQ(controller.window()->pos(),
              WindowController::topRightPosition(screen, controller.window()->frameGeometry().size()));
    WindowController empty;
    empty.moveToTopRightOfMainScreen(); // no window: nothing to do
}

TEST_F(WindowBase, TheCoordinatorKeepsOneControllerPerClassAndReusesItAfterAClose)
{
    WindowCoordinator& coordinator = WindowCoordinator::shared();
    EXPECT_EQ(coordinator.controller<NamedController>(), nullptr);
    EXPECT_EQ(coordinator.bringToFront<NamedController>(), nullptr);
    // An absolute count, so it holds only if nothing earlier in the process has left the counter
    // above zero.
    EXPECT_EQ(platform::activationPolicyChanges(), 0); // nothing shown

    auto* named = new NamedController();
    coordinator.setController(named);
    EXPECT_EQ(coordinator.bringToFront<NamedController>(), named);
    EXPECT_TRUE(named->window()->isVisible());
    named->close(); // the user's close keeps the entry
    EXPECT_EQ(coordinator.bringToFront<NamedController>(), named);
    EXPECT_EQ(coordinator.window<NamedController>(), named->window());
    EXPECT_EQ(open(), QStringList{"Named"});

    // A controller filed under one class is not found as a class it is not.
    coordinator.setController<OtherController>(new OtherController());
    EXPECT_EQ(coordinator.controller<PreferencesLike>(), nullptr);

    coordinator.close<NamedController>();
    EXPECT_EQ(coordinator.controller<NamedController>(), nullptr);
    // OtherController is still filed, but its window was not shown, so closing Named empties the
    // list.
    EXPECT_TRUE(open().isEmpty());
    coordinator.close<NamedController>(); // absent: nothing
}

TEST_F(WindowBase, CloseAllForgetsEveryOtherWindowOpenOrNot)
{
    WindowCoordinator& coordinator = WindowCoordinator::shared();
    auto* preferences = new PreferencesLike();
    coordinator.setController(preferences);
    coordinator.setController(new NamedController());
    coordinator.setController(new OtherController());
    // Two of the three windows are shown; the NamedController stays hidden to prove that closeAll
    // drops unopened ones as well.
    coordinator.bringToFront<PreferencesLike>();
    coordinator.bringToFront<OtherController>();
    coordinator.closeAll({typeid(PreferencesLike)});
    EXPECT_EQ(coordinator.controller<PreferencesLike>(), preferences);
    EXPECT_EQ(coordinator.controller<NamedController>(), nullptr);
    EXPECT_EQ(coordinator.controller<OtherController>(), nullptr);
    EXPECT_TRUE(preferences->window()->isVisible());
    EXPECT_EQ(open(), QStringList{"Preferences"});
}

#include "WindowBaseTest.moc"
