#pragma once

#include <QAction>
#include <QByteArray>
#include <QKeySequence>
#include <QString>

// A menu item that carries one Xdebug mode. `action` names the handler of the status menu that
// the item is wired to when the menu is built.
class XdebugMenuItem : public QAction
{
    Q_OBJECT
public:
    XdebugMenuItem(const QString& title, const QByteArray& action, const QString& keyEquivalent,
                   QObject* parent = nullptr)
        : QAction(title, parent), action(action)
    {
        if (!keyEquivalent.isEmpty())
            setShortcut(QKeySequence(keyEquivalent));
    }

    QByteArray action;
    QString mode;
};
