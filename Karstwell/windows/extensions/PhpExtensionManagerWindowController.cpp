/*
 * Builds the extension manager's window and draws the model's state in it. Clicks, searches and
 * version choices go to the model, and its signals come back to redraw the rows, the picker or the
 * busy overlay; the view keeps no list of its own. Rows are not updated in place: a change of
 * list, search or highlight discards them and makes new ones. The create function wires
 * controller, model, presenters and view together before it registers the controller.
 */
#include "windows/extensions/PhpExtensionManagerWindowController.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/process/Detached.h"
#include "core/settings/Localization.h"
#include "php/installations/PhpEnvironments.h"
#include "ui/NamedResources.h"
#include "ui/controls/BlockingOverlayView.h"
#include "ui/controls/DestructiveButton.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

PhpExtensionManagerView::PhpExtensionManagerView(PhpExtensionManagerModel* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("PhpExtensionManagerView"));
    setMinimumSize(600, 600);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->addWidget(windows::makeHeader(
        QStringLiteral("⬢"), QColor(0x1e, 0x6f, 0xd9), localized(QStringLiteral("phpextman.description")),
        localized(QStringLiteral("phpextman.disclaimer")), false, true, this));

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("versionBar"));
    bar->setMaximumHeight(35);
    bar->setAutoFillBackground(true);
    bar->setStyleSheet(QStringLiteral("#versionBar { background: rgba(30, 111, 217, 77); }"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 0, 10, 0);
    m_count = new QLabel(bar);
    m_count->setObjectName(QStringLiteral("showingCount"));
    barLayout->addWidget(m_count, 1);
    m_picker = new QComboBox(bar);
    m_picker->setObjectName(QStringLiteral("versionPicker"));
    m_picker->setFocusPolicy(Qt::NoFocus);
    m_picker->setFixedWidth(100);
    // The label and the data differ: "PHP 8.3" is shown while "8.3" is stored, and findData and
    // itemData below work with the stored form.
    for (const QString& version : model->container->phpEnvs->availablePhpVersions())
        m_picker->addItem(QStringLiteral("PHP ") + version, version);
    barLayout->addWidget(m_picker);
    column->addWidget(bar);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(localized(QStringLiteral("phpextman.search")));
    column->addWidget(m_search);

    const windows::OverlaidList list = windows::makeOverlaidList(QStringLiteral("extensionList"), this);
    m_overlay = list.overlay;
    m_list = list.rows;
    column->addWidget(m_overlay, 1);

    // Qt sends activated only for a choice made by the user, so setting the index from code starts
    // no load. Choosing the current entry again also sends it and reloads the list.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { m_model->manager.setPhpVersion(m_picker->itemData(index).toString()); });
    connect(m_search, &QLineEdit::textChanged, model, &PhpExtensionManagerModel::setSearchText);
    connect(model, &PhpExtensionManagerModel::rowsChanged, this, &PhpExtensionManagerView::rebuildRows);
    // The highlight is part of a row's style sheet, set when the row is made, so showing or
    // clearing it takes a rebuild.
    connect(model, &PhpExtensionManagerModel::highlightChanged, this, &PhpExtensionManagerView::rebuildRows);
    connect(&model->manager, &BrewExtensionsObservable::phpVersionChanged, this, [this] {
        const QSignalBlocker block(m_picker);
        // A version that is not among the entries gives index -1, which leaves the picker with
        // nothing selected.
        m_picker->setCurrentIndex(m_picker->findData(m_model->manager.phpVersion()));
    });
    connect(&model->status, &BusyStatus::changed, this, &PhpExtensionManagerView::refreshBusy);
    // The model took its version and began loading before this view was connected, so the first
    // state is fetched by hand here instead of waiting for signals.
    m_picker->setCurrentIndex(m_picker->findData(model->manager.phpVersion()));
    rebuildRows();
    refreshBusy();
}

void PhpExtensionManagerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events can come more than once in a window's life, and each one repeats the check for
    // an empty list.
    m_model->viewAppeared();
}

QList<QWidget*> PhpExtensionManagerView::rows() const
{
    return windows::widgetsOf(m_list);
}

void PhpExtensionManagerView::refreshBusy()
{
    const BusyStatus& status = m_model->status;
    m_overlay->setBlocking(status.busy(), status.title(), status.description());
    // With the picker disabled, the user cannot move to another version while an operation works
    // on the shown one.
    m_picker->setEnabled(!status.busy());
}

