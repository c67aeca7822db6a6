#pragma once

#include "ui/PrivilegedCommandRunners.h"
#include "ui/WindowController.h"

#include <QPointer>
#include <functional>
#include <memory>

// What the approval window carries: why, the exact line, and the two answers.
class PrivilegedCommandApprovalViewModel : public QObject
{
    Q_OBJECT
public:
    PrivilegedCommandApprovalViewModel(PrivilegedCommandReason reason, QString line,
                                       ApprovalRoad road = ApprovalRoad::interfaceTest, QObject* parent = nullptr)
        : QObject(parent), reason(reason), line(std::move(line)), road(road)
    {
    }
    const PrivilegedCommandReason reason;
    const QString line;
    const ApprovalRoad road;
    std::function<void()> onApprove;
    std::function<void()> onDeny;
};

// A lock, the title, a note on what approving does on the line's road, the whole line that would
// run (wrapped, selectable), and "Deny" and "Approve" (the default).
class PrivilegedCommandApprovalView : public QWidget
{
    Q_OBJECT
public:
    explicit PrivilegedCommandApprovalView(PrivilegedCommandApprovalViewModel* viewModel, QWidget* parent = nullptr);
};

// Shows the approval as a sheet on a window, or alone above other windows, and turns the first
// answer into true or false; any later click or close is ignored. Made only by create().
class PrivilegedCommandAlertWindowController : public WindowController
{
    Q_OBJECT
public:
    static std::unique_ptr<PrivilegedCommandAlertWindowController> create(
        PrivilegedCommandReason reason, QString line, ApprovalRoad road = ApprovalRoad::interfaceTest);

    PrivilegedCommandApprovalViewModel* viewModel() const { return m_viewModel; }
    bool didResolve() const { return m_didResolve; }

    // Waits for the answer; a window closed without one counts as a denial.
    QCoro::Task<bool> showModal(QWidget* parent);

    void windowWillClose() override;

Q_SIGNALS:
    void resolved(bool approved);

private:
    PrivilegedCommandAlertWindowController() = default;
    void resolve(bool approved);

    PrivilegedCommandApprovalViewModel* m_viewModel = nullptr;
    bool m_didResolve = false;
    bool m_answer = false;
    QPointer<QWidget> m_presentingWindow;
};

// Asks with the approval window, as a sheet of the active window when there is one. Told no road,
// it is an interface test's stand-in for the password prompt.
class PrivilegedCommandApprovalPresenter : public PrivilegedCommandApprovalPresenting
{
public:
    QCoro::Task<bool> present(PrivilegedCommandReason reason, QString line) override;
    QCoro::Task<bool> presentFor(ApprovalRoad road, PrivilegedCommandReason reason, QString line) override;
};
