/*
 * Takes a global shortcut from its stored JSON preference to a simulated key press, with an
 * in-memory grabber standing in for the system. A test stores the JSON, has App load it into its
 * shared shortcut, then presses keys on the grabber and reads back its current grabs and its
 * ordered log of grab and release calls. Replacing, pausing and refusal are judged by that log and
 * by which handler still fires. App and the grabber setting outlive a single test, so the fixture
 * installs its grabber first and clears both at the end.
 */
#include "StartupFixture.h"

#include "app/HotKey.h"
#include "core/settings/Preferences.h"
#include "platform/GlobalKeyGrabber.h"

using namespace kwtest;

namespace {
// Equals 40, the decimal keyCode in the JSON stored below.
constexpr quint32 keyK = 0x28;
// Adds up to 2304, the carbonFlags value in the stored JSON.
constexpr quint32 commandOption = 256 + 2048;
} // namespace

class HotKeys : public StartupFixture
{
protected:
    HotKeys() { GlobalKeyGrabber::setSharedForTesting(&grabber); }
    ~HotKeys() override
    {
        // Dropped while the grabber is still installed, because destroying a registered hot key
        // gives its grab back.
        App::shared().shortcutHotkey.reset();
        GlobalKeyGrabber::setSharedForTesting(nullptr);
    }
    // Has to run before loadGlobalHotkey, which reads the preference that applying the
    // configuration puts in place.
    void storeHotkey(const QString& json)
    {
        configuration.preferenceOverrides.insert(PreferenceName::globalHotkey, PreferenceOverride::string(json));
        TestableConfigurationLoader::apply(configuration, *container);
    }
    InMemoryKeyGrabber grabber;
};

TEST(KeyComboTest, ModifierMasksFollowTheStoredForm)
{
#ifdef Q_OS_MACOS
    // Qt swaps the two on macOS: ControlModifier is the Command key there and MetaModifier is
    // Control.
    const Qt::KeyboardModifier command = Qt::ControlModifier, control = Qt::MetaModifier;
#else
    const Qt::KeyboardModifier command = Qt::MetaModifier, control = Qt::ControlModifier;
#endif
    EXPECT_EQ(KeyCombo::carbonModifiersFrom(command | Qt::AltModifier), 2304u);
    // 4096 for control plus 512 for shift makes 4608.
    EXPECT_EQ(KeyCombo::carbonModifiersFrom(control | Qt::ShiftModifier), 4608u);
    EXPECT_EQ(KeyCombo::carbonModifiersFrom(Qt::KeypadModifier), 0u);
}

TEST_F(HotKeys, TheStoredShortcutIsRegisteredAndItsPressOpensTheStatusMenu)
{
    // The unknown "extra" key must not stop the rest from being parsed.
    storeHotkey(QStringLiteral(R"({"function":false,"control":false,"command":true,"shift":false,"option":true,)"
                               R"("capsLock":false,"carbonFlags":2304,"characters":"k","keyCode":40,"extra":1})"));
    App::shared().loadGlobalHotkey();
    ASSERT_TRUE(App::shared().shortcutHotkey);
    EXPECT_TRUE(App::shared().shortcutHotkey->isRegistered());
    ASSERT_EQ(grabber.grabs.size(), 1);
    EXPECT_EQ(grabber.grabs.first().keyCode, keyK);
    EXPECT_EQ(grabber.grabs.first().modifiers, commandOption);

    int presses = 0;
    // Replaces any handler set during loading, so a press is counted here.
    App::shared().shortcutHotkey->keyDownHandler = [&] { ++presses; };
    grabber.press(keyK, commandOption);
    EXPECT_EQ(presses, 1);

    // While the status menu is open the shortcut is given back; a repeated pause does nothing.
    App::shared().shortcutHotkey->setPaused(true);
    App::shared().shortcutHotkey->setPaused(true);
    grabber.press(keyK, commandOption);
    EXPECT_EQ(presses, 1);
    App::shared().shortcutHotkey->setPaused(false);
    App::shared().shortcutHotkey->setPaused(false);
    grabber.press(keyK, commandOption);
    EXPECT_EQ(presses, 2);
    const quint32 id = App::shared().shortcutHotkey->carbonID();
    // Two pauses and two resumes add just one release and one grab, and the id survives them.
    EXPECT_EQ(grabber.calls, (QStringList{QStringLiteral("grab %1").arg(id), QStringLiteral("release %1").arg(id),
                                          QStringLiteral("grab %1").arg(id)}));
}

