#include "menu/StatusMenuRenderer.h"

#include "core/settings/Localization.h"
#include "homebrew/ServicesManager.h"
#include "menu/ServicesView.h"
#include "menu/StatsView.h"
#include "ui/PayloadMenuItems.h"
#include "ui/controls/HeaderView.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QWidgetAction>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace {

// A section that may fold: rows [first, end) below the header at `header` (-1: the version list).
struct Section
{
    qsizetype header = -1;
    qsizetype first = 0;
    qsizetype end = 0;
    qsizetype rows() const { return end - first; }
};

// The foldable sections in the order they fold.
QList<Section> foldOrder(const QList<StatusMenuItem>& items)
{
    QList<Section> headed;
    std::optional<Section> versions;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const StatusMenuItem& item = items[i];
        // The menu's first row names the linked PHP: it stays where it is.
        if (item.kind == StatusMenuItem::Kind::header && i > 0) {
            qsizetype end = i + 1;
            while (end < items.size() && items[end].kind == StatusMenuItem::Kind::text)
                ++end;
            if (end > i + 1)
                headed.append(Section{i, i + 1, end});
        } else if (item.kind == StatusMenuItem::Kind::text && !item.version.isEmpty() && !versions) {
            qsizetype end = i + 1;
            while (end < items.size() && items[end].kind == StatusMenuItem::Kind::text &&
                   !items[end].version.isEmpty())
                ++end;
            if (end > i + 1)
                versions = Section{-1, i, end};
        }
    }
    // The longest first; of two as long, the lower one in the menu (the less used).
    std::stable_sort(headed.begin(), headed.end(), [](const Section& a, const Section& b) {
        return a.rows() != b.rows() ? a.rows() > b.rows() : a.first > b.first;
    });
    if (versions)
        headed.append(*versions);
    return headed;
}

// Menus left from the previous rendering go with it.
void clear(QMenu* menu)
{
    for (QObject* child : menu->children())
        if (qobject_cast<QMenu*>(child) || qobject_cast<QWidget*>(child))
            child->deleteLater();
    menu->clear();
}

QKeySequence shortcut(const StatusMenuItem& item)
{
    if (item.key.size() != 1)
        return {}; // no single key (the eleventh version and beyond)
    Qt::KeyboardModifiers modifiers;
    switch (item.modifiers) {
    case MenuModifiers::command:
        modifiers = Qt::ControlModifier;
        break;
    case MenuModifiers::none:
        break;
    case MenuModifiers::option:
        modifiers = Qt::AltModifier;
        break;
    case MenuModifiers::shift:
        modifiers = Qt::ShiftModifier;
        break;
    case MenuModifiers::shiftCommand:
        modifiers = Qt::ShiftModifier | Qt::ControlModifier;
        break;
    }
    const QKeySequence key(item.key.toUpper());
    return key.isEmpty() ? QKeySequence() : QKeySequence(QKeyCombination(modifiers, key[0].key()));
}

QAction* textRow(QMenu* menu, const StatusMenuItem& item, const StatusMenuRenderer::Perform& perform)
{
    QAction* action = nullptr;
    if (item.action == MenuAction::togglePreset && item.preset) {
        // A preset's row is the kit's preset item: it carries the preset and its rich description,
        // under the title the model made.
        action = PresetMenuItem::forPreset(*item.preset, menu, item.richTitle, item.title);
        menu->addAction(action);
    } else {
        action = menu->addAction(item.title);
    }
    if (item.action)
        action->setObjectName(menuActionName(*item.action) +
                              (item.version.isEmpty() ? QString() : QLatin1Char(':') + item.version) +
                              (item.xdebugMode.isEmpty() ? QString() : QLatin1Char(':') + item.xdebugMode));
    action->setEnabled(item.enabled());
    const bool activeVersion = item.image == QStringLiteral("checkmark.square.fill");
    if (item.checkable || activeVersion) {
        action->setCheckable(true);
        action->setChecked(item.checked || activeVersion);
    }
    if (!item.toolTip.isEmpty())
        action->setToolTip(item.toolTip);
    action->setShortcut(shortcut(item));
    action->setShortcutVisibleInContextMenu(true);
    if (item.action)
        QObject::connect(action, &QAction::triggered, action, [perform, item] { perform(item); });
    return action;
}

