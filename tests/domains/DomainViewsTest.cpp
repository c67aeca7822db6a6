#include "DomainFixture.h"

#include "domains/AddProxySheet.h"
#include "domains/AddSiteSheet.h"
#include "domains/DomainListSidebarModel.h"
#include "domains/DomainListSidebarView.h"
#include "domains/DomainPopovers.h"
#include "domains/SelectDomainTypeSheet.h"
#include "ui/controls/ErrorView.h"
#include "core/settings/Localization.h"
#include "ui/NamedResources.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTreeWidget>

using namespace kwdomains;

namespace {

bool isOrIsInside(const QWidget* widget, const QWidget* ancestor)
{
    for (; widget; widget = widget->parentWidget())
        if (widget == ancestor)
            return true;
    return false;
}

// What the user sees at the middle of the list's area.
QWidget* shownAtTheMiddle(DomainListVC& list)
{
    const QRect area = list.noResultsView()->geometry();
    QWidget* holder = list.noResultsView()->parentWidget();
    return holder->childAt(area.center());
}

} // namespace

TEST(DomainListViews, TheEmptyStateLiesOverTheTableWhileTheListIsEmpty)
{
    DomainMachine machine;
    DomainListVC list(machine.container.get());
    list.resize(700, 400);
    list.show();
    DomainMachine::settle(list);
    ASSERT_TRUE(list.domains().isEmpty());
    EXPECT_TRUE(isOrIsInside(shownAtTheMiddle(list), list.noResultsView())) << "the table covers the empty state";
    machine.addSite(QStringLiteral("shop"));
    list.applyFilter();
    EXPECT_FALSE(isOrIsInside(shownAtTheMiddle(list), list.noResultsView()));
}

TEST(DomainListViews, TheLinkSheetShowsAllOfItsMessageAndNeverDoublesTheTld)
{
    const auto taken = [](const QString& name) { return name == QLatin1String("shop"); };
    AddSiteSheet sheet(QStringLiteral("/Users/jane/Sites/shop.test"), QStringLiteral("test"), taken, {});
    // A folder named like its address gives the name without the TLD Valet adds itself.
    EXPECT_EQ(sheet.domainName(), QStringLiteral("shop"));
    // Opened with a name that is fine: no message, and the sheet as short as it gets.
    sheet.nameField()->setText(QStringLiteral("fine"));
    Q_EMIT sheet.nameField()->textEdited(QStringLiteral("fine"));
    sheet.show();
    kwtest::spinFor(10);
    auto* error = sheet.findChild<QLabel*>(QStringLiteral("error"));
    ASSERT_TRUE(error);
    sheet.nameField()->setText(QStringLiteral("blog.test"));
    Q_EMIT sheet.nameField()->textEdited(QStringLiteral("blog.test"));
    EXPECT_EQ(sheet.domainName(), QStringLiteral("blog"));
    EXPECT_EQ(sheet.previewText(), QStringLiteral("The folder will be served at http://blog.test"));
    // The longest message the sheet has, on a narrow sheet.
    sheet.resize(sheet.minimumWidth(), sheet.height());
    sheet.nameField()->setText(QStringLiteral("-x"));
    Q_EMIT sheet.nameField()->textEdited(QStringLiteral("-x"));
    ASSERT_TRUE(error->isVisible());
    kwtest::spinUntil([&] { return error->height() >= error->heightForWidth(error->width()); });
    EXPECT_GE(error->height(), error->heightForWidth(error->width())) << "the message is cut off";
    EXPECT_LE(error->geometry().bottom(), sheet.height());
    // A name that only ends like the TLD keeps its letters.
    sheet.nameField()->setText(QStringLiteral("latest"));
    EXPECT_EQ(sheet.domainName(), QStringLiteral("latest"));
}

