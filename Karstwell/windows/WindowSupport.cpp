/*
 * Shared helpers for the management windows: queued one-button sheets, headings and lists, muting
 * of the watchers, and redacted command output. Alerts pass through an AlertQueue, made at a
 * window's first alert and owned by that window as a child, so alerts still waiting vanish with
 * it. The two functions that return a std::function reference expose statics that start empty
 * until assigned; suspendWatchers and resumeWatchers read the Homebrew one afresh at each run.
 */
#include "windows/WindowSupport.h"

#include "KwAlert/KwAlert.h"
#include "KwAlert/KwWindowPosition.h"
#include "core/Log.h"
#include "core/settings/Localization.h"
#include "core/RedactedStream.h"
#include "homebrew/LogRedaction.h"
#include "php/watch/ConfigWatchManager.h"
#include "php/watch/Suspendable.h"
#include "ui/controls/BlockingOverlayView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The alerts of one window, child of the window so that it goes with it.
class AlertQueue : public QObject
{
public:
    using QObject::QObject;

    // The button and the style are left out, so two alerts with equal texts count as the same even
    // when those differ.
    static QString key(const windows::AlertRequest& request)
    {
        return request.title + QLatin1Char('\n') + request.description;
    }

    // Appends first and starts next() only when idle, which keeps the order of arrival. With A on
    // screen, pushing B, A and B again leaves one B waiting.
    void push(const windows::AlertRequest& request)
    {
        const QString said = key(request);
        if (m_showing && said == m_current)
            return;
        for (const windows::AlertRequest& waiting : m_waiting)
            if (key(waiting) == said)
                return;
        m_waiting.append(request);
        if (!m_showing)
            next();
    }

private:
    void next()
    {
        auto* window = qobject_cast<QWidget*>(parent());
        if (m_waiting.isEmpty() || !window) {
            // Idle again: the next push shows its sheet at once, even when it repeats the text
            // just closed.
            m_showing = false;
            m_current.clear();
            return;
        }
        const windows::AlertRequest request = m_waiting.takeFirst();
        m_showing = true;
        m_current = key(request);
        KwAlert alert;
        alert.withInformation(request.title, request.description, QString())
            .withPrimary(request.button, KwAlert::closeWith(KwAlert::firstButton));
        alert.viewController()->setProperty("alertStyle", static_cast<int>(request.style));
        // The window may be destroyed while its sheet is up, taking this queue with it; the
        // QPointer is then null and the callback does nothing.
        const QPointer<AlertQueue> self(this);
        alert.presentAsSheet(window, [self](int) {
            if (self)
                self->next();
        });
    }

    bool m_showing = false;
    QString m_current;
    QList<windows::AlertRequest> m_waiting;
};

} // namespace

namespace windows {

void presentQueuedAlert(QWidget* window, const AlertRequest& request)
{
    if (!window)
        return;
    static const QString name = QStringLiteral("sheetAlertQueue");
    // AlertQueue has no Q_OBJECT, so it is found as a plain QObject by its name and cast back. No
    // other direct child of the window may carry that name.
    auto* queue = static_cast<AlertQueue*>(window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly));
    if (!queue) {
        queue = new AlertQueue(window);
        queue->setObjectName(name);
    }
    queue->push(request);
}

// The family "varozu" reads varozu.warnings.removal.title, .desc and .button. The name fills the
// placeholder of the first two; the cancel text is the same for every family.
ConfirmationRequest removalQuestion(const QString& family, const QString& name)
{
    return {localized(family + QStringLiteral(".warnings.removal.title")).arg(name),
            localized(family + QStringLiteral(".warnings.removal.desc")).arg(name),
            localized(family + QStringLiteral(".warnings.removal.button")),
            localized(QStringLiteral("generic.cancel"))};
}

void placeNearTop(QWidget* window)
{
    if (window)
        positionNearTop(window, 70);
}

QWidget* makeHeader(const QString& symbol, const QColor& color, const QString& first, const QString& second,
                    bool firstBold, bool secondGrey, QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(15);
    auto* icon = new QLabel(symbol, header);
    icon->setObjectName(QStringLiteral("headerSymbol"));
    icon->setFixedSize(64, 64);
    icon->setAlignment(Qt::AlignCenter);
    QFont iconFont = icon->font();
    iconFont.setPixelSize(40);
    icon->setFont(iconFont);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    for (int i = 0; i < 2; ++i) {
        auto* label = new QLabel(i == 0 ? first : second, header);
        label->setObjectName(i == 0 ? QStringLiteral("headerTitle") : QStringLiteral("headerDescription"));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        QFont font = label->font();
        font.setPointSize(12);
        font.setBold(i == 0 && firstBold);
        label->setFont(font);
        if (i == 1 && secondGrey)
            label->setStyleSheet(QStringLiteral("color: gray;"));
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    return header;
}

std::function<std::shared_ptr<Suspendable>()>& homebrewWatcherSource()
{
    static std::function<std::shared_ptr<Suspendable>()> source;
    return source;
}

std::function<QCoro::Task<>(bool)>& configWatcherHandler()
{
    static std::function<QCoro::Task<>(bool)> handler;
    return handler;
}

namespace {
// Either watcher may be absent, which only shortens the list. Its shared pointers keep the
// watchers alive across the co_awaits of the callers, which handle them one after another.
QList<std::shared_ptr<Suspendable>> watchers()
{
    QList<std::shared_ptr<Suspendable>> list;
    if (homebrewWatcherSource())
        if (auto watcher = homebrewWatcherSource()())
            list << watcher;
    if (auto config = ConfigWatchManager::active())
        list << config;
    return list;
}
} // namespace

QCoro::Task<> suspendWatchers()
{
    for (const auto& watcher : watchers())
        co_await watcher->suspend();
}

QCoro::Task<> resumeWatchers()
{
    for (const auto& watcher : watchers())
        co_await watcher->resume();
}

QString lastLines(const QStringList& log)
{
    // Read from the start, so that a value an earlier piece opened (an auth JSON printed over
    // several lines) is still held in the last two.
    const qsizetype from = std::max<qsizetype>(0, log.size() - 2);
    // With five pieces, 0 to 2 are fed only for their effect on the stream and their output is
    // dropped, while 3 and 4 are joined and shown. With two or fewer, from is 0 and nothing is
    // skipped.
    RedactedStream output;
    for (qsizetype i = 0; i < from; ++i)
        output.add(log[i]);
    const QString shown = output.add(log.mid(from).join(QLatin1Char('\n')));
    return shown + output.tail();
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

OverlaidList makeOverlaidList(const QString& objectName, QWidget* parent)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    OverlaidList list;
    list.rows = new QVBoxLayout(content);
    list.rows->setContentsMargins(0, 0, 0, 0);
    list.rows->setSpacing(0);
    // Set only after the content has its layout: QScrollArea does not show a widget whose layout
    // is added later.
    scroll->setWidget(content);
    list.overlay = new BlockingOverlayView(scroll, parent);
    list.overlay->setObjectName(QStringLiteral("overlay"));
    return list;
}

void clearLayout(QVBoxLayout* layout)
{
    // Deleting an item leaves its widget alive, so each needs its own deletion. deleteLater waits
    // for the event loop, so a widget whose own signal led here is not destroyed under its
    // handler.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

// Spacers and nested layouts have no widget and are skipped.
QList<QWidget*> widgetsOf(const QVBoxLayout* layout)
{
    QList<QWidget*> list;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget())
            list << widget;
    return list;
}

QString redacted(const QString& text)
{
    return redactedForLog(text);
}

} // namespace windows
