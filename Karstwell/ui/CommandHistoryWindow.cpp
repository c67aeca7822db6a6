/*
 * Shows the tracker's commands as a live list in a floating window. A change in the tracker makes
 * the model copy the commands and reset; the view then scrolls down if their number changed and
 * collects the running rows on screen. That set decides whether the timer runs. Each tick advances
 * the delegate's spinner phase and repaints those rows, which also makes the model work out their
 * elapsed time afresh.
 */
#include "ui/CommandHistoryWindow.h"

#include "core/Container.h"
#include "core/process/CommandTracker.h"
#include "core/ProgramState.h"
#include "core/settings/Localization.h"
#include "KwAlert/KwWindowPosition.h"
#include "ui/Labels.h"
#include "ui/OpenWindows.h"
#include "ui/WindowCoordinator.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

CommandHistoryModel::CommandHistoryModel(CommandTracker* tracker, QObject* parent)
    : QAbstractListModel(parent), m_tracker(tracker)
{
    if (tracker)
        connect(tracker, &CommandTracker::commandsChanged, this, &CommandHistoryModel::reload);
    // Fills the rows at once instead of at the tracker's first change; without a tracker the list
    // is empty.
    reload();
}

void CommandHistoryModel::reload()
{
    beginResetModel();
    // The list is swapped between begin and end, as attached views need for a reset. Pointers from
    // command() point into the old list, so they must not be kept across this. The guarded tracker
    // pointer turns null if the tracker is destroyed, and the next reload then gives no rows.
    m_commands = m_tracker ? m_tracker->commands() : QList<LoggedCommand>();
    endResetModel();
}

int CommandHistoryModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_commands.size());
}

const LoggedCommand* CommandHistoryModel::command(int row) const
{
    // Null for a row out of range; data relies on this for an invalid index, whose row is -1.
    return row >= 0 && row < m_commands.size() ? &m_commands[row] : nullptr;
}

QVariant CommandHistoryModel::data(const QModelIndex& index, int role) const
{
    const LoggedCommand* command = this->command(index.row());
    if (!command)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case CommandRole:
        return command->command;
    case CompletedRole:
        return command->isCompleted();
    case EvenRole:
        return index.row() % 2 == 0;
    case DurationTextRole: {
        // A running command is measured up to the clock's present time, so a repaint alone moves
        // its text on. With 1500 ms between start and end, elapsed is 1.5 seconds.
        const QDateTime end = command->completedAt.value_or(now());
        const Seconds elapsed(command->startedAt.msecsTo(end) / 1000.0);
        return LoggedCommand::durationText(elapsed, command->isCompleted());
    }
    default:
        return {};
    }
}

namespace {
// sizeHint and paint both take their fonts from these two helpers; with different fonts the
// measured height would no longer fit the drawn text.
QFont commandFont(const QFont& base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12);
    Q_UNUSED(base);
    return font;
}
QFont durationFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(11);
    return font;
}
// Room kept for the mark left of the text; textWidthIn and paint must both count it.
constexpr int markWidth = 16;
constexpr int inset = 2;
} // namespace

namespace {
// The command as at most two lines of the given width, the rest cut off with an ellipsis.
QStringList commandLines(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int start = 0;
    // start tracks how much of the text the lines have used up, which shows afterwards whether
    // anything is left over.
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines << text.mid(start, line.textLength());
        start += line.textLength();
    }
    layout.endLayout();
    // The last line is rebuilt from its own text plus the remainder, so the ellipsis appears only
    // when text was left over. If 100 characters fill lines of 40 and 38, start is 78 and the
    // second line is cut from characters 40 to 99.
    if (start < text.size() && !lines.isEmpty())
        lines.last() = metrics.elidedText(lines.last() + text.mid(start), Qt::ElideRight, width);
    return lines;
}

int textWidthIn(const QStyleOptionViewItem& option)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // An option without a width falls back to the viewport's, and to 600 when there is no view.
    const int rowWidth = option.rect.width() > 0 ? option.rect.width() : (view ? view->viewport()->width() : 600);
    // Takes off paint's side margins of 10 each, the mark and the gap of 8 after it: a row of 600
    // leaves 556 for text. The floor of 10 keeps the layout width positive in a very narrow row.
    return qMax(10, rowWidth - 20 - markWidth - 8);
}
} // namespace

