/*
 * Shows the limits editor: a window with a row per limit, a version notice, a warning and a close
 * button. Input goes from the widgets of ByteLimitView to the setters of its model, whose changed
 * signal brings the resulting state back through refresh. ConfigManagerView starts the read when
 * it is shown and builds or removes rows on the model's signals. When the window closes, pending
 * saves are written before the controller is forgotten, and it is kept if the window is visible
 * again by then.
 */
#include "windows/limits/PhpConfigManagerWindowController.h"

#include "core/Log.h"
#include "core/ProgramState.h"
#include "core/process/Detached.h"
#include "core/settings/Localization.h"
#include "ui/WindowCoordinator.h"
#include "windows/WindowSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The close waits for the writes. An exception is logged and does not keep the window open; with
// forget false this only writes.
QCoro::Task<> flushThenMaybeClose(QPointer<ConfigManagerModel> model, bool forget)
{
    try {
        if (model)
            co_await model->flushPendingSaves();
    } catch (const std::exception& error) {
        Log::err(QString::fromUtf8(error.what()));
    }
    if (forget)
        WindowCoordinator::shared().close<PhpConfigManagerWindowController>();
}

// The editor reads the limits once: closed by its window, it goes once its saves are written (and
// the close has ended), so that it opens again with what the linked PHP reports then. One shown
// again meanwhile stays.
QCoro::Task<> flushThenForget(QPointer<ConfigManagerModel> model, QPointer<PhpConfigManagerWindowController> controller)
{
    try {
        if (model)
            co_await model->flushPendingSaves();
    } catch (const std::exception& error) {
        Log::err(QString::fromUtf8(error.what()));
    }
    if (!controller)
        co_return;
    // The check runs from the event loop, not inside this coroutine. By then the controller may be
    // gone, another one may be registered in its place, or its window may be showing again; in
    // each case nothing is forgotten.
    QMetaObject::invokeMethod(
        controller.data(),
        [controller] {
            WindowCoordinator& coordinator = WindowCoordinator::shared();
            if (controller && coordinator.controller<PhpConfigManagerWindowController>() == controller &&
                !(controller->window() && controller->window()->isVisible()))
                coordinator.forget<PhpConfigManagerWindowController>();
        },
        Qt::QueuedConnection);
}

} // namespace

// The model must outlive this view, which keeps a plain pointer to it; dropRows sees to that by
// deleting the views before the row models go.
ByteLimitView::ByteLimitView(ByteLimitModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("numberField"));
    m_unit = new QComboBox(this);
    m_unit->setObjectName(QStringLiteral("unitMenu"));
    m_unit->setAccessibleName(QStringLiteral("Limit Name"));
    m_unit->setMaximumWidth(100);
    // The enum value is stored with each item, because the position of a unit depends on whether
    // bytes are offered.
    for (const auto unit : BytePhpPreference::menuUnits(model->offersBytes()))
        m_unit->addItem(BytePhpPreference::label(unit), static_cast<int>(unit));
    row->addWidget(m_number, 1);
    row->addWidget(m_unit);
    column->addLayout(row);
    m_unlimited = new QCheckBox(localized(QStringLiteral("confman.byte_limit.unlimited")), this);
    m_unlimited->setObjectName(QStringLiteral("unlimitedToggle"));
    column->addWidget(m_unlimited);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    m_error->setStyleSheet(QStringLiteral("color: #c62828;"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    // textEdited, activated and clicked are sent for user actions only. What refresh puts into the
    // widgets therefore does not come back as an edit and schedule another save.
    connect(m_number, &QLineEdit::textEdited, model, &ByteLimitModel::setNumberText);
    connect(m_unit, &QComboBox::activated, this, [this](int index) {
        m_model->setUnit(static_cast<ByteLimitModel::UnitOption>(m_unit->itemData(index).toInt()));
    });
    connect(m_unlimited, &QCheckBox::clicked, model, &ByteLimitModel::setUnlimited);
    connect(model, &ByteLimitModel::changed, this, &ByteLimitView::refresh);
    refresh();
}

// Runs on each change of the model, also after every keystroke, and sets all widgets from the
// model's state. An unlimited row shows just the toggle and, if there is one, the complaint.
void ByteLimitView::refresh()
{
    // setText moves the cursor to the end, so it is skipped while the field already shows the
    // text; otherwise typing in the middle of a number would jump.
    if (m_number->text() != m_model->numberText())
        m_number->setText(m_model->numberText());
    const QSignalBlocker blockUnit(m_unit);
    m_unit->setCurrentIndex(m_unit->findData(static_cast<int>(m_model->unit())));
    const QSignalBlocker blockToggle(m_unlimited);
    m_unlimited->setChecked(m_model->unlimited());
    m_number->setVisible(!m_model->unlimited());
    m_unit->setVisible(!m_model->unlimited());
    m_error->setText(m_model->error());
    m_error->setVisible(!m_model->error().isEmpty());
}

// The notice, the rows and the warning have fixed places in the column. Rows go into a nested
// layout of their own, so they can be removed and built again without disturbing the rest.
ConfigManagerView::ConfigManagerView(ConfigManagerModel* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("ConfigManagerView"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(windows::makeHeader(
        QStringLiteral("⚙"), QColor(0x1e, 0x6f, 0xd9), localized(QStringLiteral("confman.title")),
        localized(QStringLiteral("confman.description")), true, false, this));
    column->addWidget(windows::divider(this));
    // Said once the linked PHP changed while the editor was open.
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("versionNotice"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    column->addWidget(m_notice);
    m_rows = new QVBoxLayout;
    column->addLayout(m_rows);
    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("limitsWarning"));
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(QStringLiteral("color: #b26a00;"));
    m_warning->hide();
    column->addWidget(m_warning);
    column->addStretch(1);
    column->addWidget(windows::divider(this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(localized(QStringLiteral("generic.close")), this);
    close->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(close);
    column->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &ConfigManagerView::closeRequested);
    // Connected before any read can start, as the read begins in showEvent. A model that is
    // already loaded will not send loaded again, hence the direct call at the end.
    connect(model, &ConfigManagerModel::loaded, this, &ConfigManagerView::buildRows);
    connect(model, &ConfigManagerModel::rowsDropped, this, &ConfigManagerView::dropRows);
    connect(model, &ConfigManagerModel::noticeChanged, this, [this] {
        m_notice->setText(m_model->notice());
        m_notice->setVisible(!m_model->notice().isEmpty());
    });
    // Runs after a read and after a save attempt, so the warning also disappears once the POST
    // limit has been raised far enough.
    connect(model, &ConfigManagerModel::valuesChanged, this, [this] {
        m_warning->setText(m_model->consistencyWarning());
        m_warning->setVisible(!m_warning->text().isEmpty());
    });
    if (model->isLoaded())
        buildRows();
}

void ConfigManagerView::dropRows()
{
    // The row models go right after this: nothing may show them any more.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // takeAt hands over the layout item but leaves its widget alone, so both are deleted. The
        // widget goes at once rather than later, since buildRows adds nothing while a
        // ByteLimitView is still found.
        delete item->widget();
        delete item;
    }
}

// The search is recursive, which it has to be: the views sit inside the row containers, not
// directly under this widget.
QList<ByteLimitView*> ConfigManagerView::limitViews() const
{
    return findChildren<ByteLimitView*>();
}

// Showing the window again while the first read is still running does no harm: load returns at
// once when a read is under way.
void ConfigManagerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_model->isLoaded())
        return;
    detach(m_model->load(), "Loading the limits");
}