// The sheets' confirming buttons show their kind's picture before the title, and a message shows
// in the warning banner, which is hidden without one.
TEST(DomainListViews, TheSheetsButtonsShowTheirPictureAndAMessageShowsInTheWarningBanner)
{
    const auto none = [](const QString&) { return false; };
    AddSiteSheet site(QStringLiteral("/Users/jane/Sites/shop"), QStringLiteral("test"), none, {});
    AddProxySheet proxy(QStringLiteral("test"), none, {});
    SelectDomainTypeSheet type;
    const struct
    {
        QWidget* sheet;
        const char* button;
    } buttons[] = {{&site, "create"}, {&proxy, "create"}, {&type, "createLink"}, {&type, "createProxy"}};
    for (const auto& row : buttons) {
        auto* button = row.sheet->findChild<QPushButton*>(QLatin1String(row.button));
        ASSERT_TRUE(button) << row.button;
        EXPECT_FALSE(button->icon().isNull()) << row.button;
        EXPECT_EQ(button->iconSize(), QSize(14, 14)) << row.button;
    }
    site.show();
    auto* banner = site.findChild<ErrorView*>();
    ASSERT_TRUE(banner);
    site.nameField()->setText(QStringLiteral("fine"));
    Q_EMIT site.nameField()->textEdited(QStringLiteral("fine"));
    EXPECT_FALSE(banner->isVisible());
    site.nameField()->setText(QStringLiteral("-x"));
    Q_EMIT site.nameField()->textEdited(QStringLiteral("-x"));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(banner->label()->text().isEmpty());
    EXPECT_EQ(banner->label()->objectName(), QStringLiteral("error"));
}

TEST(DomainListViews, APopoverOpenedNearAnEdgeStaysOnTheScreen)
{
    const QRect screen(0, 0, 1366, 736);
    const QSize size(440, 300);
    const struct
    {
        QPoint at;
        QPoint expected;
    } cases[] = {
        {{100, 100}, {100, 100}},        // room to the right and below: at the pointer
        {{1300, 100}, {860, 100}},       // near the right edge: to the left of the pointer
        {{100, 700}, {100, 400}},        // near the bottom: above the pointer
        {{1300, 700}, {860, 400}},       // in the corner
        {{200, 150}, {200, 150}},
    };
    for (const auto& c : cases) {
        const QPoint placed = DomainPopover::placement(c.at, size, screen);
        EXPECT_EQ(placed, c.expected) << c.at.x() << "," << c.at.y();
        EXPECT_TRUE(screen.contains(QRect(placed, size))) << c.at.x() << "," << c.at.y();
    }
    // Taller than the screen: its top stays on it.
    EXPECT_EQ(DomainPopover::placement({500, 600}, QSize(440, 900), screen).y(), 0);

    DomainMachine machine;
    auto site = machine.addSite(QStringLiteral("shop"));
    DomainPopover* popover = DomainPopover::version(VersionPopoverContent::make(machine.container.get(), *site), {}, {}, nullptr);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    popover->showAt(available.bottomRight() - QPoint(5, 5));
    EXPECT_TRUE(available.contains(popover->frameGeometry())) << "half off the screen";
    delete popover;
}

TEST(DomainListViews, MetAndUnmetRequirementsLookDifferent)
{
    DomainMachine machine;
    auto site = machine.addSite(QStringLiteral("shop"));
    site->preferredPhpVersionSource = PhpVersionSource::require;
    site->isolatedVersion = QStringLiteral("8.1");
    QMap<bool, QColor> colours;
    for (bool compatible : {true, false}) {
        site->isCompatibleWithPreferredPhpVersion = compatible;
        const VersionPopoverContent content = VersionPopoverContent::make(machine.container.get(), *site);
        EXPECT_TRUE(NamedResources::colorNames().contains(content.notice.colorName)) << qPrintable(content.notice.colorName);
        std::unique_ptr<DomainPopover> popover(DomainPopover::version(content, {}, {}, nullptr));
        auto* notice = popover->findChild<QLabel*>(QStringLiteral("notice"));
        ASSERT_TRUE(notice);
        colours[compatible] = notice->palette().color(QPalette::WindowText);
        auto* icon = popover->findChild<QLabel*>(QStringLiteral("noticeIcon"));
        ASSERT_TRUE(icon);
        EXPECT_FALSE(icon->pixmap().isNull()) << "the notice shows its symbol";
    }
    EXPECT_NE(colours[true], colours[false]);
    EXPECT_EQ(colours[true], NamedResources::color(QStringLiteral("IconColorGreen")));
    EXPECT_EQ(colours[false], NamedResources::color(QStringLiteral("IconColorRed")));
}