QSize CommandHistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFont font = commandFont(option.font);
    // Keeps room for one line even if the layout returns none.
    const int lines = qMax<qsizetype>(1, commandLines(index.data(CommandHistoryModel::CommandRole).toString(), font,
                                                      textWidthIn(option)).size());
    const QFontMetrics command(font);
    const QFontMetrics duration(durationFont(option.font));
    // Adds up the same gaps paint uses, so the two must change together. With line spacings of 15
    // and 13, a two-line command needs 2 + 4 + 30 + 2 + 13 + 4 + 2 = 57.
    return QSize(400, inset + 4 + command.lineSpacing() * lines + 2 + duration.lineSpacing() + 4 + inset);
}

void CommandHistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view draws its rows with a shared painter, so the pen, brush, font and hints set here
    // are undone at the end.
    painter->save();
    const bool even = index.data(CommandHistoryModel::EvenRole).toBool();
    painter->fillRect(option.rect, option.palette.color(even ? QPalette::Base : QPalette::AlternateBase));
    const QRect area = option.rect.adjusted(10, inset + 4, -10, -inset - 4);
    const QFont cmdFont = commandFont(option.font);
    const QFontMetrics cmd(cmdFont);

    // The mark, centred in 16 points, on the first line.
    const QRectF mark(area.left(), area.top() + (cmd.height() - 14) / 2.0, 14, 14);
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(CommandHistoryModel::CompletedRole).toBool()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x2d, 0xa4, 0x4e));
        painter->drawEllipse(mark);
        painter->setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = mark.center();
        painter->drawPolyline(QPolygonF{c + QPointF(-3.5, 0), c + QPointF(-1, 2.5), c + QPointF(3.5, -2.5)});
    } else {
        // A small spinner: twelve spokes, the brightest one turning with the phase.
        const QPointF c = mark.center();
        for (int i = 0; i < 12; ++i) {
            // Adding 12 keeps the remainder from going negative when i is below the phase. At
            // phase 2, spoke 2 has age 0 and is opaque, spoke 3 has age 1 and alpha 12/13, and
            // spoke 1 has age 11 and alpha 2/13; dividing by 13 keeps even that one visible.
            const int age = (i - spinnerPhase + 12) % 12;
            QColor spoke = option.palette.color(QPalette::Text);
            spoke.setAlphaF(1.0 - age / 13.0);
            painter->setPen(QPen(spoke, 1.5, Qt::SolidLine, Qt::RoundCap));
            const qreal angle = i * M_PI / 6;
            painter->drawLine(c + QPointF(qCos(angle), qSin(angle)) * 3, c + QPointF(qCos(angle), qSin(angle)) * 6.5);
        }
    }

    // The command, then the duration under it in the secondary colour.
    const int textLeft = area.left() + markWidth + 8;
    // The same helper as in sizeHint, so that the command breaks into the same lines at the same
    // width.
    const int textWidth = textWidthIn(option);
    painter->setFont(cmdFont);
    painter->setPen(option.palette.color(QPalette::Text));
    int y = area.top();
    for (const QString& line : commandLines(index.data(CommandHistoryModel::CommandRole).toString(), cmdFont, textWidth)) {
        // Trimming drops the space that a line break leaves at the end of a line.
        painter->drawText(QRect(textLeft, y, textWidth, cmd.height()), Qt::AlignLeft | Qt::AlignVCenter, line.trimmed());
        y += cmd.lineSpacing();
    }
    const QFont small = durationFont(option.font);
    painter->setFont(small);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawText(QRect(textLeft, y + 2, textWidth, QFontMetrics(small).height()), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(CommandHistoryModel::DurationTextRole).toString());
    painter->restore();
}

