/*
 * Swallows QEvent::Quit while at least one hold is alive and posts a new one when the last is
 * destroyed. Constructor and destructor keep the file-wide lists that an event filter on the
 * application consults, and quitDeferred carries a refused quit from that filter to the
 * destructor. No lock guards this shared state, so it must stay on one thread.
 */
#include "core/process/QuitHold.h"

#include "core/Log.h"
#include "core/settings/Localization.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QList>

namespace {

QList<const QuitHold*> holds;
QList<std::pair<QString, QString>> reasonsOfHolds; // beside `holds`, in the same order
bool quitDeferred = false;
std::function<void(const QStringList&)>& announcerSlot()
{
    static std::function<void(const QStringList&)> announcer;
    return announcer;
}

QStringList reasonTexts(bool english)
{
    QStringList texts;
    for (const auto& [key, argument] : reasonsOfHolds) {
        QString text = english ? localizedIn(key, QStringLiteral("en")) : localized(key);
        if (!argument.isEmpty())
            text = text.arg(argument);
        // Holds with the same key and argument share one text, so there may be fewer reasons than
        // holds.
        if (!texts.contains(text))
            texts << text;
    }
    return texts;
}

QString joined(const QStringList& texts)
{
    // Texts a, b, c become "a, b and c"; an empty list gives an empty string.
    if (texts.size() <= 1)
        return texts.value(0);
    return texts.mid(0, texts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + texts.last();
}

class QuitFilter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit || holds.isEmpty())
            return false;
        // Further quits during the same wait are swallowed too, but without another log line or
        // announcement.
        if (!quitDeferred) {
            quitDeferred = true;
            Log::shared().line(QStringLiteral("Quitting once ") + joined(reasonTexts(true)) + QLatin1Char('.'));
            if (const auto announcer = announcerSlot())
                announcer(reasonTexts(false));
        }
        event->ignore();
        return true;
    }
};

} // namespace

QuitHold::QuitHold(QString reasonKey, QString argument) : m_key(std::move(reasonKey)), m_argument(std::move(argument))
{
    static QuitFilter* filter = nullptr;
    QCoreApplication* application = QCoreApplication::instance();
    if (holds.isEmpty() && application) {
        if (!filter)
            filter = new QuitFilter();
        // Installed again, so that it is the first filter to see a quit.
        application->removeEventFilter(filter);
        application->installEventFilter(filter);
    }
    holds.append(this);
    reasonsOfHolds.append({m_key, m_argument});
}

QuitHold::~QuitHold()
{
    const qsizetype at = holds.indexOf(this);
    // The position found in holds also picks the reason to drop, so both lists must change
    // together.
    if (at >= 0) {
        holds.removeAt(at);
        reasonsOfHolds.removeAt(at);
    }
    if (holds.isEmpty() && quitDeferred) {
        // Reset before posting, because the event is handled later: a hold taken by then defers
        // that quit afresh and announces it again.
        quitDeferred = false;
        // The quit that was held back, asked for again the way quit() asks.
        if (QCoreApplication* application = QCoreApplication::instance())
            QCoreApplication::postEvent(application, new QEvent(QEvent::Quit));
    }
}

bool QuitHold::holding()
{
    return !holds.isEmpty();
}

bool QuitHold::quitWaiting()
{
    return quitDeferred;
}

QStringList QuitHold::reasons()
{
    return reasonTexts(false);
}

void QuitHold::setAnnouncer(std::function<void(const QStringList& reasons)> announcer)
{
    announcerSlot() = std::move(announcer);
}
