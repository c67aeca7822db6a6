/*
 * Checks the menu's widgets, toggles and icons on the demo machine that MenuTest sets up. The
 * fixture's tests start from that machine already booted, change what they need, then build a
 * widget or run one of the menu's tasks and compare what it shows or wrote. Work that may end
 * later, such as an alert after a click, is awaited with spinUntil() before it is checked.
 * ServicesView::inFlight() and the platform opener are shared by the whole process, so the tests
 * that change them put them back. StatsView and the icons need no machine and use plain tests.
 */
#include "MenuFixture.h"

#include "core/files/FileSystemProtocol.h"
#include "core/settings/Localization.h"
#include "homebrew/ServicesManager.h"
#include "menu/MenuHomebrewUi.h"
#include "menu/ServicesView.h"
#include "platform/Opener.h"

#include "menu/StatsView.h"
#include "menu/StatusItemImage.h"
#include "menu/StatusMenuRenderer.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"
#include "ui/controls/HelpButton.h"
#include <QDir>

#include <algorithm>
#include <functional>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

using menutest::MenuTest;
using menutest::spinUntil;
using menutest::t;

namespace {

class MenuWidgetsTest : public MenuTest
{
protected:
    MenuWidgetsTest() { boot(); }
    // The cast holds because boot() stores a CountedServices, which derives from
    // FakeServicesManager; with another kind of manager in the container it would be undefined.
    FakeServicesManager& services() { return static_cast<FakeServicesManager&>(ServicesManager::of(container.get())); }
    void publish(QStringList formulae, Service::Status status)
    {
        // The double is told what to answer before it applies it. The wait then compares both the
        // number of rows and each status, as the rows may arrive later. A failed ASSERT here
        // leaves only this helper, not the calling test.
        services().fixedFormulae = std::move(formulae);
        services().fixedStatus = status;
        services().applyFixedStatus();
        ASSERT_TRUE(spinUntil([&] {
            const QList<Service>& rows = services().services();
            return rows.size() == services().fixedFormulae.size() &&
                   std::all_of(rows.begin(), rows.end(),
                               [&](const Service& row) { return row.status == services().fixedStatus; });
        }));
    }
};

TEST_F(MenuWidgetsTest, TheGridSizesItsRowsFromTheServicesItShows)
{
    struct Case
    {
        int services;
        int rows;
        int height;
    };
    // With four columns, three services fit in one row and five need two. The heights show what a
    // further row costs: 116 - 68 = 48.
    for (const Case& c : {Case{3, 1, 68}, Case{5, 2, 116}}) {
        QStringList names{QStringLiteral("php"), QStringLiteral("nginx"), QStringLiteral("dnsmasq"),
                          QStringLiteral("redis"), QStringLiteral("mailpit")};
        names = names.mid(0, c.services);
        publish(names, Service::Status::active);
        ServicesView grid(&services(), 4);
        EXPECT_EQ(grid.rowCount(), c.rows);
        EXPECT_EQ(grid.gridHeight(), c.height);
        EXPECT_EQ(grid.findChildren<QToolButton*>().size(), c.services);
        EXPECT_FALSE(grid.findChild<HelpButton*>(QStringLiteral("servicesHelp"))) << "all is well: no help";
    }
    EXPECT_EQ(servicesGridRows(0), 0);
}

TEST_F(MenuWidgetsTest, AStoppedServiceShowsHelpAndAMissingOneExplainsItself)
{
    publish({QStringLiteral("php"), QStringLiteral("nginx"), QStringLiteral("dnsmasq")},
            Service::Status::inactive);
    {
        ServicesView grid(&services(), 4);
        HelpButton* help = grid.findChild<HelpButton*>(QStringLiteral("servicesHelp"));
        ASSERT_TRUE(help);
        help->click();
        ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
        EXPECT_EQ(alerts.back().title, t("alert.key_service_not_running.title"));
    }
    // Rows made by Service::initial() have had no status applied by publish(), and the grid draws
    // such a service as missing, with a question mark.
    services().setServices({Service::initial(HomebrewFormula(QStringLiteral("php"), false)),
                            Service::initial(HomebrewFormula(QStringLiteral("nginx"), true))});
    // Without this the wait below would end at once on the first grid's alert.
    alerts.clear();
    ServicesView grid(&services(), 4);
    QToolButton* php = grid.findChild<QToolButton*>(QStringLiteral("service:php"));
    ASSERT_TRUE(php);
    EXPECT_EQ(php->text(), QStringLiteral("?"));
    php->click();
    ASSERT_TRUE(spinUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.back().title, t("alert.warnings.service_missing.title"));
    EXPECT_FALSE(ServicesView::inFlight().contains(QStringLiteral("php")))
        << "a missing service is not toggled";
}

TEST_F(MenuWidgetsTest, AServiceWhoseToggleRunsShowsTheSpinnerEvenInARebuiltGrid)
{
    publish({QStringLiteral("php"), QStringLiteral("nginx"), QStringLiteral("dnsmasq")},
            Service::Status::active);
    // Only the shared set is filled and no toggle is started, so the disabled button can come from
    // nothing but the set.
    ServicesView::inFlight().insert(QStringLiteral("nginx"));
    ServicesView grid(&services(), 4); // the menu was rebuilt while the toggle runs
    QToolButton* nginx = grid.findChild<QToolButton*>(QStringLiteral("service:nginx"));
    ASSERT_TRUE(nginx);
    EXPECT_FALSE(nginx->isEnabled()) << "a second press cannot start a second toggle";
    EXPECT_TRUE(grid.findChild<QToolButton*>(QStringLiteral("service:php"))->isEnabled());
    // The set outlives the grid and the test; a name left in it would disable that button in later
    // grids of this process.
    ServicesView::inFlight().clear();
}

TEST(StatsViewTest, TheLimitsShowInColumnsUnlessNoneCouldBeRead)
{
    // The warning sign stands for a limit that could not be read. Two of them still leave a
    // readable 128M, so the columns stay.
    const QString sign = QStringLiteral("⚠️");
    StatsView two(sign, sign, QStringLiteral("128M"));
    EXPECT_TRUE(two.findChild<QToolButton*>(QStringLiteral("phpConfigButton")));
    EXPECT_EQ(two.findChild<QLabel*>(QStringLiteral("mi_memory_limit"))->text(), sign);
    StatsView unlimited(QStringLiteral("∞"), QStringLiteral("8M"), QStringLiteral("2M"));
    EXPECT_EQ(unlimited.findChild<QLabel*>(QStringLiteral("mi_memory_limit"))->text(), QStringLiteral("∞"));
    StatsView none(sign, sign, sign);
    EXPECT_FALSE(none.findChild<QToolButton*>(QStringLiteral("phpConfigButton")));
    bool explained = false;
    for (QLabel* label : none.findChildren<QLabel*>())
        explained = explained || label->text() == localized(QStringLiteral("warnings.limits_error.title"));
    EXPECT_TRUE(explained);
}

TEST_F(MenuWidgetsTest, ThePlainMenuHoldsEveryRowAsTextAndTheRichOneHostsTheWidgets)
{
    QMenu plain, rich;
    const StatusMenuModel model = StatusMenuModel::build(container.get());
    // Tall enough that no section is folded away.
    StatusMenuRenderer::renderPlain(&plain, model, container.get(), [](const StatusMenuItem&) {}, 100000);
    StatusMenuRenderer::renderRich(&rich, model, container.get(), [](const StatusMenuItem&) {}, 100000);
    EXPECT_FALSE(plain.findChild<QWidgetAction*>()) << "tray hosts drop widget rows";
    EXPECT_TRUE(rich.findChild<QWidgetAction*>(QStringLiteral("servicesGridItem")));
    EXPECT_TRUE(rich.findChild<QWidgetAction*>(QStringLiteral("limitsItem")));
    bool limitsRow = false;
    for (QAction* action : plain.actions())
        limitsRow = limitsRow || action->text().startsWith(t("mi_memory_limit"));
    EXPECT_TRUE(limitsRow);
    QAction* linked = plain.findChild<QAction*>(QString()); // any
    Q_UNUSED(linked);
    // Adds one for each switch row that carries a check mark. The machine has 8.1 to 8.4 with 8.4
    // linked, so the sum is 1; two marks or none would fail.
    int checkedVersions = 0;
    for (QAction* action : plain.actions())
        checkedVersions += action->text().startsWith(t("mi_php_switch")) && action->isChecked();
    EXPECT_EQ(checkedVersions, 1);
}

TEST_F(MenuWidgetsTest, XdebugTogglesAndTurningItOffRewriteTheModeThenRestartPhpFpm)
{
    // Looks the value up again on each call, so it follows the rewrites below. Both results are
    // dereferenced unchecked: some file must define xdebug.mode.
    const auto mode = [&] {
        return envs().getConfigFile(QStringLiteral("xdebug.mode"))->get(QStringLiteral("xdebug.mode"))->value;
    };
    ASSERT_EQ(mode(), QStringLiteral("debug,develop"));
    // A toggle appends a mode that is absent and takes out one that is present, leaving the others
    // in order: debug,develop becomes debug,develop,profile and then develop,profile.
    kwtest::runTask(menu().toggleXdebugMode(QStringLiteral("profile")));
    EXPECT_EQ(mode(), QStringLiteral("debug,develop,profile"));
    kwtest::runTask(menu().toggleXdebugMode(QStringLiteral("debug")));
    EXPECT_EQ(mode(), QStringLiteral("develop,profile"));
    kwtest::runTask(menu().disableAllXdebugModesTask());
    EXPECT_EQ(mode(), QStringLiteral("off"));
    // The restart may be recorded after the task has ended, hence the wait. commandLines() drops
    // the single quotes, so the line is searched for without them.
    EXPECT_TRUE(spinUntil([&] { return indexOf(QStringLiteral("services restart php")) >= 0; }));
}

TEST_F(MenuWidgetsTest, AnExtensionToggleFindsItsLineAgainAndRefusesAChangedOne)
{
    std::shared_ptr<PhpExtension> imagick;
    for (const auto& extension : envs().currentInstall()->extensions())
        if (extension->name == QStringLiteral("imagick"))
            imagick = extension;
    ASSERT_TRUE(imagick && !imagick->enabled);
    setPreference(PreferenceName::autoServiceRestartAfterExtensionToggle, true);
    kwtest::runTask(menu().toggleExtensionTask(imagick));
    // The extension is looked up again by name, because the toggle may have replaced the
    // installation's objects.
    bool on = false;
    for (const auto& extension : envs().currentInstall()->extensions())
        on = on || (extension->name == QStringLiteral("imagick") && extension->enabled);
    EXPECT_TRUE(on);
    EXPECT_GE(indexOf(QStringLiteral("services restart php")), 0);

    // A menu built before the file changed carries a line that is gone: nothing is toggled.
    auto stale =
        std::make_shared<PhpExtension>(container.get(), QStringLiteral(";extension=gone.so"), imagick->file);
    const QMap<QString, QString> before = [&] {
        QMap<QString, QString> files;
        for (const auto& file : envs().currentInstall()->iniFiles)
            files.insert(file->filePath, container->filesystem->getStringFromFile(file->filePath));
        return files;
    }();
    // The stale extension points at imagick's own file, but its line ;extension=gone.so is not in
    // there, so the toggle logs a warning and stops.
    kwtest::runTask(menu().toggleExtensionTask(stale));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[W] The extension line of gone changed since the menu was built; not toggled.")));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(container->filesystem->getStringFromFile(it.key()), it.value());
}

TEST_F(MenuWidgetsTest, OpeningTheMenuPausesTheHotKeyOnlyWhenItWasOursToPause)
{
    reloadsServices = true;
    bool paused = false;
    int calls = 0;
    // The callback takes the wanted state and returns the one before it. From that answer the menu
    // knows whether closing has to resume the hot key.
    menu().pauseHotKey = [&](bool pause) {
        ++calls;
        const bool was = paused;
        paused = pause;
        return was;
    };
    menu().menuDidBeginTracking();
    EXPECT_TRUE(paused);
    menu().menuDidEndTracking();
    EXPECT_FALSE(paused);

    // Paused by someone else (the shortcut recorder): the menu leaves it paused.
    paused = true;
    calls = 0;
    // Now the answer is true, so closing must not call back: one call is counted for opening and
    // closing together.
    menu().menuDidBeginTracking();
    menu().menuDidEndTracking();
    EXPECT_TRUE(paused);
    EXPECT_EQ(calls, 1);
}

TEST_F(MenuWidgetsTest, ServicesReloadOnOpeningAtMostEveryTwoSeconds)
{
    Log::shared().setVerbosity(Log::Verbosity::performance);
    reloadsServices = true;
    // Two openings follow each other well within two seconds. The first may reload and the second
    // is skipped, so the message must appear exactly once.
    menu().menuDidBeginTracking();
    menu().menuDidEndTracking();
    menu().menuDidBeginTracking();
    menu().menuDidEndTracking();
    EXPECT_EQ(log.lines().filter(QStringLiteral("Skipping services reload on menu open, too recent.")).size(),
              1);
}

} // namespace

