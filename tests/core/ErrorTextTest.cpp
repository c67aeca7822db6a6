// What an error says where a user reads it: never a name the program uses among itself.
#include "core/ErrorText.h"
#include "core/process/ShellProtocol.h"
#include "core/testing/TestableFileSystem.h"
#include "core/web/WebApiProtocol.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <functional>

// Every error is caught as std::exception, so errorText gets only a base reference and has to tell
// the concrete kinds apart itself.
TEST(ErrorText, InternalNamesArePutInWordsAndOtherMessagesStay)
{
    // The \b on both sides limits a match to whole words in this exact case: "another failure"
    // passes, while "failed: other" does not.
    const QRegularExpression internalName(QStringLiteral("\\b(timedOut|networkError|invalidURL|other|tooLarge|fileMissing)\\b"));
    using Kind = WebApiError::Kind;
    const struct
    {
        const char* what;
        // A function that throws, rather than an error object, lets unrelated error types share
        // one table.
        std::function<void()> raise;
    } cases[] = {
        {"a shell run's time-out", [] { throw ShellError(); }},
        {"an address", [] { throw WebApiError(Kind::invalidURL); }},
        {"no network", [] { throw WebApiError(Kind::networkError); }},
        {"a request's time-out", [] { throw WebApiError(Kind::timedOut); }},
        {"another request failure", [] { throw WebApiError(Kind::other); }},
        {"an answer over the size limit", [] { throw WebApiError(Kind::tooLarge); }},
        {"a missing file", [] { throw TestableFileSystemError(TestableFileSystemError::Kind::fileMissing, QStringLiteral("/etc/php.ini")); }},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
        } catch (const std::exception& error) {
            const QString text = errorText(error);
            EXPECT_FALSE(text.isEmpty()) << c.what;
            EXPECT_FALSE(internalName.match(text).hasMatch()) << c.what << ": " << qPrintable(text);
        }
    }
    // A message already written for the user comes back word for word, with nothing added around
    // it.
    EXPECT_EQ(errorText(KarstwellError(QStringLiteral("The disk is full."))), QStringLiteral("The disk is full."));
}
