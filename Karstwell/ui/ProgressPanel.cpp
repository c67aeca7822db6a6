/*
 * Follows a running command in a small tool window. Output enters through addToConsole(), moves to
 * the controller's thread when needed, passes the model's redaction and reaches the console by the
 * consoleChanged signal, while the header setters make the view redraw its whole header. The view
 * only points at the model, which belongs to the controller. The caller owns the controller until
 * keepUntilClosed() makes it own itself.
 */
#include "ui/ProgressPanel.h"

#include "core/settings/Localization.h"
#include "platform/ActivationPolicy.h"
#include "ui/Labels.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

void ProgressPanelModel::setTitle(const QString& title)
{
    m_title = title;
    Q_EMIT headerChanged();
}

void ProgressPanelModel::setDescriptionText(const QString& text)
{
    m_descriptionText = text;
    Q_EMIT headerChanged();
}

void ProgressPanelModel::setIsInfo(bool isInfo)
{
    m_isInfo = isInfo;
    Q_EMIT headerChanged();
}

void ProgressPanelModel::setOffersClose(bool offers)
{
    m_offersClose = offers;
    Q_EMIT headerChanged();
}

void ProgressPanelModel::appendToConsole(const QString& chunk)
{
    if (chunk.isEmpty())
        return;
    const QString lines = m_output.add(chunk);
    const QString preview = m_output.preview();
    // Having no finished line is not enough to stop here: the unfinished one may have changed by
    // itself.
    if (lines.isEmpty() && preview == m_preview)
        return;
    // The unfinished line shown so far gives way to what it became.
    m_consoleText.chop(m_preview.size());
    // The console text ends with m_preview before and after this step. With "$ ab" shown and "ab"
    // as the preview, a chunk that completes the line as "abc" and a line break drops two
    // characters, then adds the whole line after the prompt.
    m_consoleText += lines;
    m_consoleText += preview;
    m_preview = preview;
    Q_EMIT consoleChanged();
}

TerminalConsoleView::TerminalConsoleView(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("ProgressPanelConsole"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font(QStringLiteral("Menlo"));
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("Menlo"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    font.setPointSizeF(10);
    setFont(font);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: white; }"));
    // The console shows what the command wrote; nothing keeps the old text but the model.
    setUndoRedoEnabled(false);
    document()->setDocumentMargin(6);
}

void TerminalConsoleView::setText(const QString& text)
{
    // The document's revision tells whether anything but this view changed it (the user typing),
    // without reading the whole text back.
    const bool untouched = document()->revision() == m_revision;
    if (untouched && text == m_shown)
        return;
    // Going from "$ ab" to "$ abc" inserts only "c". A preview that was replaced by different text
    // fails this prefix test and falls through to the full replacement.
    if (untouched && text.size() > m_shown.size() && QStringView(text).left(m_shown.size()) == m_shown) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(m_shown.size()));
    } else if (toPlainText() != text) {
        // The user typed into it, or the text was replaced: the model's text wins.
        setPlainText(text);
    } else {
        // An outside change left the document equal to the model's text, as when a typed letter
        // was deleted again: only the records catch up, and the scroll position stays.
        m_revision = document()->revision();
        m_shown = text;
        return;
    }
    m_shown = text;
    // Read after the edit, because this view's own insertion raises the revision too; an older
    // value would make the next call take it for typing.
    m_revision = document()->revision();
    // The bar is hidden but still drives the scrolling, and its maximum has grown with the text by
    // now.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