namespace {

TEST_F(MenuWidgetsTest, TheIconShowsTheVersionTheFullVersionOrThreeQuestionMarks)
{
    menu().refreshIcon();
    EXPECT_EQ(menu().iconText(), envs().currentInstall()->version->shortText());
    EXPECT_FALSE(menu().iconImage().isNull());
    setPreference(PreferenceName::fullPhpVersionDynamicIcon, true);
    menu().refreshIcon();
    EXPECT_EQ(menu().iconText(), envs().currentInstall()->version->fullText());
    envs().setCurrentInstall(nullptr);
    menu().refreshIcon();
    EXPECT_EQ(menu().iconText(), QStringLiteral("???"));
    setPreference(PreferenceName::shouldDisplayDynamicIcon, false);
    menu().refreshIcon();
    EXPECT_TRUE(menu().iconText().isEmpty()) << "the static picture carries no text";
}

TEST_F(MenuWidgetsTest, TheHomebrewWorkRevealsLocationsThroughTheFileManager)
{
    QList<platform::OpenRequest> opened;
    platform::setOpenerForTesting([&](const platform::OpenRequest& request) {
        opened << request;
        return true;
    });
    MenuHomebrewUi ui;
    // A file is revealed by opening the folder that holds it, a folder by opening itself, so both
    // requests carry the temporary directory.
    ui.revealInFileManager(QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/composer.json")));
    ui.revealInFileManager(QUrl::fromLocalFile(QDir::tempPath()));
    // The recorder refers to a local list, so it is removed before the ASSERT below can end the
    // test early.
    platform::setOpenerForTesting({});
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].kind, platform::OpenRequest::Kind::folder);
    EXPECT_EQ(opened[0].path, QDir::tempPath());
    EXPECT_EQ(opened[1].path, QDir::tempPath());
}

} // namespace

