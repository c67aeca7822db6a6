/*
 * Picks the user's wording for an error by its runtime type, and for web errors by their kind as
 * well.
 */
#include "core/ErrorText.h"

#include "core/process/ShellProtocol.h"
#include "core/web/WebApiProtocol.h"

QString errorText(const std::exception& error)
{
    // Decided by type alone: every ShellError gets the time-out text, whatever its message.
    if (dynamic_cast<const ShellError*>(&error))
        return QStringLiteral("The command did not finish in the time it was given.");
    if (const auto* request = dynamic_cast<const WebApiError*>(&error)) {
        switch (request->kind) {
        case WebApiError::Kind::invalidURL:
            return QStringLiteral("The address of the request is not valid.");
        case WebApiError::Kind::networkError:
            return QStringLiteral("The server could not be reached.");
        case WebApiError::Kind::timedOut:
            return QStringLiteral("The server did not answer in time.");
        case WebApiError::Kind::other:
            return QStringLiteral("The request failed.");
        case WebApiError::Kind::tooLarge:
            return QStringLiteral("The server's answer was larger than the request allows.");
        }
    }
    // Reached by all other error types, and by a web error whose kind has no case above; the
    // message is read as UTF-8.
    return QString::fromUtf8(error.what());
}
