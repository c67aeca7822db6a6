#pragma once

#include <QObject>

class Container;

// The detected PHP versions, the installations by version and the active installation.
class PhpEnvironments : public QObject
{
    Q_OBJECT
public:
    explicit PhpEnvironments(Container* container) : container(container) {}
    Container* container;
};
