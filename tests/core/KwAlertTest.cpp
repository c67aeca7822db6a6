/*
 * Checks alerts without opening any: a Presenter hooks into KwAlert, records each request and
 * answers with a fixed code, and the tests compare the recorded texts and the code that comes
 * back. The hook is one setting for the whole program, so a Presenter has to exist before an alert
 * is shown and clears the hook when it goes. Errors that present themselves as alerts are caught
 * by the same hook. Placing a window near the top of the screen is checked separately, with plain
 * numbers and a real widget.
 */
#include "KwAlert/KwAlert.h"
#include "KwAlert/KwWindowPosition.h"
#include "core/AlertableError.h"
#include "core/settings/Localization.h"

#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Presses the given button on every alert and keeps what each showed.
class Presenter
{
public:
    explicit Presenter(int press)
    {
        // The hook writes into this object's list through the captured pointer, so it must not
        // stay in place longer than the object lives; the destructor replaces it with an empty
        // one.
        KwAlert::setPresenterForTesting([this, press](const KwAlertRequest& r) {
            shown.push_back(r);
            return press;
        });
    }
    ~Presenter() { KwAlert::setPresenterForTesting({}); }
    std::vector<KwAlertRequest> shown;
};

} // namespace

TEST(KwAlert, ThePresenterSeesTheTextsAndVisibleButtons)
{
    // The secondary button is dropped by its false condition, the tertiary by its empty action
    // although its condition is true. Both then arrive as absent, not as empty texts.
    Presenter presenter(KwAlert::firstButton);
    KwAlert()
        .withInformation("Title", "Subtitle", "")
        .withPrimary("OK")
        .withSecondary(false, "Never shown")
        .withTertiary(true, "Hidden without action", KwAlert::Action())
        .show(KwAlertUrgency::urgentRequestAttention);
    ASSERT_EQ(presenter.shown.size(), 1u);
    const KwAlertRequest& r = presenter.shown.front();
    EXPECT_EQ(r.title, "Title");
    EXPECT_EQ(r.subtitle, "Subtitle");
    EXPECT_EQ(r.description, "");
    EXPECT_EQ(r.primary, "OK");
    EXPECT_FALSE(r.secondary);
    EXPECT_FALSE(r.tertiary);
    EXPECT_EQ(r.urgency, KwAlertUrgency::urgentRequestAttention);
}

TEST(KwAlert, TheAnswerRunsThatButtonsActionWhoseCodeIsTheResponse)
{
    // Here press is the code the presenter answers with and response is what runModal must return.
    // With secondButton the action closes with 7, so 7 comes back and not the button's own code.
    struct Case
    {
        int press;
        int response;
        QString ran;
    } cases[] = {
        {KwAlert::firstButton, KwAlert::firstButton, "primary"},
        {KwAlert::secondButton, 7, "secondary"}, // an action may close with any code
        {KwAlert::thirdButton, KwAlert::thirdButton, "tertiary"},
        {42, 42, ""}, // closed some other way: the code passes through, no action runs
    };
    for (const Case& c : cases) {
        Presenter presenter(c.press);
        QString ran;
        const int response = KwAlert()
                                 .withInformation("T", "S", "D")
                                 .withPrimary("A",
                                              [&](KwAlertVC& vc) {
                                                  ran = "primary";
                                                  vc.close(KwAlert::firstButton);
                                              })
                                 .withSecondary("B",
                                                [&](KwAlertVC& vc) {
                                                    ran = "secondary";
                                                    vc.close(7);
                                                })
                                 .withTertiary("",
                                               [&](KwAlertVC& vc) {
                                                   ran = "tertiary";
                                                   vc.close(KwAlert::thirdButton);
                                               })
                                 .runModal(KwAlertUrgency::none);
        EXPECT_EQ(response, c.response) << c.press;
        EXPECT_EQ(ran, c.ran) << c.press;
        // An empty label does not hide a button that has an action: it is present with an empty
        // text.
        EXPECT_EQ(presenter.shown.front().tertiary, QString());
    }
    Presenter first(KwAlert::firstButton);
    EXPECT_TRUE(KwAlert().withPrimary("A").didSelectPrimary(KwAlertUrgency::none));
    // Takes the hook over from the presenter above, which is still in scope but records nothing
    // more.
    Presenter second(KwAlert::secondButton);
    EXPECT_FALSE(KwAlert().withPrimary("A").withSecondary("B").didSelectPrimary(KwAlertUrgency::none));
}

