#include "ui/PrivilegedCommandApproval.h"

#include "core/settings/Localization.h"
#include "KwAlert/KwWindowPosition.h"
#include "platform/ActivationPolicy.h"
#include "ui/Labels.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

PrivilegedCommandApprovalView::PrivilegedCommandApprovalView(PrivilegedCommandApprovalViewModel* viewModel,
                                                             QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PrivilegedCommandApprovalView"));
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
    auto* note = new QLabel(localized(QStringLiteral("privileged.note")), this);
    note->setObjectName(QStringLiteral("PrivilegedCommandNote"));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    message->addWidget(note);
    // The exact line that would run with administrator rights, as plain text.
    auto* commandCaption = new QLabel(localized(QStringLiteral("privileged.command")), this);
    QFont caption = commandCaption->font();
    caption.setBold(true);
    commandCaption->setFont(caption);
    message->addWidget(commandCaption);
    auto* command = new QLabel(this);
    command->setObjectName(QStringLiteral("PrivilegedCommandText"));
    command->setTextFormat(Qt::PlainText);
    command->setText(viewModel->line);
    command->setWordWrap(true);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    command->setStyleSheet(QStringLiteral("QLabel { background: palette(base); padding: 6px; border-radius: 4px; }"));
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
    deny->setAutoDefault(false);
    auto* approve = new QPushButton(localized(QStringLiteral("privileged.approve")), this);
    approve->setObjectName(QStringLiteral("PrivilegedCommandApproveButton"));
    approve->setDefault(true);
    buttons->addWidget(deny);
    buttons->addWidget(approve);
    column->addLayout(buttons);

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
    void reject() override {}
};
} // namespace

std::unique_ptr<PrivilegedCommandAlertWindowController> PrivilegedCommandAlertWindowController::create(
    PrivilegedCommandReason reason, QString line)
{
    std::unique_ptr<PrivilegedCommandAlertWindowController> controller(new PrivilegedCommandAlertWindowController());
    controller->m_viewModel = new PrivilegedCommandApprovalViewModel(reason, std::move(line), controller.get());
    auto* window = new ApprovalDialog();
    window->setObjectName(QStringLiteral("PrivilegedCommandApprovalWindow"));
    window->setWindowTitle(localized(QStringLiteral("privileged.title")));
    auto* layout = ui::flushColumn(window);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new PrivilegedCommandApprovalView(controller->m_viewModel, window));
    controller->setWindow(window);
    return controller;
}

QCoro::Task<bool> PrivilegedCommandAlertWindowController::showModal(QWidget* parent)
{
    m_presentingWindow = parent;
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
        window->setParent(parent->window(), window->windowFlags() | Qt::Sheet);
        window->setWindowModality(Qt::WindowModal);
        window->show();
    } else {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        window->adjustSize();
        positionNearTop(window, 0);
        showWindow();
        platform::activateIgnoringOtherApps(window);
    }
    if (m_didResolve)
        co_return m_answer;
    const bool answer = co_await qCoro(this, &PrivilegedCommandAlertWindowController::resolved);
    co_return answer;
}

void PrivilegedCommandAlertWindowController::resolve(bool approved)
{
    if (m_didResolve)
        return;
    m_didResolve = true;
    m_answer = approved;
    // A sheet ends with its window; a parent that is gone is left alone.
    if (QWidget* window = this->window()) {
        if (m_presentingWindow && window->parentWidget() == m_presentingWindow->window())
            window->setParent(nullptr, window->windowFlags() & ~Qt::Sheet);
        window->hide();
    }
    Q_EMIT resolved(approved);
}

void PrivilegedCommandAlertWindowController::windowWillClose()
{
    if (!m_didResolve)
        resolve(false);
}

QCoro::Task<bool> PrivilegedCommandApprovalPresenter::present(PrivilegedCommandReason reason, QString line)
{
    auto controller = PrivilegedCommandAlertWindowController::create(reason, std::move(line));
    QWidget* parent = QApplication::activeWindow();
    const bool answer = co_await controller->showModal(parent);
    co_return answer;
}
