#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <optional>

class MainMenu;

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

    // One row of the command table as the program builds it: the prefix, whether it needs Valet,
    // and the status menu's own action it reaches (with the last piece of the command).
    struct Row
    {
        const char* command;
        bool onlyWithValet;
        void (*reach)(MainMenu& menu, const QString& lastPiece);
    };
    // The eleven rows, in the order they are matched; fixed when the program is built.
    static const std::array<Row, 11>& rows();

    // The same rows as actions, in the order they are matched.
    static QList<Action> actions();
    // Runs every matching row; answers whether any matched. A command that matches none is logged
    // once per text.
    static bool dispatch(const QString& command, const QList<Action>& actions);
    // Forgets which unknown commands were logged.
    static void resetForTesting();

    // The command a karstwell:// URL carries: its text after "karstwell://", as sent.
    static QString commandOf(const QUrl& url);
    // The URL a message from a later start of the program holds: exactly one well-formed
    // karstwell: URL and nothing else, or nothing.
    static std::optional<QUrl> urlOfMessage(const QByteArray& message);

    InterApp() = delete;
};
