#pragma once

#include "core/testing/FakeShellOutput.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

struct BatchFakeShellOutput;

// A change that a scripted shell answer makes once it has been given: to the in-memory file
// system, to the shell's own answers, or to the PATH it reports. Only `type` is always present;
// each kind reads the fields it needs.
struct FakeShellTransaction
{
    enum class TransactionType {
        createSymlink,
        writeFile,
        remove,
        move,
        createDirectory,
        setShellOutput,
        appendPathEntries,
        removePathEntries,
    };
    static QString name(TransactionType type);
    static std::optional<TransactionType> typeNamed(const QString& name);

    TransactionType type = TransactionType::writeFile;
    std::optional<QString> path;
    std::optional<QStringList> paths;
    std::optional<QString> destination;
    std::optional<QString> content;
    std::optional<bool> overwrite;
    std::optional<QString> from;
    std::optional<QString> to;
    std::optional<QString> command;
    // A batch may carry transactions of its own, so this one is held by reference; absent when null.
    std::shared_ptr<const BatchFakeShellOutput> output;

    static FakeShellTransaction createSymlink(const QString& path, const QString& destination);
    static FakeShellTransaction writeFile(const QString& path, const QString& content, bool overwrite);
    static FakeShellTransaction removing(const QString& path);
    static FakeShellTransaction moving(const QString& from, const QString& to);
    static FakeShellTransaction createDirectory(const QString& path);
    static FakeShellTransaction setShellOutput(const QString& command, const BatchFakeShellOutput& output);
    static FakeShellTransaction appendPathEntries(const QStringList& paths);
    static FakeShellTransaction removePathEntries(const QStringList& paths);

    // Absent fields are left out; no null values are written.
    QJsonObject toJson() const;
    // Unknown keys are ignored; throws JsonDecodingError naming what is wrong.
    static FakeShellTransaction fromJson(const QJsonValue& value);

    bool operator==(const FakeShellTransaction& other) const;
};

// The scripted answer to one shell line: its pieces in delivery order, then its transactions.
struct BatchFakeShellOutput
{
    QList<FakeShellOutput> items;
    QList<FakeShellTransaction> transactions;

    // An answer of one undelayed piece on each non-empty stream.
    static BatchFakeShellOutput instant(const QString& out, const QString& err = {});

    // The answer as one output, blocking the calling thread for the delays unless they are
    // ignored (a negative or non-finite delay is not waited for). A stdIn piece is in neither text.
    ShellOutput output(bool ignoreDelay) const;

    // {"items": [...], "transactions": [...]}; both keys required, either may be empty.
    QJsonObject toJson() const;
    static BatchFakeShellOutput fromJson(const QJsonValue& value);

    bool operator==(const BatchFakeShellOutput&) const = default;
};
