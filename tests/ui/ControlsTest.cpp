/*
 * Checks the small controls the windows are built from: their sizes and opacities, what a click
 * runs, how an overlay blocks its content, and how texts shrink or are cut. Most checks read a
 * widget's state directly, while two tests render the widget with grab() and judge the picture or
 * the warnings Qt gives while drawing. Visibility is checked after the outer widget has been
 * shown, because a child is not visible before its parent is.
 */
#include "ui/controls/ActivityIndicator.h"
#include "ui/controls/BlockingOverlayView.h"
#include "ui/controls/CustomButton.h"
#include "ui/controls/DestructiveButton.h"
#include "ui/controls/ErrorView.h"
#include "ui/controls/HeaderView.h"
#include "ui/controls/HelpButton.h"
#include "ui/controls/SimpleButton.h"
#include "ui/controls/UnavailableContentView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(Controls, ButtonOpacityPressedIsFourTenthsAndDisabledTwoTenths)
{
    // The first argument is whether the button is enabled, the second whether it is pressed:
    // enabled and pressed gives 0.4, disabled 0.2.
    EXPECT_DOUBLE_EQ(CustomButton::opacityFor(true, false), 1.0);
    EXPECT_DOUBLE_EQ(CustomButton::opacityFor(true, true), 0.4);
    EXPECT_DOUBLE_EQ(CustomButton::opacityFor(false, false), 0.2);
    CustomButton button("Fix");
    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.currentOpacity(), 0.2);
}

