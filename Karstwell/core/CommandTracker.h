/*
 * Carries a limit that is set on construction and const afterwards.
 */
#pragma once

#include <QObject>

class CommandTracker : public QObject
{
    Q_OBJECT
public:
    explicit CommandTracker(int limit) : limit(limit) {}
    const int limit;
};
