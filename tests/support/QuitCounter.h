#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <functional>

namespace kwtest {

// Counts the quits that reach the application (and keeps them from ending the test's loop),
// noting what had happened when each one came through. Work that holds a quit back sees it first.
class QuitCounter : public QObject
{
public:
    explicit QuitCounter(std::function<QString()> state = {}) : m_state(std::move(state))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~QuitCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit)
            return false;
        ++quits;
        if (m_state)
            stateAtQuit = m_state();
        return true;
    }
    // As QCoreApplication::quit() asks.
    static void quit()
    {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    }
    int quits = 0;
    QString stateAtQuit;

private:
    std::function<QString()> m_state;
};

} // namespace kwtest
