#pragma once

#include <QString>
#include <stdexcept>

// A service of the operating system refused what was asked; the message says what and why.
namespace platform {

class PlatformError : public std::runtime_error
{
public:
    explicit PlatformError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace platform