CommandHistoryView::CommandHistoryView(CommandTracker* tracker, QWidget* parent)
    : QWidget(parent), m_model(new CommandHistoryModel(tracker, this)), m_delegate(new CommandHistoryDelegate(this)),
      m_list(new QListView(this))
{
    setObjectName(QStringLiteral("CommandHistoryView"));
    setMinimumSize(400, 200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_list->setObjectName(QStringLiteral("CommandHistoryList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    // Rows are laid out again when the list is resized, since the width decides whether a command
    // needs a second line.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_list);

    m_ticker.setInterval(80);
    connect(&m_ticker, &QTimer::timeout, this, &CommandHistoryView::tick);
    // Connected after setModel, so the list has already dealt with the reset when this runs and
    // can scroll to the new rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        const int count = m_model->rowCount();
        // A reset that keeps the count, as when a command finishes, does not pull a reader down to
        // the end.
        if (count != m_lastCount && count > 0)
            m_list->scrollToBottom();
        m_lastCount = count;
        updateVisibleCommands();
    });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &CommandHistoryView::updateVisibleCommands);
    // The model filled itself before the connection above existed, so the first state is handled
    // by hand.
    m_lastCount = m_model->rowCount();
    if (m_lastCount > 0)
        m_list->scrollToBottom();
    updateVisibleCommands();
}

void CommandHistoryView::updateVisibleCommands()
{
    m_visible.clear();
    const QRect viewport = m_list->viewport()->rect();
    const int count = m_model->rowCount();
    QModelIndex top = m_list->indexAt(viewport.topLeft());
    // With no row under the top corner, the search starts at the first row.
    int first = top.isValid() ? top.row() : 0;
    for (int row = first; row < count; ++row) {
        const QModelIndex index = m_model->index(row);
        const QRect rect = m_list->visualRect(index);
        // Rows run downwards, so the first one below the viewport ends the search.
        if (rect.top() > viewport.bottom())
            break;
        if (!rect.intersects(viewport))
            continue;
        const LoggedCommand* command = m_model->command(row);
        if (command && !command->isCompleted())
            m_visible.insert(command->id);
    }
    // An active timer is left running: starting it again would restart its interval, and frequent
    // updates would hold back the ticks.
    if (m_visible.isEmpty())
        m_ticker.stop();
    else if (!m_ticker.isActive())
        m_ticker.start();
}

void CommandHistoryView::tick()
{
    m_delegate->spinnerPhase = (m_delegate->spinnerPhase + 1) % 12;
    // Only the running rows on screen change.
    const int count = m_model->rowCount();
    for (int row = 0; row < count; ++row) {
        const LoggedCommand* command = m_model->command(row);
        if (command && m_visible.contains(command->id))
            m_list->viewport()->update(m_list->visualRect(m_model->index(row)));
    }
}

CommandHistoryWindowController* CommandHistoryWindowController::show(CommandTracker* tracker)
{
    WindowCoordinator& coordinator = WindowCoordinator::shared();
    // The tracker matters only when the window is built; an open window keeps the one it has. With
    // neither a tracker nor a container, the window shows an empty list.
    if (!coordinator.controller<CommandHistoryWindowController>()) {
        if (!tracker)
            if (const auto container = ProgramState::shared().container)
                tracker = container->commandTracker.get();
        auto* controller = new CommandHistoryWindowController();
        // A window of the program's own (it gets the application's menu bar, and with it Ctrl+W)
        // that floats above the others; Escape closes it, as it closes a panel.
        auto* panel = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
        panel->setObjectName(QStringLiteral("CommandHistoryWindow"));
        panel->setWindowTitle(localized(QStringLiteral("command_history.title")));
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
        QObject::connect(escape, &QShortcut::activated, panel, &QWidget::close);
        controller->m_view = new CommandHistoryView(tracker, panel);
        ui::flushColumn(panel)->addWidget(controller->m_view);
        panel->resize(600, 400);
        controller->setWindow(panel);
        coordinator.setController(controller);
    }
    auto* controller = coordinator.bringToFront<CommandHistoryWindowController>();
    if (controller && controller->window())
        positionNearTop(controller->window(), 70);
    return controller;
}

void CommandHistoryWindowController::windowWillClose()
{
    // The name goes first, because forget may release this controller.
    OpenWindows::shared().removeWindow(windowName());
    WindowCoordinator::shared().forget<CommandHistoryWindowController>();
}