TEST(KwAlertDeathTest, ATestThatForgetsThePresenterStopsInsteadOfWaiting)
{
    // This style starts the test program afresh for the dying statement instead of only forking,
    // which matters once other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The output must carry the alert's title, so that it tells which alert had no presenter.
    EXPECT_DEATH(KwAlert().withInformation("Lonely", "", "").withPrimary("OK").show(KwAlertUrgency::none),
                 "without a presenter: Lonely");
}

TEST(AlertableError, AdminPrivilegeErrorsPresentTheirStemsTextsAndOneButton)
{
    using Kind = AdminPrivilegeError::Kind;
    EXPECT_EQ(AdminPrivilegeError::kindFromRaw("homebrew_permissions.user_denied"), Kind::userDenied);
    EXPECT_EQ(AdminPrivilegeError::kindFromRaw("homebrew_permissions.applescript_returned_nil"),
              Kind::applescriptNilError);
    // The part both raw values share is not a kind by itself.
    EXPECT_FALSE(AdminPrivilegeError::kindFromRaw("homebrew_permissions"));

    for (Kind kind : {Kind::applescriptNilError, Kind::userDenied}) {
        const AdminPrivilegeError error(kind);
        // For userDenied the stem is "alert.errors.homebrew_permissions.user_denied"; the title
        // and the description are looked up by adding to it.
        const QString stem = "alert.errors." + AdminPrivilegeError::rawValue(kind);
        EXPECT_EQ(error.getErrorMessageKey(), stem);
        Presenter presenter(KwAlert::firstButton);
        error.present();
        ASSERT_EQ(presenter.shown.size(), 1u);
        const KwAlertRequest& r = presenter.shown.front();
        EXPECT_EQ(r.title, localized(stem + ".title"));
        EXPECT_EQ(r.subtitle, localized(stem + ".description"));
        EXPECT_NE(r.title, stem + ".title"); // the English table has it
        EXPECT_EQ(r.description, QString());
        EXPECT_EQ(r.primary, localized("generic.ok"));
        EXPECT_FALSE(r.secondary);
        EXPECT_FALSE(r.tertiary);
        EXPECT_EQ(r.urgency, KwAlertUrgency::bringToFront);
    }
}

TEST(KwWindowPosition, CentresAndMovesUpByTheOffset)
{
    // Across: (1000 - 400) / 2 = 300. Down: (800 - 200) / 2 = 300, less the offset of 70, gives
    // 230. The second screen adds its own corner: 1000 + 300 = 1300 and 25 + 230 = 255.
    EXPECT_EQ(positionNearTop(QRect(0, 0, 1000, 800), QSize(400, 200), 70), QPoint(300, 230));
    // On a second screen the window stays on that screen.
    EXPECT_EQ(positionNearTop(QRect(1000, 25, 1000, 800), QSize(400, 200), 70), QPoint(1300, 255));

    QWidget window;
    window.resize(200, 100);
    positionNearTop(&window, 70);
    const QRect visible = window.screen()->availableGeometry();
    // In Qt both pos() and frameGeometry() count the window's frame, so the size to centre is the
    // outer one, not the 200 by 100 set above.
    EXPECT_EQ(window.pos(), positionNearTop(visible, window.frameGeometry().size(), 70));
    positionNearTop(nullptr, 70); // nothing to move
}
