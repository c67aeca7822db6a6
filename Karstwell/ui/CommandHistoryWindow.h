#pragma once

#include "core/process/LoggedCommand.h"
#include "ui/KSWindowController.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUuid>
#include <functional>

class CommandTracker;

// The tracker's runs as list rows, oldest first.
class CommandHistoryModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { CommandRole = Qt::UserRole + 1, CompletedRole, DurationTextRole, EvenRole };

    explicit CommandHistoryModel(CommandTracker* tracker, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const LoggedCommand* command(int row) const;

    // For tests and the benchmark: the clock the running rows count from.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

private:
    void reload();
    QPointer<CommandTracker> m_tracker;
    QList<LoggedCommand> m_commands;
};

// One row: a spinner or a check mark, the command in a monospaced font (two lines at most) and
// under it how long it ran or has been running.
class CommandHistoryDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int spinnerPhase = 0;
};

// The list, newest at the bottom. While rows of running commands are on screen a timer ticks every
// 80 ms and repaints only those rows.
class CommandHistoryView : public QWidget
{
    Q_OBJECT
public:
    explicit CommandHistoryView(CommandTracker* tracker, QWidget* parent = nullptr);

    CommandHistoryModel* model() const { return m_model; }
    QListView* list() const { return m_list; }
    // The running commands whose rows are on screen.
    const QSet<QUuid>& visibleCommandIds() const { return m_visible; }
    // Recomputes visibleCommandIds and starts or stops the ticking.
    void updateVisibleCommands();
    void tick();

private:
    CommandHistoryModel* m_model;
    CommandHistoryDelegate* m_delegate;
    QListView* m_list;
    QTimer m_ticker;
    QSet<QUuid> m_visible;
    int m_lastCount = 0;
};

class CommandHistoryWindowController : public KSWindowController
{
    Q_OBJECT
public:
    using KSWindowController::KSWindowController;
    QString windowName() const override { return QStringLiteral("CommandHistory"); }

    // Opens the window, or brings the open one back, centred 70 points above the middle of its
    // screen. The tracker is the shared container's unless one is given.
    static CommandHistoryWindowController* show(CommandTracker* tracker = nullptr);
    // Unregisters the name and lets the coordinator release the controller; the next show builds
    // a fresh window.
    void windowWillClose() override;

    CommandHistoryView* view() const { return m_view; }

private:
    CommandHistoryView* m_view = nullptr;
};
