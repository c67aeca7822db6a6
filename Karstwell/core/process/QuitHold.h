#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Holds a quit of the application back while work runs that must not be cut off halfway (a line
// run as root, a PHP switch between its first unlink and its link, the write of a php.ini file),
// and lets the quit through once the last such work has ended. Every quit asks through
// QCoreApplication::quit(), which sends QEvent::Quit: the tray's Quit, Ctrl+Q, an alert's quit
// button, SIGTERM and SIGHUP, the end of the session. Main thread only.
class QuitHold
{
public:
    // `reasonKey`: the localisation key of what the quit waits for, filled with `argument`
    // ("the switch to PHP %1 has linked it").
    explicit QuitHold(QString reasonKey, QString argument = QString());
    ~QuitHold();
    QuitHold(const QuitHold&) = delete;
    QuitHold& operator=(const QuitHold&) = delete;

    // Whether any work holds a quit back now.
    static bool holding();
    // Whether a quit was asked for and waits for the work.
    static bool quitWaiting();
    // What a held quit waits for now, in the user's language.
    static QStringList reasons();

    // Called once per held quit, when it is first held back, with what it waits for (in the
    // user's language); the program tells the user. The log says so in any case.
    static void setAnnouncer(std::function<void(const QStringList& reasons)> announcer);

private:
    QString m_key;
    QString m_argument;
};
