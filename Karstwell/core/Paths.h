#pragma once

#include <QString>

class Container;

// Where Homebrew lives and the locations below it; the home folder of the file system in use.
class Paths
{
public:
    explicit Paths(Container* container);
    Container* container;

    QString binPath() const;
    QString homePath() const;
};
