/*
 * Builds the settings window around tabs that resize it to the current page, and rebuilds it when
 * the language changes. A language request goes from reopenWindowsAfterLanguageChange to
 * rebuildNow, which polls until nothing is busy, records the open restorable windows, closes
 * windows, and in a later event loop turn shows the settings again and restores the others. The
 * restorables list ties recording and restoring together by window name. The request and the
 * rebuild share a pending flag, so repeated requests end in one rebuild.
 */
#include "onboarding/settings/PreferencesWindowController.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/settings/Localization.h"
#include "onboarding/settings/SettingsTabs.h"
#include "onboarding/welcome/WelcomeTourWindowController.h"
#include "onboarding/wizard/OnboardingStepRunner.h"
#include "php/installations/PhpEnvironments.h"
#include "ui/CommandHistoryWindow.h"
#include "ui/OpenWindows.h"
#include "ui/WindowCoordinator.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// True from the first language request until rebuildNow gets past its busy check; it stays true
// through the waiting.
bool& changePending()
{
    static bool pending = false;
    return pending;
}

// Maps the icon names of settingsTabs to the style's standard icons. A name without a case, such
// as "bell.badge", gets the information icon.
QIcon tabIcon(const QString& name)
{
    QStyle* style = QApplication::style();
    if (name == QLatin1String("gearshape"))
        return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    if (name == QLatin1String("paintbrush"))
        return style->standardIcon(QStyle::SP_DesktopIcon);
    if (name == QLatin1String("eye"))
        return style->standardIcon(QStyle::SP_FileDialogContentsView);
    return style->standardIcon(QStyle::SP_MessageBoxInformation);
}
} // namespace

// Returns the stored predicate by reference, so a caller can replace it, and has to call the
// result to get the answer: isBusy()(). A missing container or missing PHP environments count as
// not busy.
std::function<bool()>& PreferencesWindowController::isBusy()
{
    static std::function<bool()> busy = [] {
        Container* container = ProgramState::shared().container.get();
        const bool phpBusy = container && container->phpEnvs && container->phpEnvs->isBusy();
        return phpBusy || OnboardingStepRunner::privilegedStepInFlight() ||
               OpenWindows::shared().names().contains(QStringLiteral("OnboardingWizard"));
    };
    return busy;
}

// The list is created with two windows on first use and handed out by reference, so later
// additions are seen by snapshots and restores alike.
QList<PreferencesWindowController::Restorable>& PreferencesWindowController::restorables()
{
    static QList<Restorable> list{
        {QStringLiteral("WelcomeTour"), [] { WelcomeTourWindowController::show(); },
         [] { return WindowCoordinator::shared().window<WelcomeTourWindowController>(); }},
        {QStringLiteral("CommandHistory"), [] { CommandHistoryWindowController::show(); },
         [] { return WindowCoordinator::shared().window<CommandHistoryWindowController>(); }},
    };
    return list;
}

void PreferencesWindowController::addRestorable(Restorable restorable)
{
    QList<Restorable>& list = restorables();
    for (Restorable& existing : list)
        if (existing.name == restorable.name) {
            // Replacing in place keeps the entry's position, and with it the order, and keeps
            // names unique, which the lookups by name rely on.
            existing = std::move(restorable);
            return;
        }
    list.append(std::move(restorable));
}

// The labels are translated on each call, so a rebuilt window gets its tab texts in the language
// then in force.
QList<PreferencesWindowController::SettingsTab> PreferencesWindowController::settingsTabs()
{
    return {
        {SettingsTabs::general, localized(QStringLiteral("prefs.tabs.general")), QStringLiteral("gearshape")},
        {SettingsTabs::appearance, localized(QStringLiteral("prefs.tabs.appearance")),
         QStringLiteral("paintbrush")},
        {SettingsTabs::menuStructure, localized(QStringLiteral("prefs.tabs.visibility")),
         QStringLiteral("eye")},
        {SettingsTabs::notifications, localized(QStringLiteral("prefs.tabs.notifications")),
         QStringLiteral("bell.badge")}};
}

namespace {

// Tabs as big as the page shown, not as the largest page: the window follows the tab the user
// picks, as a settings window does.
class CurrentPageTabs : public QTabWidget
{
public:
    using QTabWidget::QTabWidget;
    QSize sizeHint() const override { return fitting(false); }
    QSize minimumSizeHint() const override { return fitting(true); }
    // Without a page the base class answers. Otherwise the page's own height for the width is used
    // if it has one, else its size hint, plus the tab bar.
    int heightForWidth(int width) const override
    {
        const QWidget* page = currentWidget();
        if (!page)
            return QTabWidget::heightForWidth(width);
        const int content = page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height();
        return content + barHeight();
    }

private:
    // Tests isHidden and not isVisible: before the window is first shown nothing is visible yet,
    // but the bar must already count in the size.
    int barHeight() const { return tabBar()->isHidden() ? 0 : tabBar()->sizeHint().height(); }
    QSize fitting(bool minimum) const
    {
        const QWidget* page = currentWidget();
        const QSize content = page ? (minimum ? page->minimumSizeHint() : page->sizeHint()) : QSize(0, 0);
        const int barWidth = tabBar()->isHidden() ? 0 : tabBar()->sizeHint().width();
        // The bar sits above the page, so heights add up while the wider of the two sets the
        // width: a 500x300 page under a 420x30 bar gives 500x330.
        return QSize(qMax(content.width(), barWidth), content.height() + barHeight());
    }
};

// The window's size for its current tab; the menu bar, when it has one, is inside its layout.
void fitToCurrentTab(QWidget* window, QTabWidget* tabs)
{
    // The cached size hints still describe the previous tab. They are dropped and the layout is
    // run again before the window's hint is read; otherwise the window would keep the old page's
    // size.
    tabs->updateGeometry();
    if (QLayout* layout = window->layout()) {
        layout->invalidate();
        layout->activate();
    }
    // A fixed size keeps the user from resizing the window, while each tab change can still set a
    // new one.
    window->setFixedSize(window->sizeHint());
}

} // namespace

