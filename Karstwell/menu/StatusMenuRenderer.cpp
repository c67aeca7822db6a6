#include "menu/StatusMenuRenderer.h"

#include "core/settings/Localization.h"
#include "homebrew/ServicesManager.h"
#include "menu/ServicesView.h"
#include "menu/StatsView.h"
#include "ui/PayloadMenuItems.h"
#include "ui/controls/HeaderView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QWidgetAction>

#include <algorithm>
#include <optional>

namespace {

// The height the menu's rows take in one column. (Qt lays a menu taller than the screen out in
// columns, so its size hint alone would tell how wide, not how tall, it gets.)
int oneColumnHeight(QMenu* menu)
{
    int rows = 0;
    for (QAction* action : menu->actions())
        if (action->isVisible())
            rows += menu->actionGeometry(action).height();
    QStyle* style = menu->style();
    const int frame = style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu);
    const int margin = style->pixelMetric(QStyle::PM_MenuVMargin, nullptr, menu);
    const QMargins contents = menu->contentsMargins();
    return rows + 2 * (frame + margin) + contents.top() + contents.bottom();
}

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
        // A preset's row is the kit's preset item: it carries the preset and its rich description.
        action = PresetMenuItem::forPreset(*item.preset, menu, item.richTitle);
        action->setText(item.title);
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

void render(QMenu* menu, const QList<StatusMenuItem>& items, Container* container,
            const StatusMenuRenderer::Perform& perform, bool rich)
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
                auto* action = new QWidgetAction(menu);
                auto* header = new HeaderView(item.title);
                header->setMinimumHeight(24);
                if (item.minimumWidth > 0)
                    header->setMinimumWidth(item.minimumWidth);
                action->setDefaultWidget(header);
                action->setEnabled(false);
                menu->addAction(action);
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
                auto* action = new QWidgetAction(menu);
                action->setObjectName(QStringLiteral("servicesGridItem"));
                action->setDefaultWidget(new ServicesView(&ServicesManager::of(container), 4));
                menu->addAction(action);
            } else {
                ServicesManager& manager = ServicesManager::of(container);
                menu->addAction(servicesLine(manager))->setEnabled(false);
                menu->addAction(manager.statusMessage())->setEnabled(false);
            }
            break;
        case StatusMenuItem::Kind::limits:
            if (rich) {
                auto* action = new QWidgetAction(menu);
                action->setObjectName(QStringLiteral("limitsItem"));
                auto* view = new StatsView(item.memoryLimit, item.postMaxSize, item.uploadMaxSize);
                view->setMinimumHeight(55);
                action->setDefaultWidget(view);
                menu->addAction(action);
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

void renderFitting(QMenu* menu, const StatusMenuModel& model, Container* container,
                   const StatusMenuRenderer::Perform& perform, bool rich, int maxHeight)
{
    if (!menu)
        return;
    const int most = StatusMenuRenderer::foldableSections(model.items);
    for (int folds = 0;; ++folds) {
        clear(menu);
        render(menu, folds == 0 ? model.items : StatusMenuRenderer::folded(model.items, folds), container, perform,
               rich);
        if (maxHeight <= 0 || folds >= most || oneColumnHeight(menu) <= maxHeight)
            return;
    }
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
