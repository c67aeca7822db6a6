/*
 * Builds the version manager window and draws its rows from the model. The view keeps no list of
 * its own: changes to the formulae or the busy status lead to rebuild(), which draws at once and
 * then has the linked version read, and a changed answer leads to render() alone. Buttons start
 * the model's coroutines detached, and their results come back through the same signals. create()
 * connects the parts in a fixed order: model, presenters, view, registration, and the initial load
 * last.
 */
#include "windows/versions/PhpVersionManagerWindowController.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/process/Detached.h"
#include "core/settings/Constants.h"
#include "core/settings/Localization.h"
#include "homebrew/Brew.h"
#include "platform/Browser.h"
#include "ui/NamedResources.h"
#include "ui/controls/BlockingOverlayView.h"
#include "ui/controls/HelpButton.h"
#include "ui/controls/DestructiveButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The colour is pasted into the style sheet, so it can be any text a style sheet accepts, such as
// "gray". Wrapping is on by default; the row's status line turns it off again.
QLabel* small(const QString& text, const QString& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(colour));
    label->setWordWrap(true);
    return label;
}

} // namespace

// Lays out the header, the update banner, the refresh row and the overlaid list from top to
// bottom. The banner and the refresh row share one place in the window, since render() shows
// exactly one of them.
PhpVersionManagerView::PhpVersionManagerView(PhpVersionManagerModel* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("PhpVersionManagerView"));
    setMinimumSize(600, 600);
    auto* column = new QVBoxLayout(this);
    QWidget* header =
        windows::makeHeader(QStringLiteral("php"), Qt::white, localized(QStringLiteral("varozu.description")),
                            localized(QStringLiteral("varozu.disclaimer")), false, true, this);
    // The label is looked up by its object name; if the header has none, it simply keeps its
    // normal look.
    if (auto* symbol = header->findChild<QLabel*>(QStringLiteral("headerSymbol"))) {
        symbol->setFixedSize(56, 34);
        symbol->setStyleSheet(QStringLiteral("color: white; background: #777bb4; border-radius: 17px; "
                                             "font-size: 20px; font-weight: bold; font-style: italic;"));
    }
    column->addWidget(header);
    // The button handlers hold this guard instead of the plain pointer, so a click that arrives
    // after the model has been destroyed does nothing.
    QPointer<PhpVersionManagerModel> guard(model);

    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("updateBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    // The selector names the banner itself, so the background and rounded corners are not
    // inherited by the label and button inside it.
    m_banner->setStyleSheet(
        QStringLiteral("#updateBanner { background: %1; border-radius: 5px; }")
            .arg(
                NamedResources::color(QStringLiteral("StatusColorYellowTranslucent")).name(QColor::HexArgb)));
    auto* bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(10, 10, 10, 10);
    bannerLayout->addWidget(
        small(localized(QStringLiteral("varozu.has_updates.description")), QStringLiteral("black"), m_banner),
        1);
    m_upgradeButton = new QPushButton(
        QStringLiteral("⬆ ") + localized(QStringLiteral("varozu.has_updates.button")), m_banner);
    m_upgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    m_upgradeButton->setFocusPolicy(Qt::NoFocus);
    bannerLayout->addWidget(m_upgradeButton);
    column->addWidget(m_banner);
    // The list of upgrades is asked for at the moment of the click, so it matches the current
    // formulae and not those known when the banner was last drawn.
    connect(m_upgradeButton, &QPushButton::clicked, this, [guard] {
        if (guard)
            detach(guard->upgradeAll(guard->upgradable()), "Upgrading PHP");
    });

    m_refreshRow = new QWidget(this);
    auto* refreshLayout = new QHBoxLayout(m_refreshRow);
    refreshLayout->setContentsMargins(10, 10, 10, 10);
    m_refreshButton = new QPushButton(QStringLiteral("↻"), m_refreshRow);
    m_refreshButton->setObjectName(QStringLiteral("RefreshButton"));
    m_refreshButton->setAccessibleName(QStringLiteral("RefreshButton"));
    m_refreshButton->setFocusPolicy(Qt::NoFocus);
    refreshLayout->addWidget(m_refreshButton);
    refreshLayout->addWidget(small(localized(QStringLiteral("varozu.refresh.button.description")),
                                   QStringLiteral("gray"), m_refreshRow),
                             1);
    column->addWidget(m_refreshRow);
    connect(m_refreshButton, &QPushButton::clicked, this, [guard] {
        if (guard)
            detach(guard->reload(), "Reloading the PHP versions");
    });

    const windows::OverlaidList list = windows::makeOverlaidList(QStringLiteral("versionList"), this);
    m_overlay = list.overlay;
    m_list = list.rows;
    // The stretch gives the list all the height the header and the row above it leave over.
    column->addWidget(m_overlay, 1);

    // These two signals go to rebuild(), since a new list or the end of an operation may mean that
    // another PHP is linked.
    connect(model->formulae.get(), &BrewFormulaeObservable::phpVersionsChanged, this,
            &PhpVersionManagerView::rebuild);
    connect(&model->status, &BusyStatus::changed, this, &PhpVersionManagerView::rebuild);
    // Goes to render() and not rebuild(): this signal is itself the result of a read, and
    // rebuild() would run php-config once more for an answer that has just arrived.
    connect(model, &PhpVersionManagerModel::linkedVersionChanged, this, &PhpVersionManagerView::render);
    rebuild();
}