// Builds a new window on each call without looking for an existing one; show() makes that check
// first.
PreferencesWindowController* PreferencesWindowController::create()
{
    auto* controller = new PreferencesWindowController;
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                            Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
    window->setObjectName(QStringLiteral("PreferencesWindow"));
    window->setWindowTitle(localized(QStringLiteral("prefs.title")) + QStringLiteral(" — ") +
                           localized(QStringLiteral("prefs.subtitle")));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    controller->m_tabs = new CurrentPageTabs(window);
    controller->m_tabs->setObjectName(QStringLiteral("PreferencesTabs"));
    controller->m_tabs->setDocumentMode(true);
    for (const SettingsTab& tab : settingsTabs()) {
        const int index = controller->m_tabs->addTab(tab.content(), tabIcon(tab.icon), tab.label);
        controller->m_tabs->widget(index)->setAccessibleName(tab.label + QStringLiteral(" Icon"));
    }
    layout->addWidget(controller->m_tabs);
    QTabWidget* tabs = controller->m_tabs;
    // Connected only after the tabs are added, because adding the first tab already emits
    // currentChanged. The first fit is therefore made by hand on the next line.
    QObject::connect(tabs, &QTabWidget::currentChanged, window, [window, tabs] { fitToCurrentTab(window, tabs); });
    fitToCurrentTab(window, tabs);
    controller->setWindow(window);
    // Registration is what lets show() find this controller again through the coordinator.
    WindowCoordinator::shared().setController(controller);
    return controller;
}

void PreferencesWindowController::show()
{
    WindowCoordinator& coordinator = WindowCoordinator::shared();
    // A window that is already open is only raised and stays where the user put it; only a newly
    // created one is moved to the top right.
    if (coordinator.controller<PreferencesWindowController>()) {
        coordinator.bringToFront<PreferencesWindowController>();
        return;
    }
    create();
    if (auto* controller = coordinator.bringToFront<PreferencesWindowController>())
        controller->moveToTopRightOfMainScreen();
}

std::optional<PreferencesWindowController::WindowSnapshot>
PreferencesWindowController::WindowSnapshot::make(const QString& name)
{
    for (const Restorable& restorable : restorables()) {
        if (restorable.name != name)
            continue;
        WindowSnapshot snapshot{name, std::nullopt};
        // The frame stays empty when the entry has no lookup function or the window is not found;
        // such a window is still reopened, at its default place.
        if (QWidget* window = restorable.window ? restorable.window() : nullptr)
            snapshot.frame = window->geometry();
        return snapshot;
    }
    return std::nullopt;
}

QList<PreferencesWindowController::WindowSnapshot> PreferencesWindowController::snapshotOpenWindows()
{
    QList<WindowSnapshot> snapshots;
    // Open windows whose name has no restorable entry are dropped here, so they are closed by a
    // rebuild but not reopened from the list.
    for (const QString& name : OpenWindows::shared().names())
        if (auto snapshot = WindowSnapshot::make(name))
            snapshots.append(*snapshot);
    return snapshots;
}

void PreferencesWindowController::restoreWindows(const QList<WindowSnapshot>& snapshots)
{
    for (const WindowSnapshot& snapshot : snapshots) {
        for (const Restorable& restorable : restorables()) {
            if (restorable.name != snapshot.name)
                continue;
            // Reopening comes first, since the lookup below can only find a window that exists.
            // The saved frame is then applied over whatever place the window chose. geometry() and
            // setGeometry() both leave out the window decorations, so the position does not drift.
            restorable.reopen();
            if (QWidget* window = restorable.window ? restorable.window() : nullptr; window && snapshot.frame)
                window->setGeometry(*snapshot.frame);
        }
    }
}

void PreferencesWindowController::reopenWindowsAfterLanguageChange()
{
    // A request made while one is pending adds nothing: the waiting rebuild reads the language
    // when it runs.
    if (changePending())
        return;
    changePending() = true;
    // Queued: the pop-up that asked for it lives in the window that is rebuilt.
    QTimer::singleShot(0, qApp, [] { rebuildNow(); });
}

void PreferencesWindowController::rebuildNow()
{
    if (isBusy()()) {
        // A rebuilt window would cut off a running operation or the wizard: wait for them.
        Log::info(QStringLiteral("The language change waits until the running operation has finished."));
        // The flag stays set during the wait, so only one chain of timers runs. An operation that
        // ends after 1.2 seconds is noticed at the check at about 1.5 seconds.
        QTimer::singleShot(500, qApp, [] { rebuildNow(); });
        return;
    }
    // Cleared before the windows close, so a language change made from here on queues its own
    // rebuild.
    changePending() = false;
    // Taken before anything closes, because the names come from the windows open now.
    const QList<WindowSnapshot> snapshots = snapshotOpenWindows();
    SettingsActions::iconAndMenu();
    WindowCoordinator& coordinator = WindowCoordinator::shared();
    coordinator.closeAll({typeid(PreferencesWindowController)});
    coordinator.close<PreferencesWindowController>();
    // The old controllers go once the event loop is back; the new windows are built after that.
    QTimer::singleShot(0, qApp, [snapshots] {
        show();
        restoreWindows(snapshots);
    });
}
