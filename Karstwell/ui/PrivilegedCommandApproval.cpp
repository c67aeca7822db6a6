/*
 * Asks the user to approve or deny one privileged command line and hands the answer back as a
 * coroutine result. The presenter creates a controller, which builds a view model and a dialog
 * around the view, then awaits its showModal. The buttons call the view model's callbacks, which
 * lead to resolve(); that records the first answer, hides the window and emits the signal that the
 * coroutine is waiting for. A missing window, or one that closes without an answer, counts as a
 * denial.
 */
#include "ui/PrivilegedCommandApproval.h"

#include "core/settings/Localization.h"
#include "KwAlert/KwWindowPosition.h"
#include "platform/ActivationPolicy.h"
#include "ui/Labels.h"
#include "ui/controls/CommandLineView.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// What approving does, said for the road the line takes.
QString noteKey(ApprovalRoad road)
{
    // There is no default label, so a compiler that checks enum switches can point out a road
    // added later without a note of its own. The interface-test road leaves the switch and takes
    // the final return.
    switch (road) {
    case ApprovalRoad::administratorDouble:
        return QStringLiteral("privileged.note.administrator_double");
    case ApprovalRoad::pkexec:
        return QStringLiteral("privileged.note.pkexec");
    case ApprovalRoad::interfaceTest:
        break;
    }
    return QStringLiteral("privileged.note.interface_test");
}
} // namespace

PrivilegedCommandApprovalView::PrivilegedCommandApprovalView(PrivilegedCommandApprovalViewModel* viewModel,
                                                             QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PrivilegedCommandApprovalView"));
    // The fixed width makes the wrapped note decide its own height, and the dialog's layout then
    // sizes the window to fit.
    setFixedWidth(500);
    setAutoFillBackground(true);
    auto* column = ui::flushColumn(this);

    auto* message = new QVBoxLayout();
    message->setContentsMargins(15, 15, 15, 15);
    message->setSpacing(8);
    auto* titleRow = new QHBoxLayout();
    auto* lock = new QLabel(this);
    lock->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(26, 26));
    titleRow->addWidget(lock);
    auto* title = new QLabel(localized(QStringLiteral("privileged.title")), this);
    title->setObjectName(QStringLiteral("PrivilegedCommandTitle"));
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    titleRow->addWidget(title, 1);
    message->addLayout(titleRow);
    auto* note = new QLabel(localized(noteKey(viewModel->road)), this);
    note->setObjectName(QStringLiteral("PrivilegedCommandNote"));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    message->addWidget(note);
    // The exact line that would run with administrator rights, whole and as plain text.
    auto* commandCaption = new QLabel(localized(QStringLiteral("privileged.command")), this);
    QFont caption = commandCaption->font();
    caption.setBold(true);
    commandCaption->setFont(caption);
    message->addWidget(commandCaption);
    auto* command = new CommandLineView(viewModel->line, this);
    command->setObjectName(QStringLiteral("PrivilegedCommandText"));
    message->addWidget(command);
    column->addLayout(message);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(24, 16, 24, 16);
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto* deny = new QPushButton(localized(QStringLiteral("privileged.deny")), this);
    deny->setObjectName(QStringLiteral("PrivilegedCommandDenyButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
    // takes over Return. Switching that off leaves Return with the approve button even while this
    // one has the focus.
    deny->setAutoDefault(false);
    auto* approve = new QPushButton(localized(QStringLiteral("privileged.approve")), this);
    approve->setObjectName(QStringLiteral("PrivilegedCommandApproveButton"));
    approve->setDefault(true);
    buttons->addWidget(deny);
    buttons->addWidget(approve);
    column->addLayout(buttons);

    // The callback is looked up at the click, not now: showModal sets it only after the view has
    // been built. Until then a click does nothing. The view model is captured as a bare pointer
    // and must outlive the buttons.
    connect(deny, &QPushButton::clicked, this, [viewModel] {
        if (viewModel->onDeny)
            viewModel->onDeny();
    });
    connect(approve, &QPushButton::clicked, this, [viewModel] {
        if (viewModel->onApprove)
            viewModel->onApprove();
    });
}

namespace {
// Return presses the default button; there is no cancel shortcut, only the two buttons.
class ApprovalDialog : public QDialog
{
public:
    ApprovalDialog() : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}
    // QDialog routes Escape, and a close request while it is visible, through reject(). Doing
    // nothing here keeps the dialog open, so neither of them can answer the question.
    void reject() override {}
};
} // namespace