QString servicesLine(ServicesManager& manager)
{
    QStringList cells;
    for (const Service& service : manager.services()) {
        const char* mark = service.status == Service::Status::active     ? "✓"
                           : service.status == Service::Status::inactive ? "✕"
                           : service.status == Service::Status::error    ? "E"
                                                                         : "?";
        cells << service.name() + QLatin1Char(' ') + QString::fromUtf8(mark);
    }
    return cells.join(QStringLiteral("   "));
}

// The rich menu's services grid and limits, made before the menu so that their heights are known
// when the folds are chosen; the rendering then shows these very widgets.
struct Premade
{
    QWidget* services = nullptr;
    QWidget* limits = nullptr;
};

HeaderView* makeHeader(const StatusMenuItem& item)
{
    auto* header = new HeaderView(item.title);
    header->setMinimumHeight(24);
    if (item.minimumWidth > 0)
        header->setMinimumWidth(item.minimumWidth);
    return header;
}

QWidget* makeServices(Container* container)
{
    return new ServicesView(&ServicesManager::of(container), 4);
}

QWidget* makeLimits(const StatusMenuItem& item)
{
    auto* view = new StatsView(item.memoryLimit, item.postMaxSize, item.uploadMaxSize);
    view->setMinimumHeight(55);
    return view;
}

QWidgetAction* widgetRow(QMenu* menu, QWidget* widget, const QString& name = QString())
{
    auto* action = new QWidgetAction(menu);
    if (!name.isEmpty())
        action->setObjectName(name);
    action->setDefaultWidget(widget);
    menu->addAction(action);
    return action;
}

void render(QMenu* menu, const QList<StatusMenuItem>& items, Container* container,
            const StatusMenuRenderer::Perform& perform, bool rich, Premade* premade = nullptr)
{
    for (const StatusMenuItem& item : items) {
        switch (item.kind) {
        case StatusMenuItem::Kind::separator:
            menu->addSeparator();
            break;
        case StatusMenuItem::Kind::text:
            textRow(menu, item, perform);
            break;
        case StatusMenuItem::Kind::header:
            if (rich) {
                widgetRow(menu, makeHeader(item))->setEnabled(false);
            } else {
                QAction* action = menu->addAction(item.title);
                QFont bold = action->font();
                bold.setBold(true);
                action->setFont(bold);
                action->setEnabled(false);
            }
            break;
        case StatusMenuItem::Kind::submenu: {
            QMenu* submenu = menu->addMenu(item.title);
            render(submenu, item.children, container, perform, rich);
            break;
        }
        case StatusMenuItem::Kind::servicesGrid:
            if (rich) {
                QWidget* view = premade ? std::exchange(premade->services, nullptr) : nullptr;
                widgetRow(menu, view ? view : makeServices(container), QStringLiteral("servicesGridItem"));
            } else {
                ServicesManager& manager = ServicesManager::of(container);
                QAction* line = menu->addAction(servicesLine(manager));
                line->setObjectName(QStringLiteral("servicesLine"));
                line->setEnabled(false);
                QAction* status = menu->addAction(manager.statusMessage());
                status->setObjectName(QStringLiteral("servicesStatus"));
                status->setEnabled(false);
            }
            break;
        case StatusMenuItem::Kind::limits:
            if (rich) {
                QWidget* view = premade ? std::exchange(premade->limits, nullptr) : nullptr;
                widgetRow(menu, view ? view : makeLimits(item), QStringLiteral("limitsItem"));
            } else if (StatsView::isLimitsError(item.memoryLimit, item.postMaxSize, item.uploadMaxSize)) {
                menu->addAction(QStringLiteral("⚠️ ") +
                                localized(QStringLiteral("warnings.limits_error.title")))
                    ->setEnabled(false);
            } else {
                menu->addAction(localized(QStringLiteral("mi_memory_limit")) + QLatin1Char(' ') +
                                item.memoryLimit + QStringLiteral(" · ") +
                                localized(QStringLiteral("mi_post_max_size")) + QLatin1Char(' ') +
                                item.postMaxSize + QStringLiteral(" · ") +
                                localized(QStringLiteral("mi_upload_max_filesize")) + QLatin1Char(' ') +
                                item.uploadMaxSize)
                    ->setEnabled(false);
            }
            break;
        }
    }
}

// The height QMenu gives a widget row (as it lays its rows out).
int widgetHeight(QWidget* widget)
{
    return widget->sizeHint()
        .expandedTo(widget->minimumSize())
        .expandedTo(widget->minimumSizeHint())
        .boundedTo(widget->maximumSize())
        .height();
}

