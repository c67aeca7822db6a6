/*
 * Builds scripted shell answers, turns them into JSON and back, and joins their pieces into one
 * text per stream. An answer can hold transactions and a transaction can hold another answer, so
 * writing, reading and comparing recurse through both types until an answer carries no further
 * one. Reading throws at the first value that does not fit, so a half-read answer is not returned.
 * Transactions are carried as data here; nothing in this code carries them out.
 */
#include "core/testing/BatchFakeShellOutput.h"

#include "core/JsonDecodingError.h"

#include <QJsonArray>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using Type = FakeShellTransaction::TransactionType;

// typeNamed searches this list, so an enumerator missing here could still be written by name() but
// would be refused as unknown when read back.
constexpr Type allTypes[] = {
    Type::createSymlink,   Type::writeFile,      Type::remove,           Type::move,
    Type::createDirectory, Type::setShellOutput, Type::appendPathEntries, Type::removePathEntries,
};

// The value of a key, read where it lies: none when the key is missing.
std::optional<QJsonValueConstRef> entry(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return std::nullopt;
    // The result refers into `object` and holds no copy, so it must be used while that object is
    // alive and unchanged.
    return *it;
}

// Optional keys: a missing key and a null value both mean absent.
std::optional<QJsonValue> optionalValue(const QJsonObject& object, const QString& key)
{
    const auto value = entry(object, key);
    if (!value || value->isNull() || value->isUndefined())
        return std::nullopt;
    // Copied into a value of its own, so the result no longer depends on `object`.
    return QJsonValue(*value);
}

// Builds the error without throwing it; the caller writes the throw, which keeps the exit visible
// where the check is made.
JsonDecodingError wrongType(const QString& key, const char* expected)
{
    return JsonDecodingError(
        QStringLiteral("Expected %1 for \"%2\" in a shell transaction.").arg(QLatin1String(expected), key));
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const auto value = entry(object, key);
    if (!value || value->isNull() || value->isUndefined())
        return std::nullopt;
    // An empty string is a string like any other: "" comes back as a present, empty text and not
    // as absent.
    if (!value->isString())
        throw wrongType(key, "a string");
    return value->toString();
}

// Unlike the optional readers, this one does not take null for absent: "items": null passes the
// missing-key check and then fails as not being an array.
QJsonArray requiredArray(const QJsonObject& object, const QString& key)
{
    const auto value = entry(object, key);
    if (!value)
        throw JsonDecodingError(QStringLiteral("Missing key \"%1\" in a shell answer.").arg(key));
    if (!value->isArray())
        throw JsonDecodingError(QStringLiteral("Expected an array for \"%1\" in a shell answer.").arg(key));
    return value->toArray();
}

void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

// These spellings are the JSON form of the type: toJson writes them and typeNamed matches against
// them, so changing one makes JSON written earlier unreadable.
QString FakeShellTransaction::name(TransactionType type)
{
    switch (type) {
    case Type::createSymlink:
        return QStringLiteral("createSymlink");
    case Type::writeFile:
        return QStringLiteral("writeFile");
    case Type::remove:
        return QStringLiteral("remove");
    case Type::move:
        return QStringLiteral("move");
    case Type::createDirectory:
        return QStringLiteral("createDirectory");
    case Type::setShellOutput:
        return QStringLiteral("setShellOutput");
    case Type::appendPathEntries:
        return QStringLiteral("appendPathEntries");
    case Type::removePathEntries:
        return QStringLiteral("removePathEntries");
    }
    // Reached only by a value outside the enumerators; it yields a null string.
    return {};
}

// Inverts name() by trying each listed type, so the spellings live in one place. The match is
// exact and case-sensitive: "move" is found, "Move" and "moving" are not.
std::optional<FakeShellTransaction::TransactionType> FakeShellTransaction::typeNamed(const QString& text)
{
    for (Type type : allTypes)
        if (name(type) == text)
            return type;
    return std::nullopt;
}

FakeShellTransaction FakeShellTransaction::createSymlink(const QString& path, const QString& destination)
{
    FakeShellTransaction t;
    t.type = Type::createSymlink;
    t.path = path;
    t.destination = destination;
    return t;
}

