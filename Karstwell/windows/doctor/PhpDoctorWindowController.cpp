/*
 * Shows the doctor's warnings in a window where the user can refresh them or start a fix. create()
 * builds one PhpDoctorView, which holds a WarningView row per published warning. A click only
 * starts work on the WarningManager; the screen follows its signals, warningsChanged rebuilding
 * the list and fixingChanged refreshing the rows' buttons and busy rows. Rows are held by warning
 * id in m_rows, which rebuild() replaces as a whole. A fix with a confirmation title must first
 * pass the view's confirm callback.
 */
#include "windows/doctor/PhpDoctorWindowController.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/process/Detached.h"
#include "core/settings/Localization.h"
#include "platform/Browser.h"
#include "ui/MarkdownTextView.h"
#include "ui/NamedResources.h"
#include "ui/controls/ActivityIndicator.h"
#include "ui/controls/SymbolImage.h"
#include "windows/WarningManager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

WarningView::WarningView(WarningManager* manager, const Warning& warning, QWidget* parent)
    : QWidget(parent), m_manager(manager), m_id(warning.id)
{
    setObjectName(QStringLiteral("warning:") + warning.title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(10);
    auto* icon = new QLabel(QStringLiteral("✚"), this);
    icon->setStyleSheet(QStringLiteral("color: orange; font-size: 18px;"));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    addTexts(column, warning);
    column->addLayout(buildButtons(warning));
    column->addWidget(buildBusyRow());
    row->addLayout(column, 1);
    // Comes last because it uses m_busy, which buildBusyRow() makes. A row built while its fix
    // already runs thus starts with the button disabled and the busy row showing.
    refreshBusy();
}

// The title and the paragraphs, in the words of the user's language.
void WarningView::addTexts(QVBoxLayout* column, const Warning& warning)
{
    auto* title = new QLabel(localized(warning.title), this);
    title->setObjectName(QStringLiteral("title"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() + 1);
    title->setFont(bold);
    title->setWordWrap(true);
    column->addWidget(title);
    // The function may be unset, which gives no paragraphs. It is called once, when the row is
    // made, so a reused row keeps the texts of that moment.
    const QStringList paragraphs = warning.paragraphs ? warning.paragraphs() : QStringList();
    for (const QString& paragraph : paragraphs) {
        auto* text = new MarkdownTextView(this);
        text->setObjectName(QStringLiteral("paragraph"));
        text->setFrameShape(QFrame::NoFrame);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setContent(localized(paragraph), 10, palette().color(QPalette::WindowText));
        column->addWidget(text);
    }

}

// The automatic fix, when there is one, and the page to read more.
QHBoxLayout* WarningView::buildButtons(const Warning& warning)
{
    auto* buttons = new QHBoxLayout;
    if (warning.hasFix()) {
        m_fix = new QPushButton(localized(QStringLiteral("warnings.fix_automatically")), this);
        m_fix->setObjectName(QStringLiteral("fixButton"));
        buttons->addWidget(m_fix);
        // Copied for the closure, since the warning is a reference that may be gone by the time of
        // the click.
        const std::optional<QString> confirmTitle = warning.confirmationTitle;
        const std::optional<QString> confirmDescription = warning.confirmationDescription;
        connect(m_fix, &QPushButton::clicked, this,
                [this, confirmTitle, confirmDescription] { startFix(confirmTitle, confirmDescription); });
    }
    if (warning.url) {
        m_learnMore = new QPushButton(localized(QStringLiteral("warnings.learn_more")), this);
        m_learnMore->setObjectName(QStringLiteral("learnMoreButton"));
        const QUrl url(*warning.url);
        connect(m_learnMore, &QPushButton::clicked, this, [url] { platform::openInBrowser(url); });
        buttons->addWidget(m_learnMore);
    }
    buttons->addStretch(1);
    return buttons;
}

// A fix that changes what the user trusts runs only after the doctor's question is answered yes.
void WarningView::startFix(const std::optional<QString>& confirmTitle,
                           const std::optional<QString>& confirmDescription)
{
    // The answer may come after a rebuild has deleted this row, so the closure below holds these
    // copies and not the row. The QPointer turns null if the manager is destroyed first.
    const QPointer<WarningManager> manager = m_manager;
    const QUuid id = m_id;
    if (!confirmTitle) {
        if (manager)
            detach(manager->runFix(id), "Fixing a warning");
        return;
    }
    // The row sits in the scroll area's content, several parents below the doctor view. If no such
    // view is found or its confirm is unset, the fix does not run, as nobody could be asked.
    PhpDoctorView* doctor = nullptr;
    for (QWidget* w = parentWidget(); w && !doctor; w = w->parentWidget())
        doctor = qobject_cast<PhpDoctorView*>(w);
    if (!doctor || !doctor->confirm)
        return;
    doctor->confirm({localized(*confirmTitle), localized(confirmDescription.value_or(QString())),
                     localized(QStringLiteral("warnings.required_taps_untrusted.confirm.button")),
                     localized(QStringLiteral("generic.cancel"))},
                    [manager, id] {
                        if (manager)
                            detach(manager->runFix(id), "Fixing a warning");
                    });
}

// Shown while the fix runs.
QWidget* WarningView::buildBusyRow()
{
    m_busy = new QWidget(this);
    m_busy->setObjectName(QStringLiteral("busyRow"));
    auto* busyLayout = new QHBoxLayout(m_busy);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->addWidget(new ActivityIndicator(m_busy));
    auto* busyText = new QLabel(localized(QStringLiteral("warnings.being_fixed.description")), m_busy);
    busyText->setStyleSheet(QStringLiteral("color: gray;"));
    busyLayout->addWidget(busyText);
    busyLayout->addStretch(1);
    return m_busy;
}

// Reads the state from the manager each time instead of storing it, so repeated calls do no harm.
// The button is made only for a warning with a fix, hence the test; the busy row is made for every
// warning.
void WarningView::refreshBusy()
{
    const bool busy = m_manager && m_manager->isFixing(m_id);
    if (m_fix)
        m_fix->setEnabled(!busy);
    m_busy->setVisible(busy);
}

PhpDoctorView::PhpDoctorView(WarningManager* manager, QWidget* parent) : QWidget(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("PhpDoctorView"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(windows::makeHeader(
        QStringLiteral("⚕"), QColor(0xd3, 0x2f, 0x2f), localized(QStringLiteral("warnings.description")),
        localized(QStringLiteral("warnings.disclaimer")), false, false, this));
    column->addWidget(windows::divider(this));
    auto* refreshRow = new QHBoxLayout;
    auto* refreshButton = new QPushButton(QStringLiteral("↻"), this);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    refreshRow->addWidget(refreshButton);
    auto* refreshText = new QLabel(localized(QStringLiteral("warnings.refresh.button.description")), this);
    refreshText->setStyleSheet(QStringLiteral("color: gray;"));
    refreshText->setWordWrap(true);
    refreshRow->addWidget(refreshText, 1);
    column->addLayout(refreshRow);
    connect(refreshButton, &QPushButton::clicked, this, [this] {
        if (m_manager)
            detach(m_manager->checkEnvironment(), "Checking for warnings");
    });

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("warningsList"));
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(350);
    auto* content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(5, 5, 5, 5);
    m_list->setSpacing(0);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    connect(manager, &WarningManager::warningsChanged, this, &PhpDoctorView::rebuild);
    // The signal carries no id, so each row asks the manager about its own warning.
    connect(manager, &WarningManager::fixingChanged, this, [this] {
        for (WarningView* row : std::as_const(m_rows))
            row->refreshBusy();
    });
    // The manager may have published before this view existed, and no signal repeats that, so the
    // present state is drawn at once. m_list must be set by now.
    rebuild();
}

// The layout also holds dividers, the stretch and at times the spinner or the all-clear; the cast
// gives null for these and for items without a widget.
QList<WarningView*> PhpDoctorView::rows() const
{
    QList<WarningView*> list;
    for (int i = 0; i < m_list->count(); ++i)
        if (auto* row = qobject_cast<WarningView*>(m_list->itemAt(i)->widget()))
            list << row;
    return list;
}

// Redraws the list from the manager's state, reusing rows by id. With rows A, B and C on screen
// and warnings B and D published, B is reused, D is built, and A and C are deleted; the layout
// then reads B, divider, D, divider, stretch. Before the first completed evaluation no row is kept
// and the spinner shows.
void PhpDoctorView::rebuild()
{
    // A row keeps what it showed while its warning stays in the list.
    QHash<QUuid, WarningView*> kept;
    QList<QWidget*> order;
    if (m_manager && m_manager->hasCompletedInitialEvaluation()) {
        for (const Warning& warning : m_manager->warnings()) {
            // take() also removes the reused row from m_rows, so whatever is left there after the
            // loop has lost its warning. A plain lookup would get kept rows deleted below.
            WarningView* row = m_rows.take(warning.id);
            if (!row)
                row = new WarningView(m_manager, warning, m_list->parentWidget());
            kept.insert(warning.id, row);
            order << row;
        }
    }
    // Deleting an item does not delete its widget, so kept rows survive this and are added again
    // below. Dividers, spinner and all-clear are made anew each time and therefore go.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && !order.contains(widget))
            widget->deleteLater();
        delete item;
    }
    // Rows that were in the layout are already marked for deletion; a second deleteLater still
    // deletes them once. Replacing m_rows next keeps fixingChanged from reaching them.
    for (WarningView* stale : std::as_const(m_rows))
        stale->deleteLater();
    m_rows = kept;

    QWidget* parent = m_list->parentWidget();
    if (!m_manager || !m_manager->hasCompletedInitialEvaluation()) {
        auto* spinner = new ActivityIndicator(parent);
        spinner->setObjectName(QStringLiteral("progressIndicator"));
        m_list->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (order.isEmpty()) {
        // The green check mark above the words, as the doctor's all-clear.
        auto* none = new QWidget(parent);
        none->setObjectName(QStringLiteral("noWarnings"));
        auto* column = new QVBoxLayout(none);
        column->setContentsMargins(25, 25, 25, 25);
        column->setSpacing(15);
        auto* mark = new QLabel(none);
        mark->setObjectName(QStringLiteral("noWarningsMark"));
        mark->setPixmap(SymbolImage::pixmap(QStringLiteral("checkmark.circle.fill"),
                                            NamedResources::color(QStringLiteral("StatusColorGreen")), 24));
        mark->setAlignment(Qt::AlignCenter);
        column->addWidget(mark);
        auto* text = new QLabel(localized(QStringLiteral("warnings.none")), none);
        text->setObjectName(QStringLiteral("noWarningsText"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        column->addWidget(text);
        m_list->addWidget(none);
    } else {
        for (QWidget* row : order) {
            m_list->addWidget(row);
            m_list->addWidget(windows::divider(parent));
        }
    }
    // Takes the spare height so that the rows stay at the top.
    m_list->addStretch(1);
}

// Placement runs on each call, so a window that is already open is moved back to its place near
// the top.
PhpDoctorWindowController* PhpDoctorWindowController::show()
{
    return windows::showOnce<PhpDoctorWindowController>(
        &PhpDoctorWindowController::create,
        [](PhpDoctorWindowController* controller) { windows::placeNearTop(controller->window()); });
}

// Without a container or its warning manager nothing is built or registered, so a later show()
// tries again.
void PhpDoctorWindowController::create()
{
    const auto container = ProgramState::shared().container;
    if (!container || !container->warningManager)
        return;
    auto* controller = new PhpDoctorWindowController();
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("PhpDoctorWindow"));
    window->setWindowTitle(localized(QStringLiteral("mi_php_doctor")));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    controller->m_view = new PhpDoctorView(container->warningManager.get(), window);
    // The presenter looks up the registered window only when a question is asked, so it can be set
    // before the controller is registered below. With no window registered the question is dropped
    // and the fix does not run.
    controller->m_view->confirm = windows::sheetConfirmations<PhpDoctorWindowController>();
    layout->addWidget(controller->m_view);
    window->setMinimumWidth(600);
    window->resize(600, 600);
    controller->setWindow(window);
    WindowCoordinator::shared().setController(controller);
}