// The heights the menu gives its rows, measured once per look of a menu (its style, font and
// style sheet) on a menu of its own that is never shown; a header's height once per title.
class RowHeights
{
public:
    explicit RowHeights(QMenu* like) : m_probe(std::make_unique<QMenu>())
    {
        QMenu& probe = *m_probe;
        if (like->style() != QApplication::style())
            probe.setStyle(like->style());
        probe.setFont(like->font());
        if (!like->styleSheet().isEmpty())
            probe.setStyleSheet(like->styleSheet());
        const QString sample = QStringLiteral("Xg");
        QAction* plain = probe.addAction(sample);
        QAction* checkable = probe.addAction(sample);
        checkable->setCheckable(true);
        checkable->setChecked(true);
        QAction* bold = probe.addAction(sample);
        QFont boldFont = bold->font();
        boldFont.setBold(true);
        bold->setFont(boldFont);
        QAction* submenu = probe.addMenu(sample)->menuAction();
        QAction* separator = probe.addSeparator();
        probe.addAction(sample); // a separator between rows keeps its height
        probe.ensurePolished();
        text = probe.actionGeometry(plain).height();
        checked = probe.actionGeometry(checkable).height();
        strong = probe.actionGeometry(bold).height();
        folder = probe.actionGeometry(submenu).height();
        line = probe.actionGeometry(separator).height();
    }

    static RowHeights& of(QMenu* menu)
    {
        static std::map<QString, std::unique_ptr<RowHeights>> measured;
        const QString key = QString::number(quintptr(menu->style()), 16) + QLatin1Char('|') + menu->font().key() +
                            QLatin1Char('|') + menu->styleSheet();
        std::unique_ptr<RowHeights>& heights = measured[key];
        if (!heights)
            heights = std::make_unique<RowHeights>(menu);
        return *heights;
    }

    // A rich header's height, measured on a header made as the rendering makes it.
    int header(const StatusMenuItem& item)
    {
        const QString key = item.title + QLatin1Char('|') + QString::number(item.minimumWidth);
        const auto found = m_headers.constFind(key);
        if (found != m_headers.cend())
            return *found;
        HeaderView* header = makeHeader(item);
        const int height = measureIn(m_probe.get(), header);
        delete header;
        return *m_headers.insert(key, height);
    }

    // A widget's height as a row of the menu: measured as the menu's child, polished as it will be.
    static int measureIn(QMenu* menu, QWidget* widget)
    {
        widget->setParent(menu);
        widget->ensurePolished();
        return widgetHeight(widget);
    }

    int text = 0;    // an ordinary row
    int checked = 0; // a row with a check mark
    int strong = 0;  // a bold row (the plain menu's headers)
    int folder = 0;  // a row that opens a submenu
    int line = 0;    // a separator

private:
    std::unique_ptr<QMenu> m_probe;
    QHash<QString, int> m_headers;
};

// How tall the items make the menu in one column, counted as QMenu lays them out: a separator
// that leads, trails or follows another takes no room.
int menuHeight(QMenu* menu, const QList<int>& rowHeights, const QList<bool>& separators)
{
    QStyle* style = menu->style();
    const int frame = style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu);
    const int margin = style->pixelMetric(QStyle::PM_MenuVMargin, nullptr, menu);
    const QMargins contents = menu->contentsMargins();
    qsizetype last = rowHeights.size() - 1;
    while (last >= 0 && separators[last])
        --last;
    int height = 0;
    bool afterSeparator = true;
    for (qsizetype i = 0; i <= last; ++i) {
        if (separators[i] && afterSeparator)
            continue;
        afterSeparator = separators[i];
        height += rowHeights[i];
    }
    return height + 2 * (frame + margin) + contents.top() + contents.bottom();
}

