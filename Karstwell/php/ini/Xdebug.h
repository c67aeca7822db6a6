#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class Container;
class PhpConfigurationFile;
class QObject;
class XdebugMenuItem;

// Which Xdebug modes the linked PHP's configuration turns on ("xdebug.mode"), and the menu items
// that show them. Reads the in-memory configuration only; main thread.
class Xdebug
{
public:
    explicit Xdebug(Container* container) : container(container) {}

    // Every mode the menu offers, in menu order.
    static const QStringList knownModes;

    // The known modes in a value of "xdebug.mode", in the value's order, as often as they occur.
    // Read as PHP reads it: surrounding quotes removed, split on commas, blanks trimmed; case matters.
    static QStringList modesIn(const std::optional<QString>& value);
    // The modes of the file that defines "xdebug.mode"; empty without one.
    static QStringList activeModes(const PhpConfigurationFile* file);

    // The modes of the active installation's file that defines "xdebug.mode".
    QStringList activeModes() const;
    // One item per known mode, checked when active; owned by `parent`.
    QList<XdebugMenuItem*> menuItems(QObject* parent) const;

    Container* container;
};
