#include "menu/StatusMenuRenderer.h"

#include "core/settings/Localization.h"
#include "homebrew/ServicesManager.h"
#include "menu/ServicesView.h"
#include "menu/StatsView.h"
#include "ui/controls/HeaderView.h"

#include <QKeySequence>
#include <QMenu>
#include <QWidgetAction>

namespace {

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
        return {}; // the tenth version and beyond have no single key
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
    QAction* action = menu->addAction(item.title);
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

void render(QMenu* menu, const QList<StatusMenuItem>& items, const StatusMenuRenderer::Perform& perform,
            bool rich)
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
            render(submenu, item.children, perform, rich);
            break;
        }
        case StatusMenuItem::Kind::servicesGrid:
            if (rich) {
                auto* action = new QWidgetAction(menu);
                action->setObjectName(QStringLiteral("servicesGridItem"));
                action->setDefaultWidget(new ServicesView(&ServicesManager::shared(), 4));
                menu->addAction(action);
            } else {
                ServicesManager& manager = ServicesManager::shared();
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

} // namespace

namespace StatusMenuRenderer {

void renderPlain(QMenu* menu, const StatusMenuModel& model, const Perform& perform)
{
    if (!menu)
        return;
    clear(menu);
    render(menu, model.items, perform, false);
}

void renderRich(QMenu* menu, const StatusMenuModel& model, const Perform& perform)
{
    if (!menu)
        return;
    clear(menu);
    render(menu, model.items, perform, true);
}

} // namespace StatusMenuRenderer
