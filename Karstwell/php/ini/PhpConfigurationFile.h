#pragma once

#include "core/KarstwellError.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class Container;
class PhpExtension;

// One PHP configuration file (a php.ini or a conf.d ".ini") in memory: its lines, its settings by
// section and its extension lines. Values are rewritten in place, one value at a time, leaving
// every other byte of the file as it was. Lives on the main thread; the file work runs on the pool.
class PhpConfigurationFile : public QObject
{
public:
    struct ConfigValue
    {
        qint64 lineIndex = 0; // index into `lines`, from 0
        QString value;        // as written, trimmed, quotes kept
        bool operator==(const ConfigValue&) const = default;
    };
    using Section = QHash<QString, ConfigValue>;
    using Content = QHash<QString, Section>;

    enum class ReplacementErrors {
        missingKey,       // no section of the file holds the key
        missingFile,      // the caller found no file that defines the key
        lineBreakInValue, // a value must stay on its line
        valueNotWritable, // the line would not read back as the new value (it would hold a comment marker)
    };

    class ReplacementError : public KarstwellError
    {
    public:
        explicit ReplacementError(ReplacementErrors kind);
        // With the reason, for the message.
        ReplacementError(ReplacementErrors kind, const QString& reason);
        ReplacementErrors kind;
    };

    // A file as read from disk; holds no services and may cross threads.
    struct Snapshot
    {
        QString path; // "~" expanded
        QString contents;
    };

    // Reads the file through the container's file system (any thread). Absent, with a warning,
    // when it cannot be read.
    static std::optional<Snapshot> fromFilePath(Container* container, const QString& filePath);
    // The same for several files, in path order; unreadable ones are left out.
    static QList<Snapshot> fromFilePaths(Container* container, const QStringList& filePaths);

    PhpConfigurationFile(Container* container, const Snapshot& snapshot);
    ~PhpConfigurationFile() override;

    // Keys before the first header go to the section "main"; a later line with the same key in
    // the same section replaces the earlier one.
    static Content parse(const QStringList& lines);
    // What stands before the first "#" or ";" outside quotes.
    static QString stripComments(const QString& line);
    // Why `php` would not read `candidate` (a whole file) with `key` as `value`, or nothing when it
    // would, or when php cannot be asked. Blocks while php runs.
    static std::optional<QString> whyPhpRejects(const QString& php, const QString& candidate, const QString& key,
                                                const QString& value);

    bool has(const QString& key) const;
    // The definition that PHP uses: the last one in file order, whatever its section.
    std::optional<ConfigValue> get(const QString& key) const;

    // Rewrites the key's value in the file. Replacements of one file run one after the other in
    // call order; each starts from the file as it is on disk at its turn. Throws ReplacementError
    // or FileSystemError.
    QCoro::Task<> replace(QString key, QString value);
    // The replacement itself, outside the queue; callers use replace().
    QCoro::Task<> performReplacement(QString key, QString value);
    // Reads the file again; on failure keeps the old state and logs a warning. Never throws.
    QCoro::Task<> reload();

    // The file's lines, without their line feeds ("\r" stays): split at "\n", so a final line feed
    // leaves an empty last line. Read from the text in place; the list of strings is made only when
    // someone asks for it as a list. Main thread, as the file's model.
    class Lines
    {
    public:
        Lines() = default;
        Lines(QStringList list) : m_list(std::move(list)), m_listed(true) {}
        // The lines of `text`, which is kept, not copied.
        static Lines of(const QString& text);

        qsizetype size() const { return m_listed ? m_list.size() : m_starts.size(); }
        bool isEmpty() const { return size() == 0; }
        // One line, without making the list.
        QStringView view(qsizetype i) const
        {
            if (m_listed)
                return m_list.at(i);
            const qsizetype start = m_starts.at(i);
            const qsizetype end = i + 1 < m_starts.size() ? m_starts.at(i + 1) - 1 : m_text.size();
            return QStringView(m_text).sliced(start, end - start);
        }
        const QStringList& list() const;
        operator const QStringList&() const { return list(); }
        const QString& operator[](qsizetype i) const { return list()[i]; }
        const QString& at(qsizetype i) const { return list().at(i); }
        const QString& first() const { return list().first(); }
        const QString& last() const { return list().last(); }
        using const_iterator = QStringList::const_iterator;
        const_iterator begin() const { return list().cbegin(); }
        const_iterator end() const { return list().cend(); }
        QString join(QChar separator) const;
        bool operator==(const QStringList& other) const;
        bool operator==(const Lines& other) const { return *this == other.list(); }

    private:
        QString m_text;
        QList<qsizetype> m_starts; // where each line begins in m_text
        mutable QStringList m_list;
        mutable bool m_listed = false;
    };

    Container* container;
    const QString filePath;
    // The php of the installation the file belongs to, which checks each new version of the file
    // before it is written; empty: the model's own reading alone decides.
    QString phpBinary;
    QList<std::shared_ptr<PhpExtension>> extensions;
    Content content;
    Lines lines;
    // The most recently started replacement of this file.
    std::shared_ptr<QCoro::Task<>> pendingReplacement;

private:
    void rebuildFrom(const QString& text);
};