namespace {

// The badge as the painter draws it: a rounded square in a colour with white round-ended strokes.
QImage paintedBadge(const QColor& fill, const std::function<void(QPainter&)>& marks)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
    painter.fillPath(background, fill);
    marks(painter);
    return image;
}

} // namespace

TEST(StatusItemImageTest, TheProgramAndBusyIconsMatchWhatThePainterDraws)
{
    const QImage k = paintedBadge(QColor(0x4f, 0x3d, 0x8f), [](QPainter& painter) {
        painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath letter;
        // A stem at x = 20, an arm from its middle and a leg that starts on the arm: at x = 27 the
        // arm is at y = 33 - 19 * 7 / 20, about 26.4, and the leg begins at 27, well inside the 7
        // wide stroke.
        letter.moveTo(20, 14);
        letter.lineTo(20, 50);
        letter.moveTo(20, 33);
        letter.lineTo(40, 14);
        letter.moveTo(27, 27);
        letter.lineTo(42, 50);
        painter.drawPath(letter);
    });
    const QImage dots = paintedBadge(QColor(0x6b, 0x6b, 0x6b), [](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        for (const qreal x : {18.0, 32.0, 46.0})
            painter.drawEllipse(QPointF(x, 40), 4.5, 4.5);
    });
    const struct
    {
        const char* name;
        QIcon icon;
        QImage painted;
    } cases[] = {{"program", StatusItemImage::programIcon(), k}, {"busy", StatusItemImage::busy(), dots}};
    for (const auto& c : cases) {
        const QImage drawn = c.icon.pixmap(64).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(drawn.size(), QSize(64, 64)) << c.name;
        // Inside and outside every shape the pixels are the same; only the smoothing of the edges
        // differs, by at most half a pixel's cover where strokes meet. (The picture one pixel off
        // would differ by several levels on average.)
        int largest = 0;
        qint64 total = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb a = drawn.pixel(x, y);
                const QRgb b = c.painted.pixel(x, y);
                for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b), qAlpha(a) - qAlpha(b)}) {
                    largest = std::max(largest, std::abs(d));
                    total += std::abs(d);
                }
            }
        EXPECT_LE(largest, 128) << c.name;
        // The mean is taken over 64 * 64 * 4 = 16384 channel values, so the sum of all differences
        // must stay below 16384.
        EXPECT_LT(double(total) / (64 * 64 * 4), 1.0) << c.name << " differs by " << double(total) / (64 * 64 * 4);
    }
}
