#pragma once

#include "windows/limits/PhpPreference.h"

#include <QList>
#include <optional>
#include <utility>

// A byte-size limit ("memory_limit", "post_max_size", "upload_max_filesize"): a number and a unit,
// -1 meaning unlimited. It is read once from the linked PHP and written back on request.
class BytePhpPreference : public PhpPreference
{
    Q_OBJECT
public:
    // The unit letters php.ini knows. `byte` is a plain count without a letter: such a value is
    // written back as a plain count, never reinterpreted as kilobytes.
    enum class UnitOption
    {
        byte,
        kilobyte,
        megabyte,
        gigabyte
    };
    static QString rawValue(UnitOption unit); // "", "K", "M", "G"
    static QString label(UnitOption unit);    // "B", "KB", "MB", "GB"
    // The units the editor offers; bytes only for a value that was read as bytes.
    static QList<UnitOption> menuUnits(bool withBytes);

    BytePhpPreference(Container* container, QString key, QObject* parent = nullptr)
        : PhpPreference(container, std::move(key), parent)
    {
    }

    // What PHP printed at first; after each write the text that was written.
    QString internalValue;
    qint64 value = 256;
    UnitOption unit = UnitOption::megabyte;

    // Reads the key from the linked PHP off the main thread. Never fails: an answer that is no
    // limit gives 256 megabytes.
    static QCoro::Task<BytePhpPreference*> make(Container* container, QString key, QObject* parent = nullptr);
    // Blocking: what the linked PHP prints for the key. Start-up warnings go to standard error, and
    // the key is an argument of the script, never part of its code.
    static QString readIniValue(Container* container, const QString& key);
    // The whole trimmed text as one limit: an optional minus sign, digits and an optional unit
    // letter in either case. Anything else, or a number that does not fit, gives nothing.
    static std::optional<std::pair<qint64, UnitOption>> parse(const QString& text);
    // "-1" for unlimited, else the number and the unit's letter: 512M, 2G, 134217728.
    static QString textForm(qint64 value, UnitOption unit);

    // Sets both and writes the text once. On failure the previous value and unit come back, the
    // failure is logged as a warning and rethrown, so the editor can say so.
    QCoro::Task<> update(qint64 newValue, UnitOption newUnit);
};
