#pragma once

#include <QString>
#include <stdexcept>

// The one base of the program's exceptions; a message is always available as text.
class KarstwellError : public std::runtime_error
{
public:
    explicit KarstwellError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};
