#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// The karstwell:// commands other programs may send: which prefix runs what.
class InterApp
{
public:
    struct Action
    {
        QString command;
        std::function<void(const QString& lastPiece)> action;
        // Runs the action when the received command starts with this row's command; the action
        // gets the last non-empty "/"-separated piece of the received command.
        bool run(const QString& received) const;
    };

    // The eleven rows, in the order they are matched.
    static QList<Action> actions();
    static void dispatch(const QString& command, const QList<Action>& actions);

    // The command a karstwell:// URL carries: its text after "karstwell://", as sent.
    static QString commandOf(const QUrl& url);
    // The URL a message from a later start of the program holds: exactly one well-formed
    // karstwell: URL and nothing else, or nothing.
    static std::optional<QUrl> urlOfMessage(const QByteArray& message);

    // Opens the domain list and brings it to the front; the domain list installs its window here.
    static inline std::function<void()> openDomainList;

    InterApp() = delete;
};