FakeShellTransaction FakeShellTransaction::writeFile(const QString& path, const QString& content, bool overwrite)
{
    FakeShellTransaction t;
    t.type = Type::writeFile;
    t.path = path;
    t.content = content;
    // Stored even when false, so the JSON then says "overwrite": false, which compares unequal to
    // a transaction that leaves the field absent.
    t.overwrite = overwrite;
    return t;
}

// The factory is called removing, but the type it sets is written as "remove" in JSON; moving and
// "move" differ in the same way.
FakeShellTransaction FakeShellTransaction::removing(const QString& path)
{
    FakeShellTransaction t;
    t.type = Type::remove;
    t.path = path;
    return t;
}

FakeShellTransaction FakeShellTransaction::moving(const QString& from, const QString& to)
{
    FakeShellTransaction t;
    t.type = Type::move;
    // A move uses its own pair of fields and leaves `path` absent.
    t.from = from;
    t.to = to;
    return t;
}

FakeShellTransaction FakeShellTransaction::createDirectory(const QString& path)
{
    FakeShellTransaction t;
    t.type = Type::createDirectory;
    t.path = path;
    return t;
}

FakeShellTransaction FakeShellTransaction::setShellOutput(const QString& command, const BatchFakeShellOutput& output)
{
    FakeShellTransaction t;
    t.type = Type::setShellOutput;
    t.command = command;
    // The batch is copied, so later changes to the caller's object do not reach the transaction.
    // Copies of the transaction share this one batch, which is why it is const.
    t.output = std::make_shared<const BatchFakeShellOutput>(output);
    return t;
}

FakeShellTransaction FakeShellTransaction::appendPathEntries(const QStringList& paths)
{
    FakeShellTransaction t;
    t.type = Type::appendPathEntries;
    t.paths = paths;
    return t;
}

FakeShellTransaction FakeShellTransaction::removePathEntries(const QStringList& paths)
{
    FakeShellTransaction t;
    t.type = Type::removePathEntries;
    t.paths = paths;
    return t;
}

bool FakeShellTransaction::operator==(const FakeShellTransaction& other) const
{
    // Compares the nested answers by content: two nulls are equal, one null is not, and otherwise
    // the batches are compared in depth. Comparing the pointers would make two readings of the
    // same JSON unequal.
    const bool sameOutput = (!output && !other.output) || (output && other.output && *output == *other.output);
    return type == other.type && path == other.path && paths == other.paths && destination == other.destination
        && content == other.content && overwrite == other.overwrite && from == other.from && to == other.to
        && command == other.command && sameOutput;
}

QJsonObject FakeShellTransaction::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), name(type));
    insertIfPresent(object, QStringLiteral("path"), path);
    // A present but empty list is written as [], so it reads back as present and not as absent.
    if (paths)
        object.insert(QStringLiteral("paths"), QJsonArray::fromStringList(*paths));
    insertIfPresent(object, QStringLiteral("destination"), destination);
    insertIfPresent(object, QStringLiteral("content"), content);
    if (overwrite)
        object.insert(QStringLiteral("overwrite"), *overwrite);
    insertIfPresent(object, QStringLiteral("from"), from);
    insertIfPresent(object, QStringLiteral("to"), to);
    insertIfPresent(object, QStringLiteral("command"), command);
    if (output)
        object.insert(QStringLiteral("output"), output->toJson());
    return object;
}