TEST_F(HotKeys, AMissingOrUnreadablePreferenceLeavesNoShortcut)
{
    App::shared().loadGlobalHotkey();
    EXPECT_TRUE(log.contains(QStringLiteral("No global hotkey was saved in preferences. None set.")));
    EXPECT_FALSE(App::shared().shortcutHotkey);

    storeHotkey(QStringLiteral(R"({"function":false,"control":false,"command":true,"shift":false,"option":true,)"
                               R"("capsLock":false,"carbonFlags":2304})")); // no keyCode
    App::shared().loadGlobalHotkey();
    EXPECT_TRUE(log.contains(QStringLiteral("No global hotkey loaded, could not be parsed!")));
    EXPECT_FALSE(App::shared().shortcutHotkey);
    EXPECT_TRUE(grabber.grabs.isEmpty());
}

TEST_F(HotKeys, ReplacingWithTheSameCombinationReleasesTheOldOneFirst)
{
    auto first = std::make_shared<HotKey>(KeyCombo{keyK, commandOption});
    ASSERT_TRUE(App::shared().replaceHotkey(first));
    auto second = std::make_shared<HotKey>(KeyCombo{keyK, commandOption});
    ASSERT_TRUE(App::shared().replaceHotkey(second));
    EXPECT_EQ(App::shared().shortcutHotkey, second);
    EXPECT_NE(first->carbonID(), second->carbonID());
    // mid(1) skips the first key's own grab; what follows must be its release, then the new grab.
    EXPECT_EQ(grabber.calls.mid(1), (QStringList{QStringLiteral("release %1").arg(first->carbonID()),
                                                 QStringLiteral("grab %1").arg(second->carbonID())}));
    first.reset(); // the old one going away does not touch the new registration
    int presses = 0;
    second->keyDownHandler = [&] { ++presses; };
    grabber.press(keyK, commandOption);
    EXPECT_EQ(presses, 1);
}

TEST_F(HotKeys, ACombinationTheSystemRefusesBringsTheOldShortcutBack)
{
    auto old = std::make_shared<HotKey>(KeyCombo{keyK, commandOption});
    ASSERT_TRUE(App::shared().replaceHotkey(old));
    // Makes the grabber refuse this combination.
    grabber.taken << qMakePair(quint32(0x31), quint32(4096));
    auto refused = std::make_shared<HotKey>(KeyCombo{0x31, 4096});
    EXPECT_FALSE(App::shared().replaceHotkey(refused));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to register global hot key (OSStatus -3).")));
    // The old key is released before the new one is tried, so a refusal has to register it again.
    EXPECT_EQ(App::shared().shortcutHotkey, old);
    EXPECT_TRUE(old->isRegistered());
    EXPECT_FALSE(refused->isRegistered());
}

TEST_F(HotKeys, APressIsIgnoredForAPausedKeyOneWithoutActionAndOneThatIsGone)
{
    auto hotKey = std::make_shared<HotKey>(KeyCombo{keyK, commandOption});
    ASSERT_TRUE(hotKey->registerKey());
    // Copied out, since the id is still needed after the key is destroyed.
    const quint32 id = hotKey->carbonID();
    EXPECT_FALSE(GlobalHotKeyCenter::shared().handleHotKey(id)); // no action
    hotKey->keyDownHandler = [] {};
    EXPECT_TRUE(GlobalHotKeyCenter::shared().handleHotKey(id));
    // This was the sole owner, so the reset destroys the key, which ends its grab and makes its id
    // unknown.
    hotKey.reset();
    EXPECT_FALSE(GlobalHotKeyCenter::shared().handleHotKey(id));
    EXPECT_TRUE(grabber.grabs.isEmpty());
}
