/*
 * Keeps the container pointer and takes the home folder from Qt.
 */
#include "core/Paths.h"

#include <QDir>

Paths::Paths(Container* c) : container(c) {}
QString Paths::binPath() const { return QStringLiteral("/opt/homebrew/bin"); }
QString Paths::homePath() const { return QDir::homePath(); }