// Checks the type's name and the kind of each known value, but not which fields a type goes with:
// {"type": "move"} decodes with `from` and `to` absent.
FakeShellTransaction FakeShellTransaction::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodingError(QStringLiteral("Expected an object for a shell transaction."));
    const QJsonObject object = value.toObject();

    FakeShellTransaction t;
    const QJsonValue typeValue = object.value(QStringLiteral("type"));
    // Only a missing key is undefined; "type": null gets past this and is reported as not being a
    // string.
    if (typeValue.isUndefined())
        throw JsonDecodingError(QStringLiteral("Missing key \"type\" in a shell transaction."));
    if (!typeValue.isString())
        throw wrongType(QStringLiteral("type"), "a string");
    const auto type = typeNamed(typeValue.toString());
    if (!type)
        throw JsonDecodingError(QStringLiteral("Unknown shell transaction type: ") + typeValue.toString());
    t.type = *type;

    t.path = optionalString(object, QStringLiteral("path"));
    t.destination = optionalString(object, QStringLiteral("destination"));
    t.content = optionalString(object, QStringLiteral("content"));
    t.from = optionalString(object, QStringLiteral("from"));
    t.to = optionalString(object, QStringLiteral("to"));
    t.command = optionalString(object, QStringLiteral("command"));

    if (const auto paths = optionalValue(object, QStringLiteral("paths"))) {
        if (!paths->isArray())
            throw wrongType(QStringLiteral("paths"), "an array of strings");
        QStringList list;
        for (const QJsonValue& entry : paths->toArray()) {
            // One element that is not a string refuses the whole transaction; none is skipped or
            // converted.
            if (!entry.isString())
                throw wrongType(QStringLiteral("paths"), "an array of strings");
            list.append(entry.toString());
        }
        t.paths = list;
    }
    if (const auto overwrite = optionalValue(object, QStringLiteral("overwrite"))) {
        if (!overwrite->isBool())
            throw wrongType(QStringLiteral("overwrite"), "a boolean");
        t.overwrite = overwrite->toBool();
    }
    // No check of the value's kind is needed first, because the nested reader refuses anything but
    // an object. That reader comes back to this method for the nested transactions.
    if (const auto output = optionalValue(object, QStringLiteral("output")))
        t.output = std::make_shared<const BatchFakeShellOutput>(BatchFakeShellOutput::fromJson(*output));
    return t;
}

BatchFakeShellOutput BatchFakeShellOutput::instant(const QString& out, const QString& err)
{
    BatchFakeShellOutput batch;
    // Empty texts add no piece, so two empty arguments give an answer without items, whose
    // output() is empty on both streams. When both are given, the stdOut piece comes first.
    if (!out.isEmpty())
        batch.items.append(FakeShellOutput::instant(out, ShellStream::stdOut));
    if (!err.isEmpty())
        batch.items.append(FakeShellOutput::instant(err, ShellStream::stdErr));
    return batch;
}

// Walks the pieces in order and returns only after the last one, so the waits add up: delays of
// 0.5 and 0.25 seconds block for at least 0.75. The transactions are not touched.
ShellOutput BatchFakeShellOutput::output(bool ignoreDelay) const
{
    ShellOutput result;
    for (const FakeShellOutput& item : items) {
        // The finiteness test has to come before the sleep: an infinite delay has no valid
        // conversion to the clock's ticks.
        if (!ignoreDelay && std::isfinite(item.delay.count()) && item.delay > 0s)
            std::this_thread::sleep_for(item.delay);
        // Pieces are joined with nothing between them, so "a" then "b" on one stream gives "ab".
        // The order of pieces across the two streams is lost.
        if (item.stream == ShellStream::stdOut)
            result.out += item.output;
        else if (item.stream == ShellStream::stdErr)
            result.err += item.output;
    }
    return result;
}

QJsonObject BatchFakeShellOutput::toJson() const
{
    QJsonArray itemArray;
    for (const FakeShellOutput& item : items)
        itemArray.append(item.toJson());
    QJsonArray transactionArray;
    for (const FakeShellTransaction& transaction : transactions)
        transactionArray.append(transaction.toJson());
    QJsonObject object;
    // Both arrays are written even when empty, because fromJson refuses an answer that lacks
    // either key.
    object.insert(QStringLiteral("items"), itemArray);
    object.insert(QStringLiteral("transactions"), transactionArray);
    return object;
}

BatchFakeShellOutput BatchFakeShellOutput::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodingError(QStringLiteral("Expected an object for a shell answer."));
    const QJsonObject object = value.toObject();
    BatchFakeShellOutput batch;
    // Items are read before transactions, so when both hold an error, the one in the items is
    // reported. Array order is kept, as output() depends on it.
    for (const QJsonValue& item : requiredArray(object, QStringLiteral("items")))
        batch.items.append(FakeShellOutput::fromJson(item));
    for (const QJsonValue& transaction : requiredArray(object, QStringLiteral("transactions")))
        batch.transactions.append(FakeShellTransaction::fromJson(transaction));
    return batch;
}
