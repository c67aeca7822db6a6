/*
 * Checks how links, files, folders and applications are opened, and where a notification goes when
 * no session bus is there. Requests are first caught by a callback in place of the desktop; one
 * test then lets a real script start and reads back the arguments it received. That script runs in
 * its own time, so the test polls for a file which appears only once it is complete. The callbacks
 * are process-wide and are cleared by setting an empty one.
 */
#include "platform/Notifications.h"
#include "platform/Opener.h"
#include "support/ScopedRunPolicy.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using platform::OpenRequest;

namespace {

// Creates missing parent folders first. Permissions are applied after the text is written, and
// empty flags leave the file with the defaults.
void write(const QString& path, const QByteArray& text, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// Polls every 20 ms for up to ten seconds. Text without the closing END line counts as not ready,
// and a timeout gives an empty string, so the caller's comparison fails instead of hanging.
QString waitForFile(const QString& path)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QFile file(path);
        if (file.exists() && file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            if (text.endsWith("END\n"))
                return QString::fromUtf8(text);
        }
        QThread::msleep(20);
    }
    return {};
}

} // namespace

TEST(Opener, EveryRequestReachesTheSeamAndATestRunWithoutOneOpensNothing)
{
    std::vector<OpenRequest> seen;
    platform::setOpenerForTesting([&seen](const OpenRequest& r) {
        seen.push_back(r);
        return true;
    });
    EXPECT_TRUE(platform::openUrl(QUrl("https://example.test/docs")));
    EXPECT_TRUE(platform::openFile("/tmp/a b.txt"));
    EXPECT_TRUE(platform::openFolder("/tmp/sites"));
    EXPECT_TRUE(platform::openWithApplication("zed", {"/tmp/it's here"}));
    platform::setOpenerForTesting({});
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, OpenRequest::Kind::url);
    EXPECT_EQ(seen[0].url, QUrl("https://example.test/docs"));
    EXPECT_EQ(seen[1].path, "/tmp/a b.txt");
    EXPECT_EQ(seen[2].kind, OpenRequest::Kind::folder);
    EXPECT_EQ(seen[3].arguments, QStringList{"/tmp/it's here"});
    // With the callback gone nothing is started, and the caller learns it from the false.
    EXPECT_FALSE(platform::openFolder("/tmp"));
}

TEST(Opener, ADesktopEntryIsFoundByNameAndGetsTheFolderAsOneArgument)
{
    QTemporaryDir data;
    const QString script = data.path() + "/bin/fake-editor";
    const QString record = data.path() + "/args.txt";
    // Writes each argument in brackets on a line of its own, so a folder split at its space would
    // show as two lines. The record is built under another name and then moved, which keeps a
    // half-written one from being read.
    write(script,
          ("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + record + ".part'\necho END >> '" +
           record + ".part'\nmv '" + record + ".part' '" + record + "'\n")
              .toUtf8(),
          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write(data.path() + "/applications/fake-editor.desktop",
          ("[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=\"" + script + "\" --new-window %F\n").toUtf8());
    // Needed for the search only: the entry's path is kept in found, so the variable can go right
    // after.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    // Differs in case from the entry's Name and must match all the same.
    const std::optional<QString> found = platform::findApplication("fake editor");
    qunsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->endsWith("fake-editor.desktop"));
    EXPECT_FALSE(platform::findApplication("No Such Application At All"));
    EXPECT_FALSE(platform::findApplication("  "));

    // Outside a test run's seam the entry's program really starts, with the folder as one word.
    bool started = false;
    {
        // The changed policy lasts until the closing brace, so only this one call may start a
        // program.
        kwtest::ScopedRunPolicy programsStart([](platform::RunPolicy& p) { p.startsOutsidePrograms = true; });
        started = platform::openWithApplication(*found, {"/tmp/My Sites/it's \"$HOME\" `x`"});
    }
    ASSERT_TRUE(started);
    // %F has become the folder, and $HOME and the back quotes arrive unchanged, so no shell has
    // read them on the way.
    EXPECT_EQ(waitForFile(record), "[--new-window]\n[/tmp/My Sites/it's \"$HOME\" `x`]\nEND\n");
}

TEST(Notifications, WithoutANotificationServiceTheTrayShowsThemOrTheErrorIsReported)
{
    // With a bus the messages could really be delivered, and neither the tray nor the error path
    // would be reached.
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus is present";
    platform::DesktopNotificationCenter center;
    QStringList shown, errors;
    platform::setTrayMessageFallback([&shown](const QString& title, const QString& body) { shown << title + ": " + body; });
    center.post({"1", "PHP 8.4", "is now active"}, [&errors](const QString& e) { errors << e; });
    platform::setTrayMessageFallback({});
    // The tray callback is gone by now, so this message has nowhere to go and accounts for the
    // single error.
    center.post({"2", "Lost", ""}, [&errors](const QString& e) { errors << e; });
    EXPECT_EQ(shown, QStringList{"PHP 8.4: is now active"});
    EXPECT_EQ(errors.size(), 1);
}
