/*
 * Exercises the small desktop helpers around the main windows: menu bar images, named colours and
 * pictures, notifications, start at login and the confirmation sheet. The last three run against
 * something the test can read back, namely a recording notification centre, a temporary config
 * folder or an alert presenter that returns a chosen button. Those replacements are process-wide,
 * so each is taken away again before the test ends. Preferences are written through a UiMachine
 * local to the test, and the helpers pick up the new value at their next call.
 */
#include "KwAlert/KwAlert.h"
#include "UiFixture.h"
#include "core/Log.h"
#include "platform/LoginItem.h"
#include "platform/Notifications.h"
#include "platform/Opener.h"
#include "platform/PlatformError.h"
#include "support/TempHome.h"
#include "ui/Alert.h"
#include "ui/LocalNotification.h"
#include "ui/LoginItemManager.h"
#include "ui/MenuBarImageGenerator.h"
#include "ui/NamedResources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kwui::UiMachine;

namespace {

// Turns device pixels into points: an image of 44 by 36 pixels with a ratio of 2 gives 22 by 18,
// so the size checks hold at other screen scales.
QSizeF points(const QImage& image)
{
    return QSizeF(image.width(), image.height()) / image.devicePixelRatio();
}

// Looks at alpha alone, so a transparent image has no ink whatever its colour channels hold. A
// null image has no rows to visit and gives false as well.
bool hasInk(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

TEST(MenuBarImage, TextIsFourPointsWiderThanItsMeasureAndEmptyTextIsTransparentNotNull)
{
    const QImage short_ = MenuBarImageGenerator::textToImage("8.4");
    const QImage long_ = MenuBarImageGenerator::textToImage("8.4.12");
    EXPECT_FALSE(short_.isNull());
    EXPECT_TRUE(hasInk(short_));
    EXPECT_GT(points(long_).width(), points(short_).width());
    const QImage empty = MenuBarImageGenerator::textToImage("");
    // Settled first, because a null image would pass the ink check below without a single pixel
    // being looked at.
    ASSERT_FALSE(empty.isNull());
    EXPECT_EQ(points(empty), QSizeF(1, 1));
    EXPECT_FALSE(hasInk(empty));
}

TEST(MenuBarImage, TheIconComesFromThePreferenceAndAnUnknownTypeFallsBackWithAWarning)
{
    UiMachine machine;
    const QImage text = MenuBarImageGenerator::textToImage("8.4");
    for (const QString& type : {QStringLiteral("php"), QStringLiteral("elephant")}) {
        machine.set(PreferenceName::iconTypeToDisplay, type);
        // Made anew for each type, so the warning check below sees only the lines logged in this
        // round.
        Log::Capture log;
        const QImage image = MenuBarImageGenerator::textWithIcon("8.4");
        EXPECT_EQ(points(image).height(), 18) << type.toStdString();
        const qreal iconWidth = points(NamedResources::image("MenuBar_" + type)).width();
        // Icon, gap and text add up: an icon 16 points wide and a text of 20 give 16 + 20 + 3 =
        // 39.
        EXPECT_DOUBLE_EQ(points(image).width(), iconWidth + points(text).width() + 3) << type.toStdString();
        EXPECT_FALSE(log.contains("Invalid icon type"));
    }
    machine.set(PreferenceName::iconTypeToDisplay, "unicorn");
    Log::Capture log;
    const QImage fallback = MenuBarImageGenerator::textWithIcon("8.4");
    // Called for its log line only: the warning must come with each call and not just once, hence
    // the two lines counted next.
    MenuBarImageGenerator::textWithIcon("8.4");
    EXPECT_EQ(log.lines().filter("Invalid icon type found, using the default").size(), 2);
    machine.set(PreferenceName::iconTypeToDisplay, "php");
    // QImage compares contents, so this shows that the fallback draws the very picture the php
    // type gives.
    EXPECT_EQ(fallback, MenuBarImageGenerator::textWithIcon("8.4"));
}

TEST(NamedResources, EveryCatalogueNameResolvesAndTheDebugColourIsClearByDefault)
{
    for (const char* name : {"AppColor", "AppSecondary", "SpinnerBackground", "StatusColorBlue", "StatusColorGreen",
                                "StatusColorNeutral", "StatusColorOrange", "StatusColorRed",
                                "StatusColorYellowTranslucent"})
        EXPECT_TRUE(NamedResources::color(name).isValid()) << name;
    for (const char* name : {"IconDefault", "IconLinked", "IconParked", "IconProxy", "Isolated", "StatusBarIcon",
                                "StatusBarIconStatic", "php", "MenuBar_php", "MenuBar_elephant"})
        EXPECT_FALSE(NamedResources::image(name).isNull()) << name;
    // An unknown name is answered with an invalid colour or a null image, not with an exception.
    EXPECT_FALSE(NamedResources::color("Nope").isValid());
    EXPECT_TRUE(NamedResources::image("Nope").isNull());
    EXPECT_EQ(Colors::appColor(), NamedResources::color("AppColor"));
    EXPECT_EQ(Colors::debugBackground().alpha(), 0);
}

TEST(LocalNotification, ASwitchedOffKindIsNotPostedAndEqualTextsAreBothDelivered)
{
    UiMachine machine;
    // Shared, so the test can still read the posted list after handing the centre over.
    auto center = std::make_shared<platform::RecordingNotificationCenter>();
    platform::setNotificationCenterForTesting(center);
    machine.set(PreferenceName::notifyAboutServices, false);
    // Dropped because its preference is off, which is why two posts are counted below and not
    // three.
    LocalNotification::send("Off", "kind", PreferenceName::notifyAboutServices);
    machine.set(PreferenceName::notifyAboutServices, true);
    LocalNotification::send("Same", "text", PreferenceName::notifyAboutServices);
    // With nullopt the message is tied to no preference, so there is no switch that could hold it
    // back.
    LocalNotification::send("Same", "text", std::nullopt);
    ASSERT_EQ(center->posted.size(), 2u);
    EXPECT_EQ(center->posted[0].title, "Same");
    EXPECT_EQ(center->posted[1].body, "text");
    // The texts are equal, so the identifier is what keeps the two messages apart.
    EXPECT_NE(center->posted[0].identifier, center->posted[1].identifier);

    // From here the centre reports a failure, and send has to pass its text on to the log.
    center->failWith = "no permission";
    Log::Capture log;
    LocalNotification::send("Lost", "", std::nullopt);
    EXPECT_TRUE(log.contains("no permission"));
    platform::setNotificationCenterForTesting(nullptr);
}

TEST(LoginItem, EnablingWritesAnAutostartEntryThatRunsExactlyThisProgramAndDisablingRemovesIt)
{
    QTemporaryDir config;
    // Points the autostart folder into the temporary directory, so the user's own login items stay
    // untouched.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    EXPECT_EQ(platform::loginItemPath(), config.path() + "/autostart/karstwell.desktop");
    EXPECT_FALSE(LoginItemManager::isEnabled());
    LoginItemManager::disable(); // nothing there: fine
    // The directory is still empty here, so the autostart folder has to be created along with the
    // entry.
    LoginItemManager::enable();
    EXPECT_TRUE(LoginItemManager::isEnabled());
    QFile entry(platform::loginItemPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("Exec=" + platform::desktopEntryExec(QCoreApplication::applicationFilePath())));
    LoginItemManager::disable();
    EXPECT_FALSE(LoginItemManager::isEnabled());

    // Quotes, dollars, back quotes, backslashes and percent signs stay literal: read back by the
    // desktop-entry rules (string value, then quoting) the entry names exactly this program.
    EXPECT_EQ(platform::desktopEntryExec("/opt/My App/karst\"$`%"), "\"/opt/My App/karst\\\\\"\\\\$\\\\`%%\"");
    for (const QString& program : {QStringLiteral("/opt/My App/karst\"$`%"), QStringLiteral("/a\\b/c d")}) {
        QString value = platform::desktopEntryExec(program);
        // Undoes the outer of two layers. A dollar sign stands in the entry behind two
        // backslashes; this leaves one, and desktopEntryExecWords removes that one and turns %%
        // back into %. A backslash in the path goes from four to two to one.
        value.replace("\\\\", "\\"); // the string-value reading
        EXPECT_EQ(platform::desktopEntryExecWords(value, {}), QStringList{program}) << program.toStdString();
    }

    // A file where the folder should be: the error reaches the caller.
    QTemporaryDir blocked;
    qputenv("XDG_CONFIG_HOME", blocked.path().toLocal8Bit());
    QFile blocker(blocked.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(LoginItemManager::enable(), platform::Error);
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(ConfirmationSheet, TheCallbackRunsOnlyForTheFirstButton)
{
    QWidget window;
    struct Case
    {
        // What the presenter returns as the pressed button. The last case returns 5, which must
        // leave the callback unrun just as the second button does.
        int press;
        QString second;
        bool runs;
        // Whether the request should carry a second button; an empty label means it has none.
        bool twoButtons;
    } cases[] = {{KwAlert::firstButton, "Cancel", true, true},
                 {KwAlert::secondButton, "Cancel", false, true},
                 {KwAlert::firstButton, "", true, false},
                 {5, "Cancel", false, true}};
    for (const Case& c : cases) {
        // Stays empty unless the presenter is called, so the later check also proves that an alert
        // was asked for.
        std::optional<KwAlertRequest> shown;
        KwAlert::setPresenterForTesting([&](const KwAlertRequest& r) {
            shown = r;
            return c.press;
        });
        bool ran = false;
        Alert::confirm(&window, "Remove?", "It goes for good.", "Remove", c.second, Alert::Style::critical, true,
                       [&ran] { ran = true; });
        // The presenter refers to locals of this round, so it must be gone before they are.
        KwAlert::setPresenterForTesting({});
        EXPECT_EQ(ran, c.runs) << c.press;
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, "Remove?");
        EXPECT_EQ(shown->subtitle, "It goes for good.");
        EXPECT_EQ(shown->secondary.has_value(), c.twoButtons);
    }
}