TEST(DomainListViews, TheSidebarShowsAnIconAndACountBadgeOnEveryRow)
{
    DomainMachine machine;
    machine.addSite(QStringLiteral("shop"), true, true);
    machine.addSite(QStringLiteral("blog"), false);
    DomainListVC list(machine.container.get());
    DomainMachine::settle(list);
    QList<DomainListFilter> picked;
    DomainListSidebarView view(list.sidebarModel(), [&](DomainListFilter filter) { picked << filter; });
    view.resize(260, 420);
    view.show();
    const struct
    {
        DomainListFilter filter;
        const char* image;
        int count;
    } rows[] = {
        {DomainListFilter::all, "globe", 2},        {DomainListFilter::favorites, "star", 0},
        {DomainListFilter::http, "lock.open", 1},   {DomainListFilter::https, "lock", 1},
        {DomainListFilter::linked, "IconLinked", 1}, {DomainListFilter::parked, "IconParked", 1},
        {DomainListFilter::proxy, "IconProxy", 0},  {DomainListFilter::global, "globe", 2},
        {DomainListFilter::isolated, "Isolated", 0},
    };
    auto* badge = qobject_cast<SidebarCountBadge*>(view.itemDelegateForColumn(1));
    ASSERT_TRUE(badge) << "the counts are drawn as badges";
    for (const auto& row : rows) {
        QTreeWidgetItem* item = view.itemFor(row.filter);
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->icon(0).isNull()) << row.image;
        EXPECT_EQ(item->data(0, Qt::UserRole + 1).toString(), QString::fromLatin1(row.image));
        EXPECT_EQ(item->text(1), QString::number(row.count)) << row.image;
        EXPECT_EQ(item->data(1, Qt::AccessibleTextRole).toString(),
                  localized(QStringLiteral("domain_list.sidebar.count")).arg(row.count));
    }
    // The badge is a capsule wider than its digits, and selected and other rows differ.
    const QModelIndex index = view.indexFromItem(view.itemFor(DomainListFilter::all), 1);
    QStyleOptionViewItem option;
    option.font = view.font();
    const QFontMetrics metrics(SidebarCountBadge::badgeFont(view.font()));
    EXPECT_GE(badge->sizeHint(option, index).width(), metrics.horizontalAdvance(QStringLiteral("2")) + 12);
    EXPECT_NE(SidebarCountBadge::fill(true, view.palette()), SidebarCountBadge::fill(false, view.palette()));
    EXPECT_NE(SidebarCountBadge::border(true, view.palette()), SidebarCountBadge::border(false, view.palette()));
    // What is drawn where the badge goes is not the bare background.
    QImage shot(view.viewport()->size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    view.viewport()->render(&shot);
    const QRect cell = view.visualRect(view.indexFromItem(view.itemFor(DomainListFilter::https), 1));
    const QColor background = shot.pixelColor(cell.left() + 1, cell.top() + 1);
    bool drawn = false;
    for (int x = cell.left(); x <= cell.right() && !drawn; ++x)
        drawn = shot.pixelColor(x, cell.center().y()) != background;
    EXPECT_TRUE(drawn);

    // The selection is the model's; the title of the selected row is semibold.
    EXPECT_EQ(view.itemFor(DomainListFilter::all)->font(0).weight(), QFont::DemiBold);
    view.pick(DomainListFilter::https);
    EXPECT_TRUE(picked.isEmpty()) << "handed over on the next turn";
    ASSERT_TRUE(kwtest::spinUntil([&] { return !picked.isEmpty(); }));
    EXPECT_EQ(picked, QList<DomainListFilter>{DomainListFilter::https});
    list.setUIBusy();
    view.refresh();
    EXPECT_FALSE(view.isEnabled());
    list.setUINotBusy();
}

TEST(DomainListViews, ContextMenuRowsCarryTheirImages)
{
    DomainMachine machine;
    machine.addSite(QStringLiteral("shop"), true, true);
    machine.addProxy(QStringLiteral("mailpit"), false);
    DomainListVC list(machine.container.get());
    DomainMachine::settle(list);
    const auto iconed = [](QMenu* menu) {
        QStringList names;
        for (QAction* action : menu->actions())
            if (!action->icon().isNull())
                names << action->objectName();
        return names;
    };
    ASSERT_TRUE(list.selectDomain(QStringLiteral("shop")));
    ASSERT_TRUE(list.contextMenu());
    EXPECT_EQ(iconed(list.contextMenu()),
              (QStringList{"openInFinder", "openInTerminal", "openInBrowser", "copyDomain", "toggleFavorite",
                           "toggleSecure", "unlinkSite"}));
    int proxyRow = -1;
    for (int i = 0; i < list.domains().size(); ++i)
        if (list.domains()[i].proxy())
            proxyRow = i;
    ASSERT_GE(proxyRow, 0);
    list.findChild<QTableView*>(QStringLiteral("domainTable"))->selectRow(proxyRow);
    ASSERT_TRUE(list.contextMenu());
    ASSERT_EQ(list.contextMenu()->objectName(), QStringLiteral("proxyMenu"));
    EXPECT_EQ(iconed(list.contextMenu()), (QStringList{"copyDomain", "toggleFavorite", "toggleSecure", "removeProxy"}))
        << "the proxy's first row has no image";
}
