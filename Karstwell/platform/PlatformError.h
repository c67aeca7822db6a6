#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// The base of every exception the program throws, the platform layer's own included; its message
// is always available as text.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A service of the operating system refused what was asked; the message says what and why.
class PlatformError : public Error
{
public:
    using Error::Error;
};

} // namespace platform
