/*
 * Checks how alerts queued on one window take turns. Two requests are each queued twice, a window
 * observer records which alerts really open, and clicking their primary buttons lets the next one
 * through. The presenter is cleared first and the observer last, because the observer refers to
 * locals of the test.
 */
#include "support/RunTask.h"

#include "KwAlert/KwAlert.h"
#include "windows/WindowSupport.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(SheetAlerts, AWindowShowsOneAlertAtATimeAndNoneTwice)
{
    KwAlert::setPresenterForTesting({});
    QStringList shown;
    QList<QPointer<KwAlertVC>> open;
    KwAlert::setWindowObserverForTesting([&](KwAlertVC& alert) {
        shown << alert.labelTitle->text();
        open << &alert;
    });
    QWidget window;
    window.resize(600, 400);
    window.show();
    const windows::AlertRequest outdated{QStringLiteral("This version is old"), QStringLiteral("Update first."),
                                         QStringLiteral("OK")};
    const windows::AlertRequest taps{QStringLiteral("Taps are missing"), QStringLiteral("Add the tap."),
                                     QStringLiteral("OK")};
    windows::presentQueuedAlert(&window, outdated);
    windows::presentQueuedAlert(&window, taps);
    windows::presentQueuedAlert(&window, outdated); // the one shown, again
    windows::presentQueuedAlert(&window, taps);     // the one waiting, again
    ASSERT_TRUE(kwtest::spinUntil([&] { return shown.size() == 1; }));
    // The extra 50 ms give a second alert the chance to open too early; without them the check
    // would pass before a broken queue could show itself.
    kwtest::spinFor(50);
    EXPECT_EQ(shown, QStringList{outdated.title}) << "the second waits for the first";
    EXPECT_EQ(open.first()->window()->windowTitle(), outdated.title);

    open.first()->buttonPrimary->click();
    ASSERT_TRUE(kwtest::spinUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown.last(), taps.title);
    open.last()->buttonPrimary->click();
    kwtest::spinFor(50);
    EXPECT_EQ(shown.size(), 2) << "each said once";

    // Once all are closed, the same alert may come again.
    windows::presentQueuedAlert(&window, outdated);
    ASSERT_TRUE(kwtest::spinUntil([&] { return shown.size() == 3; }));
    open.last()->buttonPrimary->click();
    // The list holds QPointers, so the entry turns null if the alert is deleted; either that or a
    // hidden window counts as closed.
    ASSERT_TRUE(kwtest::spinUntil([&] { return !open.last() || !open.last()->window()->isVisible(); }));
    KwAlert::setWindowObserverForTesting({});
}

} // namespace