QWidget* PhpExtensionManagerView::makeRow(const BrewPhpExtension& extension)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("extension:") + extension.name);
    const bool highlighted = m_model->highlightedExtension() == extension.name;
    row->setAttribute(Qt::WA_StyledBackground);
    // In a style sheet selector a bare colon would begin a pseudo-state, so it is escaped: the
    // object name "extension:xdebug" is written as "#extension\:xdebug". Selecting by name also
    // keeps the tint off the labels and button inside the row.
    if (highlighted)
        row->setStyleSheet(QStringLiteral("#%1 { background: rgba(30, 111, 217, 77); border-radius: 8px; }")
                               .arg(row->objectName().replace(QLatin1Char(':'), QStringLiteral("\\:"))));
    row->setProperty("highlighted", highlighted);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(7);

    // Covers an extension that is not installed as a formula but has another way of being
    // installed. Such a row gets a filled grey icon, an orange status and a disabled install
    // button. An installed extension is treated as plainly installed even if it has an
    // alternative.
    const bool alternative = !extension.isInstalled && extension.hasAlternativeInstall();
    auto* icon =
        new QLabel(extension.isInstalled || alternative ? QStringLiteral("◆") : QStringLiteral("◇"), row);
    icon->setFixedSize(36, 24);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(alternative ? QStringLiteral("color: gray;") : QStringLiteral("color: #1e6fd9;"));
    layout->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    auto* firstLine = new QHBoxLayout;
    auto* name = new QLabel(extension.name, row);
    name->setObjectName(QStringLiteral("name"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    firstLine->addWidget(name);
    const QStringList dependencies = extension.extensionDependencies();
    if (!dependencies.isEmpty()) {
        auto* dependsOn = new QLabel(localized(QStringLiteral("phpextman.list.depends_on")), row);
        dependsOn->setStyleSheet(QStringLiteral("font-size: 10px;"));
        firstLine->addWidget(dependsOn);
        for (const QString& dependency : dependencies) {
            auto* badge = new QLabel(dependency, row);
            badge->setObjectName(QStringLiteral("dependency"));
            badge->setStyleSheet(
                QStringLiteral("font-size: 9px; color: white; background: %1; border-radius: 6px; "
                               "padding: 1px 5px;")
                    .arg(Colors::appColor().name()));
            firstLine->addWidget(badge);
        }
    }
    firstLine->addStretch(1);
    texts->addLayout(firstLine);

    // Searched in the full list and not in the filtered one; otherwise a search that hides the
    // dependent would make the uninstall button available.
    const std::optional<BrewPhpExtension> dependent =
        extension.firstInstalledDependent(m_model->manager.extensions());
    QString statusText;
    QString colour = QStringLiteral("gray");
    // The order matters: the dependent case has to be tested before the general installed case,
    // which would also match it.
    if (extension.isInstalled && dependent)
        statusText = localized(QStringLiteral("phpextman.list.status.dependent")).arg(dependent->name);
    else if (extension.isInstalled)
        statusText = localized(QStringLiteral("phpextman.list.status.can_manage"));
    else if (alternative) {
        statusText = localized(QStringLiteral("phpextman.list.status.external"));
        colour = QStringLiteral("orange");
    } else
        statusText = localized(QStringLiteral("phpextman.list.status.installable"));
    auto* status = new QLabel(statusText, row);
    status->setObjectName(QStringLiteral("status"));
    status->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(colour));
    texts->addWidget(status);
    layout->addLayout(texts, 1);

    QPointer<PhpExtensionManagerModel> model(m_model);
    auto* button = new QPushButton(row);
    button->setObjectName(QStringLiteral("actionButton"));
    if (extension.isInstalled) {
        button->setText(localized(QStringLiteral("varozu.buttons.uninstall")));
        ui::markDestructive(button);
        // The button is enabled only when no dependent was found. With one present, the status
        // line above names it, so the user can see why removal is unavailable.
        button->setEnabled(!dependent);
        // The handler holds its own copy of the extension, since the list it came from is emptied
        // at every load and the row may be rebuilt before the user has answered.
        connect(button, &QPushButton::clicked, this, [model, extension] {
            if (model)
                model->confirmUninstall(extension);
        });
    } else {
        button->setText(localized(QStringLiteral("varozu.buttons.install")));
        button->setEnabled(!alternative);
        connect(button, &QPushButton::clicked, this, [model, extension] {
            // The click handler cannot wait for the coroutine, so it is detached; the text names
            // the task.
            if (model)
                detach(model->install(extension), "Installing an extension");
        });
    }
    layout->addWidget(button);
    return row;
}

void PhpExtensionManagerView::rebuildRows()
{
    windows::clearLayout(m_list);
    const QList<BrewPhpExtension> shown = m_model->filteredExtensions();
    // Counts the rows left after the search: if 3 of 40 names match, it shows 3.
    m_count->setText(
        localized(QStringLiteral("phpextman.list.showing_count")).arg(QString::number(shown.size())));
    for (const BrewPhpExtension& extension : shown)
        m_list->addWidget(makeRow(extension));
    // The stretch takes up the spare height, so a short list stays at the top instead of spreading
    // over the window.
    m_list->addStretch(1);
}

PhpExtensionManagerWindowController* PhpExtensionManagerWindowController::show()
{
    return windows::showOnce<PhpExtensionManagerWindowController>(
        &PhpExtensionManagerWindowController::create,
        [](PhpExtensionManagerWindowController* controller) { controller->moveToTopRightOfMainScreen(); });
}

void PhpExtensionManagerWindowController::create()
{
    const auto container = ProgramState::shared().container;
    // The model's constructor uses phpEnvs without testing it, so no window is made until it
    // exists.
    if (!container || !container->phpEnvs)
        return;
    auto* controller = new PhpExtensionManagerWindowController();
    // The controller is the model's parent, while the view belongs to the window; that is why the
    // handlers in the view reach the model through a guarded pointer.
    controller->m_model = new PhpExtensionManagerModel(container.get(), controller);
    // Both presenters are set before the window can be shown: the first show event may already
    // want to raise an alert, and the model skips it when there is no presenter.
    controller->m_model->presentAlert = windows::sheetAlerts<PhpExtensionManagerWindowController>();
    controller->m_model->confirm = windows::sheetConfirmations<PhpExtensionManagerWindowController>();
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("PhpExtensionManagerWindow"));
    window->setWindowTitle(localized(QStringLiteral("phpextman.window.title")));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    controller->m_view = new PhpExtensionManagerView(controller->m_model, window);
    layout->addWidget(controller->m_view);
    window->resize(600, 800);
    controller->setWindow(window);
    // Registered last, once the window and its view are in place, so whoever finds the controller
    // there gets a complete one.
    WindowCoordinator::shared().setController(controller);
}
