#pragma once

#include <QObject>
#include <QString>
#include <memory>

class Container;
class PhpConfigurationFile;

// The detected PHP versions, the installations by version and the active installation.
class PhpEnvironments : public QObject
{
    Q_OBJECT
public:
    explicit PhpEnvironments(Container* container) : container(container) {}
    Container* container;

    // The loaded configuration file of the active installation that defines the key, the one
    // PHP reads last first. Nothing until the active installation is known here.
    virtual std::shared_ptr<PhpConfigurationFile> getConfigFile(const QString& key);
};