TEST(Controls, TheHelpButtonIsSkippedByTheKeyboardAndRunsItsAction)
{
    int pressed = 0;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit(&window);
    auto* help = new HelpButton(18, 14, 1, 2, [&pressed] { ++pressed; }, &window);
    auto* last = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(help);
    layout->addWidget(last);
    // Without a focus policy Tab goes from the first field straight to the last, while a click
    // still runs the action.
    EXPECT_EQ(help->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(help->size(), QSize(18, 18));
    help->click();
    EXPECT_EQ(pressed, 1);
    SimpleButton simple("Add site", "IconLinked", [&pressed] { ++pressed; });
    simple.click();
    // Both buttons add to the same counter, so it goes from 1 to 2.
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(simple.iconSize(), QSize(14, 14));
}

TEST(Controls, TheOverlayHidesAndDisablesItsContentOnlyWhileBlocking)
{
    // Not deleted here: the overlay takes the content in as a child, and it goes when the overlay
    // goes.
    auto* content = new QLineEdit();
    BlockingOverlayView overlay(content);
    overlay.resize(400, 300);
    overlay.show();
    EXPECT_TRUE(content->isEnabled());
    EXPECT_TRUE(content->isVisible());
    EXPECT_FALSE(overlay.overlay()->isVisible());
    // Taken before blocking, to compare with the place the content has while it is hidden.
    const QRect place = content->geometry();
    overlay.setBlocking(true, "Installing PHP 8.4", "This can take a few minutes.");
    EXPECT_FALSE(content->isEnabled());
    EXPECT_FALSE(content->isVisible());
    EXPECT_EQ(content->geometry(), place) << "the content keeps its place";
    EXPECT_TRUE(overlay.overlay()->isVisible());
    EXPECT_EQ(overlay.findChild<QLabel*>("BlockingOverlayTitle")->text(), "Installing PHP 8.4");
    EXPECT_TRUE(overlay.findChild<ActivityIndicator*>("ActivityIndicator")->isSpinning());
    EXPECT_EQ(overlay.overlay()->geometry(), content->geometry()); // centred over the content's area
    // Ends the block and must undo both changes, the hiding and the disabling.
    overlay.setBlocking(false);
    EXPECT_TRUE(content->isVisible() && content->isEnabled());
}

TEST(Controls, ADisabledDestructiveButtonLooksDisabled)
{
    QPushButton button(QStringLiteral("Uninstall"));
    ui::markDestructive(&button);
    EXPECT_TRUE(button.styleSheet().isEmpty()) << "a style sheet colour would paint both states red";
    // The colour is set for the active group and must not reach the disabled one, so that Qt can
    // still grey the text out.
    EXPECT_EQ(button.palette().color(QPalette::Active, QPalette::ButtonText), ui::destructiveColor());
    EXPECT_NE(button.palette().color(QPalette::Disabled, QPalette::ButtonText), ui::destructiveColor());
    // What is drawn: red while enabled, not red once disabled.
    button.resize(120, 30);
    // Draws the button into an image and looks for one clearly red pixel. All three channels
    // count: a light grey of 200, 200, 200 has enough red but fails on green and blue.
    const auto reddish = [&button] {
        const QImage shot = button.grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(reddish());
    button.setEnabled(false);
    EXPECT_FALSE(reddish());
}

namespace {
// A Qt message handler is a plain function and cannot capture, so the list reaches it through this
// pointer, which is null outside the test below.
QStringList* painterComplaints = nullptr;
// Messages that do not mention a painter are dropped, not passed on, while this handler is
// installed.
void collectPainterComplaints(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (painterComplaints && message.contains(QStringLiteral("Painter")))
        painterComplaints->append(message);
}
} // namespace

TEST(Controls, AnOverlayOverContentWithItsOwnEffectsDrawsWithoutPainterErrors)
{
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(new QLineEdit(content));
    layout->addWidget(new HelpButton(14, 12, 0.3, 1, {}, content)); // a button with a drop shadow
    BlockingOverlayView overlay(content);
    overlay.resize(400, 300);
    overlay.show();
    QStringList complaints;
    painterComplaints = &complaints;
    // The list is set before the handler goes in and unset after the previous one is back, so the
    // handler never sees a pointer to a list that is gone.
    const QtMessageHandler previous = qInstallMessageHandler(collectPainterComplaints);
    // Covers drawing before, during and after a block, so both changes of state are drawn.
    for (bool blocking : {false, true, false}) {
        overlay.setBlocking(blocking, "Busy", "");
        // Draws at once, so a complaint arrives while the handler is still installed.
        overlay.grab();
    }
    qInstallMessageHandler(previous);
    painterComplaints = nullptr;
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
}

TEST(Controls, PlaceholdersErrorsAndHeadersShowTheirTextsAsTheirPartsSay)
{
    UnavailableContentView none("No sites", "Park a folder to see it here.", "folder");
    // Without a button title no button is made, so button() may be null.
    EXPECT_EQ(none.button(), nullptr);
    EXPECT_EQ(none.column()->maximumWidth(), 400);
    int ran = 0;
    UnavailableContentView idle("T", "D", "folder", QStringLiteral("Park"));
    idle.button()->click(); // no action: nothing happens
    UnavailableContentView active("T", "D", "folder", QStringLiteral("Park"), [&ran] { ++ran; });
    active.button()->click();
    EXPECT_EQ(ran, 1);
    active.resize(900, 600);
    active.show();
    EXPECT_LE(active.column()->width(), 400);
    // A column 400 wide in 900 starts at 250 and ends at 649; QRect rounds its centre to 449,
    // hence the tolerance.
    EXPECT_NEAR(active.column()->geometry().center().x(), 450, 2);

    ErrorView error(QString(400, u'x'));
    EXPECT_TRUE(error.label()->wordWrap());
    // A HeaderView turns its text into capitals, a SectionHeaderView keeps it as given.
    EXPECT_EQ(HeaderView("Php Versions").text(), "PHP VERSIONS");
    SectionHeaderView section("Memory limit");
    EXPECT_EQ(section.text(), "Memory limit");
    // The width the text needs at the section's own font; the widths below are measured against
    // it. With 10 to spare the size stays 11, at nine tenths it has to drop.
    const int natural = section.fontMetrics().horizontalAdvance("Memory limit");
    EXPECT_DOUBLE_EQ(section.fittingPointSize(natural + 10), 11);
    EXPECT_LT(section.fittingPointSize(natural * 0.9), 11);
    EXPECT_EQ(section.shownText(natural * 0.9), "Memory limit"); // shrunk, not cut
    // Shrinking has a limit: at half the width the text is cut and ends in an ellipsis.
    EXPECT_TRUE(section.shownText(natural / 2).endsWith(QChar(0x2026)));
}
