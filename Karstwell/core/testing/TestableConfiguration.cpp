/*
 * Turns the JSON document of a described machine into a TestableConfiguration and back. Reading
 * ends in decode, which checks the form of what it reads and throws an error naming the place. The
 * two document readers first try to cut the shell answers out of the raw text, one to decode them
 * on a second thread, the other to keep them deferred, and both fall back to reading the whole
 * text when that way fails. Writing goes through toJson, which joins deferred and decoded answers
 * in one object again.
 */
#include "core/testing/TestableConfiguration.h"

#include "core/testing/DeferredShellAnswers.h"
#include "core/testing/JsonStringEnd.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <future>
#include <limits>

namespace {

// Serves two cases of a preference override: an object without exactly one key, and a single key
// that is neither bool nor string.
const QString invalidKeyCount = QStringLiteral("Invalid number of keys found, expected one.");

[[noreturn]] void fail(const QString& reason, const QString& codingPath)
{
    throw TestableConfigurationError(reason, codingPath);
}

// Builds the place shown in errors: an empty path and filesystem give filesystem, and adding
// /etc/hosts gives filesystem./etc/hosts. Dots inside a key are not escaped, so the result is for
// people to read and cannot be split again.
QString child(const QString& path, const QString& key)
{
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

QString element(const QString& path, qsizetype index)
{
    return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// Runs a reader of a nested record and gives its failure the place it happened.
template <typename Read> auto nested(const QString& path, Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const TestableConfigurationError&) {
        // An error that already names its place passes unchanged, so the innermost path is the one
        // reported.
        throw;
    } catch (const JsonDecodingError& error) {
        fail(error.message(), path);
    }
}

// A required key; null counts as missing a value of the right form.
QJsonValue required(const QJsonObject& object, const QString& key, const QString& path)
{
    // The path given is that of the object lacking the key, which is empty at the top level. A key
    // holding null passes here and is refused by the type check that follows.
    if (!object.contains(key))
        fail(QStringLiteral("The required key \"%1\" is missing.").arg(key), path);
    return object.value(key);
}

QString string(const QJsonValue& value, const QString& path)
{
    if (!value.isString())
        fail(QStringLiteral("Expected a string."), path);
    return value.toString();
}

QJsonObject object(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        fail(QStringLiteral("Expected an object."), path);
    return value.toObject();
}

QJsonArray array(const QJsonValue& value, const QString& path)
{
    if (!value.isArray())
        fail(QStringLiteral("Expected an array."), path);
    return value.toArray();
}

// JSON has one number type, so isDouble is true for whole numbers as well. For 1.5 the two calls
// return their defaults, 0 and 1, which differ, and the value is refused; for 7 both return 7.
qint64 integer(const QJsonValue& value, const QString& path)
{
    // A whole number that fits 64 bits; two different defaults tell a refusal from the value.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        fail(QStringLiteral("Expected an integer."), path);
    return value.toInteger();
}

// An optional text: missing or null is absent, anything but a string fails.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key, const QString& path)
{
    // Looking up a missing key gives an undefined value and not an error, which is why both forms
    // of absence are tested before the string check.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return string(value, child(path, key));
}

QHash<QString, QString> stringMap(const QJsonValue& value, const QString& path)
{
    const QJsonObject map = object(value, path);
    QHash<QString, QString> result;
    for (auto it = map.begin(); it != map.end(); ++it)
        result.insert(it.key(), string(it.value(), child(path, it.key())));
    return result;
}

// QJsonObject keeps its keys sorted, so the arbitrary order of the hash does not reach the written
// document.
QJsonObject stringMapToJson(const QHash<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// A map keyed by something other than text: key 1, value 1, key 2, value 2, ...
template <typename Key, typename Value, typename ReadKey, typename ReadValue>
QMap<Key, Value> keyValueArray(const QJsonValue& value, const QString& path, ReadKey readKey,
                               ReadValue readValue)
{
    const QJsonArray items = array(value, path);
    // Checked before the loop, which relies on it: items.at(i + 1) is then in range for each even
    // i.
    if (items.size() % 2 != 0)
        fail(QStringLiteral("Expected a value after every key, found an odd number of elements."), path);
    QMap<Key, Value> result;
    for (qsizetype i = 0; i < items.size(); i += 2) {
        // Errors carry the position in the flat array, so the value of the second pair is reported
        // at index 3. When a key occurs twice, the later pair replaces the earlier one.
        Key key = readKey(items.at(i), element(path, i));
        result.insert(std::move(key), readValue(items.at(i + 1), element(path, i + 1)));
    }
    return result;
}

PreferenceName preferenceName(const QJsonValue& value, const QString& path)
{
    const QString text = string(value, path);
    const auto name = Preference::fromKey(text);
    if (!name)
        fail(QStringLiteral("\"%1\" names no preference.").arg(text), path);
    return *name;
}

// Used both for writing and for the check in url, so the form that was tested is the form that
// gets written. Changing the encoding in one place alone would break that.
QString urlText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

// A URL is accepted only when its written form reads back as the same URL, so that a document
// written from what was read means the same (text that is not valid Unicode, such as a lone
// surrogate, comes back percent-encoded as another URL).
QUrl url(const QJsonValue& value, const QString& path)
{
    const QString text = string(value, path);
    const QUrl parsed(text, QUrl::StrictMode);
    if (text.isEmpty() || !parsed.isValid() || QUrl(urlText(parsed), QUrl::StrictMode) != parsed)
        fail(QStringLiteral("\"%1\" is not a valid URL.").arg(text), path);
    return parsed;
}

FakeWebApiResponse webResponse(const QJsonValue& value, const QString& path)
{
    return nested(path, [&] { return FakeWebApiResponse::fromJson(value); });
}

// Writes the flat form that keyValueArray reads: URL, response, URL, response. The map is sorted,
// so equal maps give the same order.
QJsonArray responsesToJson(const QMap<QUrl, FakeWebApiResponse>& responses)
{
    QJsonArray items;
    for (auto it = responses.begin(); it != responses.end(); ++it) {
        items.append(urlText(it.key()));
        items.append(it.value().toJson());
    }
    return items;
}

// The change as a whole is optional in the document, but once it is there both of its keys are
// required.
TestableConfiguration::PhpInstallationChange installationChange(const QJsonValue& value, const QString& path)
{
    const QJsonObject change = object(value, path);
    TestableConfiguration::PhpInstallationChange result;
    result.notificationName = string(required(change, QStringLiteral("notificationName"), path),
                                     child(path, QStringLiteral("notificationName")));
    result.commandOutputs = stringMap(required(change, QStringLiteral("commandOutputs"), path),
                                      child(path, QStringLiteral("commandOutputs")));
    return result;
}

} // namespace

// ---- PreferenceOverride

QVariant PreferenceOverride::value() const
{
    if (kind() == Kind::boolean)
        return QVariant(boolValue());
    return QVariant(stringValue());
}

// The kind becomes the single outer key, with the value one level down: a true override is written
// as {"bool":{"_0":true}}. fromJson accepts just this shape.
QJsonObject PreferenceOverride::toJson() const
{
    QJsonObject payload;
    QJsonObject object;
    if (kind() == Kind::boolean) {
        payload.insert(QStringLiteral("_0"), boolValue());
        object.insert(QStringLiteral("bool"), payload);
    } else {
        payload.insert(QStringLiteral("_0"), stringValue());
        object.insert(QStringLiteral("string"), payload);
    }
    return object;
}

// Throws errors without a place; decode calls this through nested, which adds one such as
// preferenceOverrides[1].
PreferenceOverride PreferenceOverride::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodingError(QStringLiteral("Expected an object for a preference override."));
    const QJsonObject object = value.toObject();
    // Also makes sure that begin() below points at a real entry.
    if (object.size() != 1)
        throw JsonDecodingError(invalidKeyCount);
    const QString kind = object.begin().key();
    if (kind != QLatin1String("bool") && kind != QLatin1String("string"))
        throw JsonDecodingError(invalidKeyCount);
    const QJsonValue payload = object.value(kind);
    if (!payload.isObject() || !payload.toObject().contains(QStringLiteral("_0")))
        throw JsonDecodingError(QStringLiteral("A preference override needs an object with the key \"_0\"."));
    // The value must have the type its outer key names; a "true" in quotes under bool is refused,
    // not converted.
    const QJsonValue inner = payload.toObject().value(QStringLiteral("_0"));
    if (kind == QLatin1String("bool")) {
        if (!inner.isBool())
            throw JsonDecodingError(QStringLiteral("The \"bool\" override needs a boolean under \"_0\"."));
        return boolean(inner.toBool());
    }
    if (!inner.isString())
        throw JsonDecodingError(QStringLiteral("The \"string\" override needs a string under \"_0\"."));
    return string(inner.toString());
}

// ---- TestableConfiguration

QJsonObject TestableConfiguration::toJson() const
{
    // Optional members that are unset are left out of the document instead of being written as
    // null; decode reads both as absent.
    QJsonObject document;
    document.insert(QStringLiteral("architecture"), architecture);
    if (systemLayout)
        document.insert(QStringLiteral("systemLayout"), *systemLayout == platform::SystemLayout::macOS
                                                           ? QStringLiteral("macOS")
                                                           : QStringLiteral("linux"));
    if (configuredShell)
        document.insert(QStringLiteral("configuredShell"), *configuredShell);
    if (shellPath)
        document.insert(QStringLiteral("shellPath"), *shellPath);
    document.insert(QStringLiteral("filesystem"), FakeFileMaps::toJson(filesystem));

    // Deferred answers go in first, and just for lines that shellOutput does not hold, so a
    // decoded answer wins over the deferred one for the same line. A deferred line whose value
    // comes back undefined is left out.
    QJsonObject shell;
    if (deferredShellOutput)
        for (const QString& line : deferredShellOutput->lines())
            if (!shellOutput.contains(line))
                if (const QJsonValue answer = deferredShellOutput->jsonValue(line); !answer.isUndefined())
                    shell.insert(line, answer);
    for (auto it = shellOutput.begin(); it != shellOutput.end(); ++it)
        shell.insert(it.key(), it.value().toJson());
    document.insert(QStringLiteral("shellOutput"), shell);
    document.insert(QStringLiteral("commandOutput"), stringMapToJson(commandOutput));
    document.insert(QStringLiteral("allowsDelayedShellCommands"), allowsDelayedShellCommands);

    // Keys and values alternate in one array, the form keyValueArray expects when reading.
    QJsonArray overrides;
    for (auto it = preferenceOverrides.begin(); it != preferenceOverrides.end(); ++it) {
        overrides.append(Preference::key(it.key()));
        overrides.append(it.value().toJson());
    }
    document.insert(QStringLiteral("preferenceOverrides"), overrides);

    QJsonObject stats;
    for (auto it = internalStatsOverrides.begin(); it != internalStatsOverrides.end(); ++it)
        stats.insert(it.key(), it.value());
    document.insert(QStringLiteral("internalStatsOverrides"), stats);

    QJsonArray features;
    for (ProgramFeatureFlag flag : enabledFeatures)
        features.append(ProgramState::toJson(flag));
    document.insert(QStringLiteral("enabledFeatures"), features);

    document.insert(QStringLiteral("apiGetResponses"), responsesToJson(apiGetResponses));
    document.insert(QStringLiteral("apiPostResponses"), responsesToJson(apiPostResponses));

    if (phpInstallationChange) {
        QJsonObject change;
        change.insert(QStringLiteral("notificationName"), phpInstallationChange->notificationName);
        change.insert(QStringLiteral("commandOutputs"),
                      stringMapToJson(phpInstallationChange->commandOutputs));
        document.insert(QStringLiteral("phpInstallationChange"), change);
    }
    return document;
}

QByteArray TestableConfiguration::toJsonDocument() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

TestableConfiguration TestableConfiguration::fromJson(const QJsonValue& value)
{
    // Without answers decoded beforehand, decode reads shellOutput from the document itself.
    return decode(value, std::nullopt);
}

// Works on its argument alone and touches no shared state, so it can run on the second thread of
// fromJsonDocument as well as inside decode. Its paths start at shellOutput in both cases.
QHash<QString, BatchFakeShellOutput> TestableConfiguration::shellAnswers(const QJsonValue& value)
{
    const QString at = QStringLiteral("shellOutput");
    const QJsonObject shellMap = object(value, at);
    QHash<QString, BatchFakeShellOutput> answers;
    answers.reserve(shellMap.size());
    for (auto it = shellMap.begin(); it != shellMap.end(); ++it) {
        const QJsonValue answer = it.value();
        answers.insert(it.key(), nested(child(at, it.key()), [&] { return BatchFakeShellOutput::fromJson(answer); }));
    }
    return answers;
}

// The first problem found ends the reading, so the order of the steps below decides which error a
// document with several mistakes gives. When decodedShellOutput is set, its content is used and
// the document's own shellOutput value is not looked into.
TestableConfiguration TestableConfiguration::decode(const QJsonValue& value,
                                                    std::optional<QHash<QString, BatchFakeShellOutput>> decodedShellOutput)
{
    const QJsonObject document = object(value, QString());
    auto take = [&](const char* key) { return required(document, QLatin1String(key), QString()); };
    auto at = [](const char* key) { return QString::fromLatin1(key); };

    TestableConfiguration c;
    c.architecture = string(take("architecture"), at("architecture"));
    // Missing or null leaves the layout unset, while any text other than the two names is an error
    // and not a fallback.
    if (const auto layout = optionalString(document, QStringLiteral("systemLayout"), QString())) {
        if (*layout == QLatin1String("macOS"))
            c.systemLayout = platform::SystemLayout::macOS;
        else if (*layout == QLatin1String("linux"))
            c.systemLayout = platform::SystemLayout::gnuLinux;
        else
            fail(QStringLiteral("Expected \"macOS\" or \"linux\"."), at("systemLayout"));
    }
    c.configuredShell = optionalString(document, QStringLiteral("configuredShell"), QString());
    c.shellPath = optionalString(document, QStringLiteral("shellPath"), QString());

    const QJsonValue files = take("filesystem");
    const QJsonObject fileMap = object(files, at("filesystem"));
    for (auto it = fileMap.begin(); it != fileMap.end(); ++it) {
        const QJsonValue entry = it.value();
        c.filesystem.insert(
            it.key(), nested(child(at("filesystem"), it.key()), [&] { return FakeFile::fromJson(entry); }));
    }

    // The key must still be present even though its value is ignored. Callers that cut the answers
    // out leave an empty object there, so this check passes for them.
    if (decodedShellOutput) {
        take("shellOutput");
        c.shellOutput = std::move(*decodedShellOutput);
    } else {
        c.shellOutput = shellAnswers(take("shellOutput"));
    }

    c.commandOutput = stringMap(take("commandOutput"), at("commandOutput"));

    // There is no default: a document that leaves this out is refused, and so are 0, 1 and null.
    const QJsonValue delayed = take("allowsDelayedShellCommands");
    if (!delayed.isBool())
        fail(QStringLiteral("Expected a boolean."), at("allowsDelayedShellCommands"));
    c.allowsDelayedShellCommands = delayed.toBool();

    c.preferenceOverrides = keyValueArray<PreferenceName, PreferenceOverride>(
        take("preferenceOverrides"), at("preferenceOverrides"), preferenceName,
        [](const QJsonValue& v, const QString& path) {
            return nested(path, [&] { return PreferenceOverride::fromJson(v); });
        });

    const QJsonObject stats = object(take("internalStatsOverrides"), at("internalStatsOverrides"));
    for (auto it = stats.begin(); it != stats.end(); ++it)
        c.internalStatsOverrides.insert(it.key(),
                                        integer(it.value(), child(at("internalStatsOverrides"), it.key())));

    // Flags are appended as they come, so their order and any repeats are kept, and the comparison
    // of configurations sees both.
    const QJsonArray features = array(take("enabledFeatures"), at("enabledFeatures"));
    for (qsizetype i = 0; i < features.size(); ++i) {
        const QJsonValue flag = features.at(i);
        c.enabledFeatures.append(
            nested(element(at("enabledFeatures"), i), [&] { return ProgramState::featureFlagFromJson(flag); }));
    }

    c.apiGetResponses = keyValueArray<QUrl, FakeWebApiResponse>(take("apiGetResponses"),
                                                                at("apiGetResponses"), url, webResponse);
    c.apiPostResponses = keyValueArray<QUrl, FakeWebApiResponse>(take("apiPostResponses"),
                                                                 at("apiPostResponses"), url, webResponse);

    // Read without required, because this key may be missing or null.
    const QJsonValue change = document.value(QStringLiteral("phpInstallationChange"));
    if (!change.isUndefined() && !change.isNull())
        c.phpInstallationChange = installationChange(change, at("phpInstallationChange"));
    return c;
}

namespace {

// Where the value of the top-level key `key` lies in the text of a JSON object: its first byte and
// the byte after its last. Nothing unless the text is an object whose top-level keys hold no
// escapes and name `key` exactly once, so that cutting the value out changes nothing else.
std::optional<std::pair<qsizetype, qsizetype>> topLevelValue(const QByteArray& text, QByteArrayView key)
{
    // One pass over the bytes that follows strings and nesting depth. In
    // {"a":1,"shellOutput":{"x":[]} } the value starts at 21; the closing brace at 30 ends it, the
    // blank before it is trimmed, and the result is 21 and 29. This is no JSON check: bracket
    // kinds are not matched with each other, and errors inside the pieces are left to the parser
    // that reads them.
    const char* data = text.constData();
    const qsizetype size = text.size();
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    qsizetype i = 0;
    while (i < size && isBlank(data[i]))
        ++i;
    if (i == size || data[i] != '{')
        return std::nullopt;
    std::optional<std::pair<qsizetype, qsizetype>> found;
    qsizetype valueStart = -1;
    // The value being read ends before `at` (and the blanks ahead of it).
    const auto endValue = [&](qsizetype at) {
        // Called at each comma and closing bracket of the top level, so it does nothing while no
        // sought value is open.
        if (valueStart < 0)
            return;
        while (at > valueStart && isBlank(data[at - 1]))
            --at;
        found = std::pair{valueStart, at};
        valueStart = -1;
    };
    int depth = 0;
    // Tells keys from text values at depth 1: set by the opening brace and by each top-level
    // comma, cleared once a key has been read.
    bool expectKey = false;
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == '"') {
            const qsizetype start = i + 1;
            bool escaped = false;
            const char* const close = jsonStringEnd(data + start, data + size, &escaped);
            if (!close)
                return std::nullopt;
            // Jumps to the closing quote, so braces, brackets and commas inside strings do not
            // count.
            i = close - data;
            if (depth == 1 && expectKey) {
                if (escaped)
                    return std::nullopt;
                expectKey = false;
                if (QByteArrayView(data + start, i - start) == key) {
                    // With the key there twice, cutting out one value would leave the other
                    // behind, so no span is given.
                    if (found || valueStart >= 0)
                        return std::nullopt;
                    qsizetype j = i + 1;
                    while (j < size && isBlank(data[j]))
                        ++j;
                    if (j == size || data[j] != ':')
                        return std::nullopt;
                    for (++j; j < size && isBlank(data[j]);)
                        ++j;
                    valueStart = j;
                    // The loop's own increment then lands on the first byte of the value. Stopping
                    // at j would step over an opening brace and leave the depth one too low.
                    i = j - 1;
                }
            }
            continue;
        }
        if (c == '{' || c == '[') {
            if (++depth == 1)
                expectKey = true;
        } else if (c == '}' || c == ']') {
            // The last value of the object has no comma after it and is ended by the closing
            // brace.
            if (depth == 1)
                endValue(i);
            if (--depth == 0) {
                // Only blanks may follow the object.
                for (++i; i < size; ++i)
                    if (!isBlank(data[i]))
                        return std::nullopt;
                // Still empty when the object was complete but did not hold the key.
                return found;
            }
        } else if (c == ',' && depth == 1) {
            endValue(i);
            expectKey = true;
        }
    }
    // The text ran out before the object was closed.
    return std::nullopt;
}