// The fewest folds (in `folded`'s order) with which the items fit in `maxHeight` in one column;
// every fold when even that does not fit.
int foldsToFit(QMenu* menu, const QList<StatusMenuItem>& items, Container* container, bool rich, int maxHeight,
               Premade* premade)
{
    // Nothing could fold (the menu before the start has its first state): nothing to measure.
    const QList<Section> order = foldOrder(items);
    if (order.isEmpty())
        return 0;
    RowHeights& heights = RowHeights::of(menu);
    QList<int> rows;
    QList<bool> separators;
    rows.reserve(items.size());
    separators.reserve(items.size());
    for (const StatusMenuItem& item : items) {
        int height = heights.text;
        switch (item.kind) {
        case StatusMenuItem::Kind::separator:
            height = heights.line;
            break;
        case StatusMenuItem::Kind::text:
            height = item.checkable || item.image == QStringLiteral("checkmark.square.fill") ? heights.checked
                                                                                               : heights.text;
            break;
        case StatusMenuItem::Kind::header:
            height = rich ? heights.header(item) : heights.strong;
            break;
        case StatusMenuItem::Kind::submenu:
            height = heights.folder;
            break;
        case StatusMenuItem::Kind::servicesGrid:
            if (rich) {
                if (!premade->services)
                    premade->services = makeServices(container);
                height = RowHeights::measureIn(menu, premade->services);
            } else {
                height = 2 * heights.text;
            }
            break;
        case StatusMenuItem::Kind::limits:
            if (rich) {
                if (!premade->limits)
                    premade->limits = makeLimits(item);
                height = RowHeights::measureIn(menu, premade->limits);
            }
            break;
        }
        rows.append(height);
        separators.append(item.kind == StatusMenuItem::Kind::separator);
    }
    if (menuHeight(menu, rows, separators) <= maxHeight)
        return 0;
    // Each fold puts a section's header and rows into one row that opens them.
    for (qsizetype fold = 0; fold < order.size(); ++fold) {
        const Section& section = order[fold];
        const qsizetype from = section.header >= 0 ? section.header : section.first;
        rows[from] = heights.folder;
        separators[from] = false;
        for (qsizetype i = from + 1; i < section.end; ++i) {
            rows[i] = 0;
            separators[i] = false;
        }
        if (menuHeight(menu, rows, separators) <= maxHeight)
            return int(fold + 1);
    }
    return int(order.size());
}

void renderFitting(QMenu* menu, const StatusMenuModel& model, Container* container,
                   const StatusMenuRenderer::Perform& perform, bool rich, int maxHeight)
{
    if (!menu)
        return;
    clear(menu);
    Premade premade;
    const int folds = maxHeight > 0 ? foldsToFit(menu, model.items, container, rich, maxHeight, &premade) : 0;
    render(menu, folds == 0 ? model.items : StatusMenuRenderer::folded(model.items, folds), container, perform, rich,
           &premade);
    // Made for the heights but not shown (a model without that row cannot get here; kept tidy).
    delete premade.services;
    delete premade.limits;
}

} // namespace

namespace StatusMenuRenderer {

int availableHeight()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() : 0;
}

void renderPlain(QMenu* menu, const StatusMenuModel& model, Container* container, const Perform& perform,
                 int maxHeight)
{
    renderFitting(menu, model, container, perform, false, maxHeight);
}

void renderRich(QMenu* menu, const StatusMenuModel& model, Container* container, const Perform& perform,
                int maxHeight)
{
    renderFitting(menu, model, container, perform, true, maxHeight);
}

int foldsToFit(QMenu* menu, const StatusMenuModel& model, Container* container, bool rich, int maxHeight)
{
    Premade premade;
    const int folds = ::foldsToFit(menu, model.items, container, rich, maxHeight, &premade);
    delete premade.services;
    delete premade.limits;
    return folds;
}

void refreshServicesRows(QMenu* menu, ServicesManager& manager)
{
    if (QAction* line = menu->findChild<QAction*>(QStringLiteral("servicesLine"), Qt::FindDirectChildrenOnly))
        line->setText(servicesLine(manager));
    if (QAction* status = menu->findChild<QAction*>(QStringLiteral("servicesStatus"), Qt::FindDirectChildrenOnly))
        status->setText(manager.statusMessage());
}

int foldableSections(const QList<StatusMenuItem>& items)
{
    return static_cast<int>(foldOrder(items).size());
}

QList<StatusMenuItem> folded(const QList<StatusMenuItem>& items, int folds)
{
    QList<Section> chosen = foldOrder(items).mid(0, std::max(folds, 0));
    // From the bottom up, so that the places of the sections above stay where they were.
    std::sort(chosen.begin(), chosen.end(), [](const Section& a, const Section& b) { return a.first > b.first; });
    QList<StatusMenuItem> out = items;
    for (const Section& section : chosen) {
        const QString title = section.header >= 0 ? items[section.header].title
                                                  : localized(QStringLiteral("mi_php_switch"));
        StatusMenuItem submenu = StatusMenuItem::submenu(title, items.mid(section.first, section.rows()));
        const qsizetype from = section.header >= 0 ? section.header : section.first;
        out.remove(from, section.end - from);
        out.insert(from, submenu);
    }
    return out;
}

} // namespace StatusMenuRenderer