ProgressPanelView::ProgressPanelView(ProgressPanelModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("ProgressPanelView"));
    setFixedSize(591, 270);
    auto* column = ui::flushColumn(this);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 10, 20, 14);
    header->setSpacing(15);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("ProgressPanelIcon"));
    m_icon->setFixedSize(36, 36);
    header->addWidget(m_icon, 0, Qt::AlignTop | Qt::AlignLeft);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->setContentsMargins(0, 2, 0, 0);
    m_title = ui::label(QStringLiteral("ProgressPanelTitle"), this, 13, QFont::Bold);
    m_description = ui::label(QStringLiteral("ProgressPanelDescription"), this, 11);
    for (QLabel* label : {m_title, m_description}) {
        label->setWordWrap(false);
        // The width hint is ignored, so a long title cannot claim more room than the fixed panel
        // has.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(label);
    }
    header->addLayout(texts, 1);
    column->addLayout(header);

    m_console = new TerminalConsoleView(this);
    column->addWidget(m_console, 1);

    m_closeRow = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_closeRow);
    buttons->setContentsMargins(20, 8, 20, 8);
    buttons->addStretch(1);
    auto* close = new QPushButton(localized(QStringLiteral("generic.close")), m_closeRow);
    close->setObjectName(QStringLiteral("ProgressPanelClose"));
    buttons->addWidget(close);
    column->addWidget(m_closeRow);
    // Closes the panel around this view, not the view alone, so the controller learns of it.
    connect(close, &QPushButton::clicked, this, [this] { window()->close(); });

    connect(model, &ProgressPanelModel::headerChanged, this, &ProgressPanelView::updateHeader);
    connect(model, &ProgressPanelModel::consoleChanged, this, [this] { m_console->setText(m_model->consoleText()); });
    // The signals report later changes only, so what the model already holds is drawn once here,
    // the prompt included.
    updateHeader();
    m_console->setText(model->consoleText());
}

void ProgressPanelView::updateHeader()
{
    const auto icon = m_model->isInfo() ? QStyle::SP_MessageBoxInformation : QStyle::SP_MessageBoxWarning;
    m_icon->setPixmap(style()->standardIcon(icon).pixmap(36, 36));
    m_icon->setProperty("isInfo", m_model->isInfo());
    // One line each: what does not fit is cut with an ellipsis.
    const int width = qMax(50, this->width() - 20 - 20 - 36 - 15);
    m_title->setText(m_title->fontMetrics().elidedText(m_model->title(), Qt::ElideRight, width));
    m_title->setToolTip(m_model->title());
    m_description->setText(m_description->fontMetrics().elidedText(m_model->descriptionText(), Qt::ElideRight, width));
    // While the row is hidden, the console, which alone stretches, takes its height.
    m_closeRow->setVisible(m_model->offersClose());
}

TerminalProgressWindowController::TerminalProgressWindowController() : m_model(new ProgressPanelModel(this)) {}

TerminalProgressWindowController::~TerminalProgressWindowController() = default;

std::unique_ptr<TerminalProgressWindowController> TerminalProgressWindowController::display(const QString& title,
                                                                                              const QString& description)
{
    auto controller = std::make_unique<TerminalProgressWindowController>();
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    panel->setObjectName(QStringLiteral("TerminalProgressWindow"));
    panel->setWindowTitle(title);
    // The model is filled before the view is built, so the view's first update already shows both
    // texts.
    controller->model()->setTitle(title);
    controller->model()->setDescriptionText(description);
    ui::flushColumn(panel)->addWidget(new ProgressPanelView(controller->model(), panel));
    panel->setFixedSize(591, 270);
    controller->setWindow(panel);
    controller->showWindow();
    controller->moveToTopRightOfMainScreen();
    platform::activateIgnoringOtherApps(panel);
    return controller;
}

void TerminalProgressWindowController::addToConsole(const QString& chunk)
{
    // A call on the controller's own thread appends at once, ahead of chunks from other threads
    // that are still queued.
    if (QThread::currentThread() == thread()) {
        m_model->appendToConsole(chunk);
        return;
    }
    QMetaObject::invokeMethod(
        this, [self = QPointer<TerminalProgressWindowController>(this), chunk] {
            // The controller may be gone by the time the queued call runs; the chunk is then
            // dropped.
            if (self)
                self->m_model->appendToConsole(chunk);
        },
        Qt::QueuedConnection);
}

void TerminalProgressWindowController::keepUntilClosed(std::unique_ptr<TerminalProgressWindowController> controller)
{
    if (!controller)
        return;
    TerminalProgressWindowController* kept = controller.release();
    kept->m_model->setOffersClose(true);
    // From here no unique_ptr holds the controller, and closing the window is what deletes it.
    kept->m_ownsItself = true;
    // A panel closed earlier sends no further close, so the deletion is scheduled here or the
    // controller would leak.
    if (!kept->window() || !kept->window()->isVisible())
        kept->deleteLater();
}

void TerminalProgressWindowController::windowWillClose()
{
    // Deferred to the event loop because the window is still closing. Without the flag the
    // caller's unique_ptr does the deleting, and a second deletion here would clash with it.
    if (m_ownsItself)
        deleteLater();
}
