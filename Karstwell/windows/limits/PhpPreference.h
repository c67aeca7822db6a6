#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

class Container;

// One php.ini directive of the linked PHP that the limits editor edits. Main thread.
class PhpPreference : public QObject
{
    Q_OBJECT
public:
    PhpPreference(Container* container, QString key, QObject* parent = nullptr)
        : QObject(parent), container(container), key(std::move(key))
    {
    }

    Container* container;
    const QString key;

    // Stores the text as the key's value in the ini file of the active installation that defines
    // it (the one PHP reads last), through that file's edit queue with the configuration watcher
    // muted; then asks the status menu to reload the installation in the background.
    // Throws PhpConfigurationFile::ReplacementError (missingFile when no loaded file defines the
    // key) or the file system's error.
    static QCoro::Task<> write(Container* container, QString key, QString value);
};
