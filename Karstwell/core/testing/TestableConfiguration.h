#pragma once

#include "core/ProgramState.h"
#include "core/testing/BatchFakeShellOutput.h"
#include "core/testing/FakeFile.h"
#include "core/JsonDecodingError.h"
#include "core/settings/Preferences.h"
#include "core/testing/TestableWebApi.h"
#include "core/versions/VersionNumber.h"
#include "platform/Platform.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>
#include <variant>

// The value a test configuration gives one preference: a bool or a text.
// JSON: {"bool": {"_0": true}} or {"string": {"_0": "elephant"}}.
class DeferredShellAnswers;

class PreferenceOverride
{
public:
    enum class Kind
    {
        boolean,
        string
    };

    static PreferenceOverride boolean(bool value) { return PreferenceOverride(value); }
    static PreferenceOverride string(QString value) { return PreferenceOverride(std::move(value)); }

    Kind kind() const { return std::holds_alternative<bool>(m_value) ? Kind::boolean : Kind::string; }
    bool boolValue() const { return std::get<bool>(m_value); }
    QString stringValue() const { return std::get<QString>(m_value); }
    // A QVariant of type bool or QString, as the preference cache holds it.
    QVariant value() const;

    QJsonObject toJson() const;
    // Throws JsonDecodingError; an object without exactly one key fails with
    // "Invalid number of keys found, expected one.".
    static PreferenceOverride fromJson(const QJsonValue& value);

    bool operator==(const PreferenceOverride&) const = default;

private:
    explicit PreferenceOverride(std::variant<bool, QString> value) : m_value(std::move(value)) {}
    std::variant<bool, QString> m_value;
};

// Why a test-configuration document could not be read. The message is the reason alone; where
// in the document it went wrong is kept apart, so callers can compare the reason exactly.
class TestableConfigurationError : public JsonDecodingError
{
public:
    TestableConfigurationError(const QString& reason, QString codingPath)
        : JsonDecodingError(reason), codingPath(std::move(codingPath))
    {
    }

    // Such as "preferenceOverrides[3]" or "filesystem./opt/homebrew/bin/php"; empty for the top.
    QString codingPath;

    // The reason followed by where it happened, for the log.
    QString description() const
    {
        return codingPath.isEmpty() ? message()
                                    : message() + QStringLiteral(" (at ") + codingPath + QLatin1Char(')');
    }
};

// A whole machine for a run against the test doubles: architecture and login shell, every entry on
// disk, the answer to every shell line and command, the web service's answers, preference and
// statistics values, feature flags, and a change of the PHP installation that may happen during
// the run. TestableConfigurationLoader turns it into doubles in a container.
struct TestableConfiguration
{
    struct PhpInstallationChange
    {
        QString notificationName;
        // In the form of commandOutput; they hold once the change has happened.
        QHash<QString, QString> commandOutputs;

        bool operator==(const PhpInstallationChange&) const = default;
    };

    QString architecture;
    // "systemLayout": "macOS" or "linux"; a machine that does not say is a Mac.
    std::optional<platform::SystemLayout> systemLayout;
    std::optional<QString> configuredShell;
    std::optional<QString> shellPath;
    FakeFiles filesystem;
    QHash<QString, BatchFakeShellOutput> shellOutput;
    // Answers not decoded yet (see fromJsonDocumentDeferringAnswers), for lines shellOutput does
    // not hold; null when every answer is in shellOutput.
    std::shared_ptr<const DeferredShellAnswers> deferredShellOutput;
    // Keyed by the executable path, a space and the arguments joined by spaces.
    QHash<QString, QString> commandOutput;
    bool allowsDelayedShellCommands = false;
    QMap<PreferenceName, PreferenceOverride> preferenceOverrides;
    QHash<QString, qint64> internalStatsOverrides;
    QList<ProgramFeatureFlag> enabledFeatures;
    QMap<QUrl, FakeWebApiResponse> apiGetResponses;
    QMap<QUrl, FakeWebApiResponse> apiPostResponses;
    std::optional<PhpInstallationChange> phpInstallationChange;

    // Known only in memory: never read from or written to the document.
    std::optional<VersionNumber> primaryPhpVersion;
    QList<VersionNumber> secondaryPhpVersions;

    // Every key except an absent optional one (no null values), never the two version fields.
    QJsonObject toJson() const;
    QByteArray toJsonDocument() const;

    // All or nothing: throws TestableConfigurationError when the document breaks any rule.
    static TestableConfiguration fromJson(const QJsonValue& value);
    // The same from a document's text. The shell answers, when their text is at least
    // `parallelFrom` bytes, are read on a second thread beside the rest of the document; the
    // result and any error are the same as those of reading it in one piece.
    static constexpr qsizetype defaultParallelFrom = 32 * 1024;
    static TestableConfiguration fromJsonDocument(const QByteArray& document,
                                                  qsizetype parallelFrom = defaultParallelFrom);
    // The same, except that the shell answers are only cut apart, into deferredShellOutput, and
    // each is decoded when the shell first asks for it: for the documents shipped with the
    // program, whose answers the tests decode whole. A document whose answers cannot be cut
    // apart is read as fromJsonDocument reads it. What this accepts, fromJsonDocument may still
    // refuse for an answer that breaks a rule.
    static TestableConfiguration fromJsonDocumentDeferringAnswers(const QByteArray& document);

    // Entries of the file map are compared by content.
    bool operator==(const TestableConfiguration& other) const;

private:
    static TestableConfiguration decode(const QJsonValue& value,
                                        std::optional<QHash<QString, BatchFakeShellOutput>> decodedShellOutput);
    static QHash<QString, BatchFakeShellOutput> shellAnswers(const QJsonValue& value);
};