QList<QWidget*> PhpVersionManagerView::rows() const
{
    return windows::widgetsOf(m_list);
}

// Builds one row: status icon, name, status text and the buttons that fit the formula's state. The
// handlers copy the formula, because the list it comes from can be replaced while the row is still
// on screen.
QWidget* PhpVersionManagerView::makeRow(const BrewPhpFormula& formula, int position)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("formula:") + formula.name);
    row->setAttribute(Qt::WA_StyledBackground);
    // Positions count from 0, so the second, fourth and later even rows are tinted. The property
    // below records the same choice where it can be read without parsing the style.
    if (position % 2 == 1)
        row->setStyleSheet(
            QStringLiteral("QWidget#%1 { background: rgba(128, 128, 128, 20); }")
                .arg(QString(row->objectName())
                         .replace(QRegularExpression(QStringLiteral("([:@.])")), QStringLiteral("\\\\1"))));
    row->setProperty("tinted", position % 2 == 1);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(7);

    QString symbol = QStringLiteral("⬚");
    QString colour = QStringLiteral("rgba(128,128,128,77)");
    // The upgrade is tested first because a formula with an update normally has an installed
    // version too and would otherwise get the check mark.
    if (formula.upgradeVersion) {
        symbol = QStringLiteral("⬆");
        colour = NamedResources::color(QStringLiteral("StatusColorBlue")).name();
    } else if (formula.installedVersion) {
        symbol = QStringLiteral("✔");
        colour = NamedResources::color(QStringLiteral("StatusColorGreen")).name();
    }
    auto* icon = new QLabel(symbol, row);
    icon->setObjectName(QStringLiteral("statusIcon"));
    icon->setFixedWidth(26);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    layout->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    auto* name = new QLabel(formula.displayName, row);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    nameLine->addWidget(name);
    if (formula.prerelease) {
        auto* badge = new QLabel(localized(QStringLiteral("varozu.version.prerelease")).toUpper(), row);
        badge->setObjectName(QStringLiteral("prereleaseBadge"));
        badge->setStyleSheet(
            QStringLiteral(
                "font-size: 9px; color: white; background: %1; border-radius: 6px; padding: 1px 5px;")
                .arg(NamedResources::color(QStringLiteral("StatusColorBlue")).name()));
        nameLine->addWidget(badge);
    }
    nameLine->addStretch(1);
    texts->addLayout(nameLine);

    auto* statusLine = new QHBoxLayout;
    QString status;
    bool unavailable = false;
    const bool activeNonAlias = m_model->isActiveNonAliasVersion(formula);
    // The first match decides, and the linked version that is not the alias comes before an
    // update. If 8.3 is linked, the alias is 8.4 and 8.3.8 is offered for 8.3.7, the row shows the
    // upgrade arrow but the automatic upgrade text, not "has update".
    if (activeNonAlias)
        status = localized(QStringLiteral("varozu.version.automatic_upgrade"))
                     .arg(formula.shortVersion().value_or(QString()));
    else if (formula.installedVersion && formula.upgradeVersion)
        status = localized(QStringLiteral("varozu.version.has_update"))
                     .arg(*formula.installedVersion, *formula.upgradeVersion);
    else if (formula.installedVersion)
        status = localized(QStringLiteral("varozu.version.installed")).arg(*formula.installedVersion);
    else if (formula.hasFormulaFile)
        status = localized(QStringLiteral("varozu.version.available_for_installation"));
    else {
        status = localized(QStringLiteral("varozu.version.unavailable"));
        unavailable = true;
    }
    auto* statusLabel = small(status, QStringLiteral("gray"), row);
    statusLabel->setObjectName(QStringLiteral("status"));
    statusLabel->setWordWrap(false);
    statusLine->addWidget(statusLabel);
    // The help button explains why a version cannot be installed, so it appears only when there is
    // neither an installation nor a formula file.
    if (unavailable)
        statusLine->addWidget(new HelpButton(
            14, 12, 0.3, 1, [] { platform::openInBrowser(Constants::Urls::PhpUnavailable()); }, row));
    statusLine->addStretch(1);
    texts->addLayout(statusLine);
    // Three answers are possible: only a definite false marks the row as broken, while an absent
    // value shows neither the notice nor the repair button.
    const std::optional<bool> healthy = formula.isHealthy();
    if (healthy && !*healthy) {
        auto* broken = small(localized(QStringLiteral("varozu.version.broken")), QStringLiteral("red"), row);
        broken->setObjectName(QStringLiteral("broken"));
        texts->addWidget(broken);
    }
    layout->addLayout(texts, 1);

    QPointer<PhpVersionManagerModel> guard(m_model);
    if (healthy && !*healthy) {
        auto* repair = new QPushButton(localized(QStringLiteral("varozu.buttons.repair")), row);
        repair->setObjectName(QStringLiteral("repairButton"));
        connect(repair, &QPushButton::clicked, this, [guard] {
            // The repair is not limited to this row's formula; the button on any broken row starts
            // the same operation for all of them.
            if (guard)
                detach(guard->repairAll(), "Repairing PHP");
        });
        layout->addWidget(repair);
    }
    // The linked version gets a link to the upgrade guide in place of "Uninstall", which
    // confirmUninstall() would refuse for it anyway. The remaining rows offer removal if installed
    // and installation if not.
    if (activeNonAlias) {
        layout->addWidget(new HelpButton(
            18, 14, 1, 2, [] { platform::openInBrowser(Constants::Urls::PhpUpgradeGuide()); }, row));
    } else if (formula.installedVersion) {
        auto* uninstall = new QPushButton(localized(QStringLiteral("varozu.buttons.uninstall")), row);
        uninstall->setObjectName(QStringLiteral("uninstallButton"));
        ui::markDestructive(uninstall);
        // Removal goes through the question first, so this handler starts no coroutine;
        // confirmUninstall() does that after the user agrees.
        connect(uninstall, &QPushButton::clicked, this, [guard, formula] {
            if (guard)
                guard->confirmUninstall(formula);
        });
        layout->addWidget(uninstall);
    } else {
        auto* install = new QPushButton(localized(QStringLiteral("varozu.buttons.install")), row);
        install->setObjectName(QStringLiteral("installButton"));
        // Without a formula file there is nothing to install, so the button stays visible but
        // disabled, next to the status text that says the version is unavailable.
        install->setEnabled(formula.hasFormulaFile);
        connect(install, &QPushButton::clicked, this, [guard, formula] {
            if (guard)
                detach(guard->install(formula), "Installing PHP");
        });
        layout->addWidget(install);
    }
    return row;
}