// Runs on loaded, so after a version switch it fills the layout that dropRows has emptied. The
// guard keeps a repeated call from adding the rows twice.
void ConfigManagerView::buildRows()
{
    if (!limitViews().isEmpty())
        return;
    for (ByteLimitModel* row : m_model->rows()) {
        // The key names the container and selects the texts: memory_limit looks up
        // php_ini.memory_limit.title and php_ini.memory_limit.description.
        const QString key = row->preference()->key;
        auto* container = new QWidget(this);
        container->setObjectName(key);
        auto* layout = new QHBoxLayout(container);
        layout->setContentsMargins(5, 5, 5, 5);
        layout->setSpacing(10);
        auto* name = new QLabel(localized(QStringLiteral("php_ini.%1.title").arg(key)), container);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        name->setFixedWidth(150);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(name);
        auto* controls = new QVBoxLayout;
        controls->addWidget(new ByteLimitView(row, container));
        auto* description =
            new QLabel(localized(QStringLiteral("php_ini.%1.description").arg(key)), container);
        description->setWordWrap(true);
        description->setStyleSheet(QStringLiteral("color: gray;"));
        controls->addWidget(description);
        layout->addLayout(controls, 1);
        m_rows->addWidget(container);
    }
}

// The position is set by the second function; create fixes only the size.
PhpConfigManagerWindowController* PhpConfigManagerWindowController::show()
{
    return windows::showOnce<PhpConfigManagerWindowController>(
        &PhpConfigManagerWindowController::create,
        [](PhpConfigManagerWindowController* controller) { controller->moveToTopRightOfMainScreen(); });
}

void PhpConfigManagerWindowController::create()
{
    auto* controller = new PhpConfigManagerWindowController();
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                            Qt::WindowMinimizeButtonHint);
    window->setObjectName(QStringLiteral("ConfigManagerWindow"));
    window->setWindowTitle(localized(QStringLiteral("confman.title")));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The controller is the model's parent, not the window, so the model lasts as long as the
    // controller and can still finish its saves when the window is closing.
    controller->m_model = new ConfigManagerModel(ProgramState::shared().container.get(), controller);
    controller->m_view = new ConfigManagerView(controller->m_model, window);
    layout->addWidget(controller->m_view);
    window->setFixedSize(600, 480);
    connect(controller->m_view, &ConfigManagerView::closeRequested, controller,
            &PhpConfigManagerWindowController::closeFromButton);
    controller->setWindow(window);
    // Registered last, when window, model and view are in place. flushThenForget later compares
    // against this registration.
    WindowCoordinator::shared().setController(controller);
}

// The base class handles the close first. The saves then go on in the background, with guarded
// pointers to the model and this controller.
void PhpConfigManagerWindowController::windowWillClose()
{
    KSWindowController::windowWillClose();
    detach(flushThenForget(m_model, this), "Saving the limits");
}

// Unlike a close from the window itself, the button writes first and closes afterwards, so the
// window stays open until the saves have ended.
void PhpConfigManagerWindowController::closeFromButton()
{
    flushThenMaybeClose(m_model, true);
}