std::unique_ptr<PrivilegedCommandAlertWindowController> PrivilegedCommandAlertWindowController::create(
    PrivilegedCommandReason reason, QString line, ApprovalRoad road)
{
    std::unique_ptr<PrivilegedCommandAlertWindowController> controller(new PrivilegedCommandAlertWindowController());
    controller->m_viewModel = new PrivilegedCommandApprovalViewModel(reason, std::move(line), road, controller.get());
    auto* window = new ApprovalDialog();
    window->setObjectName(QStringLiteral("PrivilegedCommandApprovalWindow"));
    window->setWindowTitle(localized(QStringLiteral("privileged.title")));
    auto* layout = ui::flushColumn(window);
    // The window keeps to its content's preferred size, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new PrivilegedCommandApprovalView(controller->m_viewModel, window));
    controller->setWindow(window);
    return controller;
}

QCoro::Task<bool> PrivilegedCommandAlertWindowController::showModal(QWidget* parent)
{
    m_presentingWindow = parent;
    // The callbacks are stored in the view model and could be called when the controller is
    // already gone; the guarded pointer is then null and the call is ignored.
    QPointer<PrivilegedCommandAlertWindowController> self(this);
    m_viewModel->onApprove = [self] {
        if (self)
            self->resolve(true);
    };
    m_viewModel->onDeny = [self] {
        if (self)
            self->resolve(false);
    };
    QWidget* window = this->window();
    if (!window) {
        resolve(false);
        co_return false;
    }
    if (parent) {
        // The sheet is attached to the top-level window, since `parent` may be a widget inside it.
        // setParent replaces the window flags and hides the widget, so the old flags are passed
        // along and show() has to follow.
        window->setParent(parent->window(), window->windowFlags() | Qt::Sheet);
        window->setWindowModality(Qt::WindowModal);
        window->show();
    } else {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // The size is settled before the window is placed, so that the position suits its final
        // dimensions.
        window->adjustSize();
        positionNearTop(window, 0);
        showWindow();
        platform::activateIgnoringOtherApps(window);
    }
    // If the answer was given while the window was being shown, the signal has already gone out.
    // Awaiting it now would wait for an emission that does not come again, because resolve() acts
    // only once.
    if (m_didResolve)
        co_return m_answer;
    const bool answer = co_await qCoro(this, &PrivilegedCommandAlertWindowController::resolved);
    co_return answer;
}

void PrivilegedCommandAlertWindowController::resolve(bool approved)
{
    // The first answer stands: if the window closes after an approval, a later resolve(false)
    // returns here and `m_answer` stays true.
    if (m_didResolve)
        return;
    // The answer is recorded before the window is hidden and the signal sent, so code that runs in
    // response to either finds the question settled.
    m_didResolve = true;
    m_answer = approved;
    // A sheet ends with its window; a parent that is gone is left alone.
    if (QWidget* window = this->window()) {
        // This compares with the same top-level window that showModal attached the sheet to.
        // Detaching the dialog means it is no longer a child that Qt would delete together with
        // that window.
        if (m_presentingWindow && window->parentWidget() == m_presentingWindow->window())
            window->setParent(nullptr, window->windowFlags() & ~Qt::Sheet);
        // The window is hidden rather than closed, because the dialog's empty reject() would keep
        // it on screen after a close request.
        window->hide();
    }
    // Emitted last, since it wakes the coroutine waiting in showModal, whose caller may then let
    // go of the controller.
    Q_EMIT resolved(approved);
}

void PrivilegedCommandAlertWindowController::windowWillClose()
{
    if (!m_didResolve)
        resolve(false);
}

QCoro::Task<bool> PrivilegedCommandApprovalPresenter::present(PrivilegedCommandReason reason, QString line)
{
    const bool answer = co_await presentFor(ApprovalRoad::interfaceTest, reason, std::move(line));
    co_return answer;
}

QCoro::Task<bool> PrivilegedCommandApprovalPresenter::presentFor(ApprovalRoad road, PrivilegedCommandReason reason,
                                                                 QString line)
{
    // The controller is a local of this coroutine, so it stays alive while the answer is awaited
    // and is destroyed, if nothing else happens first, when the coroutine ends.
    auto controller = PrivilegedCommandAlertWindowController::create(reason, std::move(line), road);
    // The active window is read before the dialog appears, so it cannot be the dialog itself. When
    // none of the program's windows is active this is null, and showModal presents a free-standing
    // window that stays on top.
    QWidget* parent = QApplication::activeWindow();
    const bool answer = co_await controller->showModal(parent);
    co_return answer;
}