// Draws first with the linked version known so far, so the window does not wait for php-config.
// This can run several times during one operation; the model then lets only the last read started
// decide.
void PhpVersionManagerView::rebuild()
{
    render();
    detach(m_model->refreshLinkedVersion(), "Refreshing the linked PHP version");
}

// Draws the whole state from the model without starting a process. The rows are made anew each
// time, so a pointer to a row must not be kept across a call.
void PhpVersionManagerView::render()
{
    const bool busy = m_model->status.busy();
    // One offered upgrade is enough to swap the refresh row for the banner; when the last offer is
    // gone, the refresh row returns.
    m_banner->setVisible(m_model->hasUpdates());
    m_refreshRow->setVisible(!m_model->hasUpdates());
    // Both buttons are disabled while busy, so a refresh or an upgrade cannot be started from here
    // on top of running work.
    m_upgradeButton->setEnabled(!busy);
    m_refreshButton->setEnabled(!busy);
    m_overlay->setBlocking(busy, m_model->status.title(), m_model->status.description());
    windows::clearLayout(m_list);
    int position = 0;
    for (const BrewPhpFormula& formula : m_model->formulae->phpVersions())
        m_list->addWidget(makeRow(formula, position++));
    // Added again after the rows, because the layout was emptied above. It takes up the spare
    // height, so a short list stays at the top instead of spreading out.
    m_list->addStretch(1);
}

