/*
 * Tests the tray watch and the global shortcut grabber against servers started for the purpose: a
 * private D-Bus daemon and a virtual X display. Each helper class starts its server, waits until
 * it reports its address or number, and stays "not running" if any step fails, upon which the test
 * skips itself. The tray tests steer a function that answers whether a tray is there, then turn
 * the event loop until the watch signals. The shortcut test presses real keys and asks from a
 * second X connection whether the keyboard can be taken.
 */
#include "support/RunTask.h"

#include "core/Durations.h"
#include "core/Log.h"
#include "platform/GlobalKeyGrabber.h"
#include "platform/TrayWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

using kwtest::spinUntil;

namespace {

// A session bus of the test's own.
class PrivateBus
{
public:
    // Every early return leaves the address empty, which is how running() knows that there is no
    // bus.
    PrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        // With --nofork the daemon stays this process's child, so the destructor can end it; its
        // address arrives on standard output.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted())
            return;
        // Also stops when the daemon dies, since no line would ever come then; the read below
        // gives an empty address in that case.
        spinUntil([&] { return m_daemon.canReadLine() || m_daemon.state() != QProcess::Running; });
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps named connections until they are told to go, so they are closed here while the
        // daemon is still up.
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    bool running() const { return !m_address.isEmpty(); }
    // A connection of its own to this bus, as another program would have.
    QDBusConnection connect()
    {
        // Qt hands back the existing connection when a name is used twice. A fresh name each time
        // makes the watch and the tray host separate peers on the bus.
        const QString name = QStringLiteral("private-") + QUuid::createUuid().toString(QUuid::Id128);
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

TEST(TrayWatch, ATrayHostThatStartsLaterIsSeenAtOnceOnTheBus)
{
    PrivateBus bus;
    if (!bus.running())
        GTEST_SKIP() << "no dbus-daemon here";
    bool hostUp = false;
    // Polling alone would take an hour: only the bus can tell the watch in time.
    platform::TrayWatch watch({[&] { return hostUp; }, bus.connect(), 1h, 1h});
    int appeared = 0;
    QObject::connect(&watch, &platform::TrayWatch::trayAppeared, [&appeared] { ++appeared; });
    EXPECT_FALSE(watch.isAvailable());

    QDBusConnection host = bus.connect();
    // Set before the service is registered: the news on the bus makes the watch ask this flag, and
    // if it still said no, the next poll would be an hour away.
    hostUp = true;
    ASSERT_TRUE(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    ASSERT_TRUE(spinUntil([&] { return appeared > 0; }));
    EXPECT_TRUE(watch.isAvailable());
    EXPECT_FALSE(watch.hasReportedMissing());

    // The panel restarts: its host goes and comes back, and the icon is docked again.
    hostUp = false;
    ASSERT_TRUE(host.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    // The watch must have noticed the loss before the host returns, or there would be no second
    // appearance to count.
    ASSERT_TRUE(spinUntil([&] { return !watch.isAvailable(); }));
    hostUp = true;
    ASSERT_TRUE(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    ASSERT_TRUE(spinUntil([&] { return appeared == 2; }));
}

TEST(TrayWatch, WithNoTrayItSaysSoOnceAndKeepsWaiting)
{
    Log::Capture log;
    int asked = 0;
    bool trayUp = false;
    // The function counts its own calls, which lets the test measure polling. No service is
    // registered in this test, so a change of the flag has to be found by asking again.
    platform::TrayWatch watch({[&] {
                                   ++asked;
                                   return trayUp;
                               },
                               QDBusConnection(QString()), 5ms, 40ms});
    int missing = 0;
    QObject::connect(&watch, &platform::TrayWatch::trayMissing, [&missing] { ++missing; });
    int appeared = 0;
    QObject::connect(&watch, &platform::TrayWatch::trayAppeared, [&appeared] { ++appeared; });
    ASSERT_TRUE(spinUntil([&] { return missing > 0; }));
    // The baseline for the wait below, which needs at least 21 more calls after the report.
    const int askedWhenReported = asked;
    // Long past the patience, polled many times over: still said only once.
    ASSERT_TRUE(spinUntil([&] { return asked > askedWhenReported + 20; }));
    EXPECT_EQ(missing, 1);
    int lines = 0;
    // Each line adds one if it holds the message and nothing otherwise, so the sum is the number
    // of times it was logged.
    for (const QString& line : log.lines())
        lines += line.contains(platform::TrayWatch::missingMessage());
    EXPECT_EQ(lines, 1);

    // A tray that comes even later still gets the icon.
    trayUp = true;
    ASSERT_TRUE(spinUntil([&] { return appeared == 1; }));
}

TEST(TrayWatch, ATrayThatIsThereFromTheStartNeedsNoWatching)
{
    Log::Capture log;
    int asked = 0;
    auto watch = std::make_unique<platform::TrayWatch>(platform::TrayWatch::Options{[&] {
                                                                                        ++asked;
                                                                                        return true;
                                                                                    },
                                                                                    QDBusConnection(QString()),
                                                                                    5ms, 10ms});
    int missing = 0;
    QObject::connect(watch.get(), &platform::TrayWatch::trayMissing, [&missing] { ++missing; });
    int appeared = 0;
    QObject::connect(watch.get(), &platform::TrayWatch::trayAppeared, [&appeared] { ++appeared; });
    EXPECT_TRUE(watch->isAvailable());
    // Far longer than both times given to the watch, so a running poll timer would have asked
    // again several times.
    kwtest::spinFor(60);
    // The single call covers construction as well as the isAvailable() above, which therefore
    // answers from what the watch already knows.
    EXPECT_EQ(asked, 1) << "no polling while the tray is there";
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(appeared, 0);
    EXPECT_FALSE(log.contains(platform::TrayWatch::missingMessage()));
}

// An X server of the test's own, on a display number the server picks itself (and tells once
// it is ready to take connections).
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        // Both programs are needed: a display without the key-pressing tool would be of no use to
        // the test.
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return;
        // The option -displayfd 1 makes the server write its display number to standard output,
        // and -nolisten tcp keeps it off the network.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted())
            return;
        spinUntil([&] { return m_server.canReadLine() || m_server.state() != QProcess::Running; }, 20000);
        const QByteArray number = m_server.readLine().trimmed();
        // The state is checked again because the server may have ended after writing its number.
        // Only a live server gets a name, such as ":5" for the number 5.
        if (number.isEmpty() || m_server.state() != QProcess::Running)
            return;
        m_name = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished();
    }
    bool running() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; }

    // Presses or releases keys as the user would (through the XTEST extension).
    bool xdotool(const QStringList& arguments)
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the tool's environment is changed; the display of the test process stays as it was.
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        // A tool that could not start or did not finish in time also counts as failed; the exit
        // code means something only after it has ended.
        return tool.waitForFinished() && tool.exitCode() == 0;
    }

private:
    QProcess m_server;
    QString m_name;
};

// Whether another program (a menu that opens) could take the keyboard now.
bool keyboardFreeFor(xcb_connection_t* other)
{
    // The grab is asked for on the root window of the first screen.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    // No reply at all, as on a broken connection, counts as not free.
    const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    // The reply belongs to the caller. The std:: is needed because the local variable above hides
    // the function's plain name.
    std::free(reply);
    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    // The release has no reply to wait for, so without the flush it could stay in the buffer and
    // the keyboard would remain taken.
    xcb_flush(other);
    return free;
}

TEST(GlobalKeyGrabber, WhatTheShortcutOpensCanTakeTheKeyboardWhileTheKeysAreStillDown)
{
    VirtualDisplay display;
    if (!display.running())
        GTEST_SKIP() << "no Xvfb or xdotool here";
    std::unique_ptr<GlobalKeyGrabber> grabber = GlobalKeyGrabber::forDisplay(display.name());
    ASSERT_TRUE(grabber);
    // Control-Option-K in the stored form: K is virtual key 0x28, control 4096, option 2048.
    ASSERT_EQ(grabber->grab(7, 0x28, 4096 | 2048), GlobalKeyGrabber::ok);

    // A connection of its own, because X grabs belong to a client: asking over the grabber's
    // connection would not show whether another program is shut out.
    xcb_connection_t* menu = xcb_connect(display.name().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(menu));
    // Empty until the first press and never overwritten, so key repeat cannot replace the first
    // answer.
    std::optional<bool> freeOnPress;
    // Asked inside the handler, at the moment a menu would open. X turns a shortcut's passive grab
    // into an active one while the key is held, so the grabber has to let go before it signals.
    QObject::connect(grabber.get(), &GlobalKeyGrabber::pressed, grabber.get(), [&](quint32 id) {
        if (id == 7 && !freeOnPress)
            freeOnPress = keyboardFreeFor(menu);
    });
    // Only presses, with no release, so the keys are still down when the answer is taken.
    ASSERT_TRUE(display.xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k")}));
    ASSERT_TRUE(spinUntil([&] { return freeOnPress.has_value(); }));
    EXPECT_TRUE(*freeOnPress) << "the shortcut's own grab kept the keyboard from the menu";
    EXPECT_TRUE(display.xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k")}));
    grabber->release(7);
    // The grabber goes before the connection closes, since its handler uses that connection.
    grabber.reset();
    xcb_disconnect(menu);
}

} // namespace