// The document read with an empty object in place of the value at `span`; nothing when that is
// no JSON object.
std::optional<QJsonObject> withEmptyValue(const QByteArray& text, std::pair<qsizetype, qsizetype> span)
{
    // The key itself stays, so {"a":1,"shellOutput":{"x":[]} } becomes {"a":1,"shellOutput":{} }
    // and decode still finds shellOutput. The 2 in the reserved size is for the new braces.
    QByteArray rest;
    rest.reserve(text.size() - (span.second - span.first) + 2);
    rest.append(text.constData(), span.first).append("{}").append(text.constData() + span.second,
                                                                 text.size() - span.second);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(rest, &error);
    // The error is dropped because its offset would count bytes of the shortened text, not of the
    // document.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

// parallelFrom is the smallest size in bytes of the answers' text for which the second thread is
// started. The largest qsizetype turns that off, since no span can reach it.
TestableConfiguration TestableConfiguration::fromJsonDocument(const QByteArray& bytes, qsizetype parallelFrom)
{
    // The shell answers are most of a described machine: read on a thread of their own, while this
    // one reads the rest with an empty object in their place. Anything amiss on either side, and
    // the document is read again in one piece, which gives the error it gives.
    if (const auto span = topLevelValue(bytes, "shellOutput"); span && span->second - span->first >= parallelFrom) {
        // Read where it lies: `bytes` outlives the other thread, which is waited for below.
        const QByteArray answersText = QByteArray::fromRawData(bytes.constData() + span->first, span->second - span->first);
        // The capture copies the QByteArray object but not the bytes, which still belong to the
        // caller's array. Errors in the answers become an empty result here, so that the full read
        // below reports them.
        auto answers = std::async(std::launch::async, [answersText]() -> std::optional<QHash<QString, BatchFakeShellOutput>> {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(answersText, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                return std::nullopt;
            try {
                return shellAnswers(document.object());
            } catch (const TestableConfigurationError&) {
                return std::nullopt;
            }
        });
        // Runs on this thread while the other one is parsing, which is where the time is gained.
        const std::optional<QJsonObject> rest = withEmptyValue(bytes, *span);
        // Waits for the other thread before anything is returned, even when the rest has already
        // failed. If an exception leaves earlier, the destructor of a future from std::async with
        // this launch policy waits too, so the bytes are not released while in use.
        std::optional<QHash<QString, BatchFakeShellOutput>> decoded = answers.get();
        if (decoded && rest) {
            try {
                // A failure here falls through to the full read, so a faulty document is parsed
                // twice and a good one is not.
                return decode(*rest, std::move(decoded));
            } catch (const TestableConfigurationError&) {
            }
        }
    }

    // Parses the untouched text, so the offset in the message fits the caller's document.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("The document is not valid JSON: %1 (offset %2).")
                 .arg(error.errorString())
                 .arg(error.offset),
             QString());
    if (!document.isObject())
        fail(QStringLiteral("Expected an object."), QString());
    return fromJson(document.object());
}

TestableConfiguration TestableConfiguration::fromJsonDocumentDeferringAnswers(const QByteArray& bytes)
{
    // The rest of the document is read with an empty object in the answers' place; anything amiss,
    // and the document is read whole, which gives the error it gives.
    if (const auto span = topLevelValue(bytes, "shellOutput")) {
        // Works on the raw bytes of the value. When no deferred form can be made of them, the
        // document is read whole at the end.
        std::optional<DeferredShellAnswers> answers =
            DeferredShellAnswers::cut(QByteArrayView(bytes).sliced(span->first, span->second - span->first));
        if (answers) {
            if (const std::optional<QJsonObject> rest = withEmptyValue(bytes, *span)) {
                try {
                    // The empty hash counts as answers already decoded, so shellOutput stays empty
                    // and the answers are found in deferredShellOutput alone.
                    TestableConfiguration c = decode(*rest, QHash<QString, BatchFakeShellOutput>());
                    // Set after decode has succeeded, so the answers are not moved away on a path
                    // that fails. Copies of the configuration share this one constant object.
                    c.deferredShellOutput = std::make_shared<const DeferredShellAnswers>(std::move(*answers));
                    return c;
                } catch (const TestableConfigurationError&) {
                }
            }
        }
    }
    // The limit keeps this read in one piece. Its result has no deferredShellOutput; the answers
    // are all decoded into shellOutput.
    return fromJsonDocument(bytes, std::numeric_limits<qsizetype>::max());
}

bool TestableConfiguration::operator==(const TestableConfiguration& other) const
{
    // The pointers are compared first, which covers both being null and two copies sharing one
    // object; otherwise the contents decide. A configuration with deferred answers differs from
    // one that holds the same answers decoded, as the two forms are not converted for the
    // comparison.
    const bool sameDeferred = deferredShellOutput == other.deferredShellOutput ||
                              (deferredShellOutput && other.deferredShellOutput &&
                               *deferredShellOutput == *other.deferredShellOutput);
    // The PHP versions at the end count as well, although toJson does not write them, so two
    // configurations with the same document can still be unequal.
    return sameDeferred && architecture == other.architecture && systemLayout == other.systemLayout &&
           configuredShell == other.configuredShell &&
           shellPath == other.shellPath && FakeFileMaps::equal(filesystem, other.filesystem) &&
           shellOutput == other.shellOutput && commandOutput == other.commandOutput &&
           allowsDelayedShellCommands == other.allowsDelayedShellCommands &&
           preferenceOverrides == other.preferenceOverrides &&
           internalStatsOverrides == other.internalStatsOverrides &&
           enabledFeatures == other.enabledFeatures && apiGetResponses == other.apiGetResponses &&
           apiPostResponses == other.apiPostResponses &&
           phpInstallationChange == other.phpInstallationChange &&
           primaryPhpVersion == other.primaryPhpVersion && secondaryPhpVersions == other.secondaryPhpVersions;
}