PhpVersionManagerWindowController* PhpVersionManagerWindowController::show()
{
    return windows::showOnce<PhpVersionManagerWindowController>(
        [] { create(); },
        [](PhpVersionManagerWindowController* controller) { controller->moveToTopRightOfMainScreen(); });
}

// A caller can pass its own handler; a null one is replaced by the Homebrew handler, which works
// on the same shared list as the model. Without a container or PHP environments no window is made.
void PhpVersionManagerWindowController::create(std::unique_ptr<HandlesBrewPhpFormulae> handler)
{
    const auto container = ProgramState::shared().container;
    if (!container || !container->phpEnvs)
        return;
    std::shared_ptr<BrewFormulaeObservable> list = Brew::of(container.get()).formulae;
    if (!handler)
        handler = std::make_unique<BrewPhpFormulaeHandler>(container.get(), list);
    auto* controller = new PhpVersionManagerWindowController();
    // The controller is the model's parent and so deletes it, while the view belongs to the
    // window. As the two can go at different times, the view's buttons guard their pointer to the
    // model.
    controller->m_model = new PhpVersionManagerModel(container.get(), list, std::move(handler), controller);
    // Both presenters are set before the initial load below, since the model drops alerts and
    // removal questions that have no presenter.
    controller->m_model->presentAlert = windows::sheetAlerts<PhpVersionManagerWindowController>();
    controller->m_model->confirm = windows::sheetConfirmations<PhpVersionManagerWindowController>();
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("PhpVersionManagerWindow"));
    // The menu item's name, without its ellipsis.
    window->setWindowTitle(localized(QStringLiteral("mi_php_version_manager")).remove(QChar(0x2026)).trimmed());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    controller->m_view = new PhpVersionManagerView(controller->m_model, window);
    layout->addWidget(controller->m_view);
    window->resize(600, 800);
    controller->setWindow(window);
    WindowCoordinator::shared().setController(controller);
    // Started last, when the view is connected and the window is registered, so the checks' alerts
    // and the first list have somewhere to appear. It is detached, so create() returns while the
    // model is still loading behind the overlay.
    detach(controller->m_model->initialLoad(), "Loading the PHP versions");
}
