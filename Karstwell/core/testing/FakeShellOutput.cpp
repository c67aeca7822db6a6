/*
 * Writes one piece of a scripted answer as JSON and reads it back, checking that each key is there
 * and of the right kind before its value is stored.
 */
#include "core/testing/FakeShellOutput.h"

#include "core/JsonDecodingError.h"

QJsonObject FakeShellOutput::toJson() const
{
    QJsonObject object;
    // Written as a plain number of seconds, with fractions kept: half a second is 0.5.
    object.insert(QStringLiteral("delay"), delay.count());
    object.insert(QStringLiteral("output"), output);
    object.insert(QStringLiteral("stream"), ShellStreams::toJson(stream));
    if (file)
        object.insert(QStringLiteral("file"), *file);
    return object;
}

FakeShellOutput FakeShellOutput::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodingError(QStringLiteral("Expected an object for a shell output piece."));
    const QJsonObject object = value.toObject();
    // Refuses only a missing key. A null is returned as found and then fails the caller's check of
    // its kind, so the two cases give different messages.
    const auto required = [&object](const char* key) {
        const QJsonValue found = object.value(QLatin1String(key));
        if (found.isUndefined())
            throw JsonDecodingError(QStringLiteral("Missing key \"%1\" in a shell output piece.").arg(QLatin1String(key)));
        return found;
    };

    FakeShellOutput piece;
    const QJsonValue delay = required("delay");
    if (!delay.isDouble())
        throw JsonDecodingError(QStringLiteral("Expected a number for \"delay\" in a shell output piece."));
    // The range is not checked: a negative delay is accepted here, and
    // BatchFakeShellOutput::output does not wait for it.
    piece.delay = Seconds(delay.toDouble());

    const QJsonValue output = required("output");
    if (!output.isString())
        throw JsonDecodingError(QStringLiteral("Expected a string for \"output\" in a shell output piece."));
    piece.output = output.toString();

    const QJsonValue stream = required("stream");
    piece.stream = ShellStreams::fromJson(stream);
    // The case's value is an (empty) object; anything else is no stream at all.
    if (!stream.toObject().begin().value().isObject())
        throw JsonDecodingError(QStringLiteral("Expected an object as the value of the shell stream case."));

    const QJsonValue file = object.value(QStringLiteral("file"));
    // Null counts as absent, but an empty string is kept as a present file name.
    if (!file.isUndefined() && !file.isNull()) {
        if (!file.isString())
            throw JsonDecodingError(QStringLiteral("Expected a string for \"file\" in a shell output piece."));
        piece.file = file.toString();
    }
    return piece;
}
