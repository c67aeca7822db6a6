/*
 * Reads one php.ini size limit by running the linked PHP, splits the printed text into a number
 * and a unit, and writes an edited pair back as text. On the way in, make runs readIniValue in the
 * background and hands its output to parse; on the way out, update builds the text with textForm
 * and passes it to write. Number, unit and text change together before the write has ended, so a
 * reader can see values that a failed write then takes back.
 */
#include "windows/limits/BytePhpPreference.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/CommandProtocol.h"
#include "core/process/RunBlocking.h"

#include <QPointer>
#include <QRegularExpression>

QString BytePhpPreference::rawValue(UnitOption unit)
{
    switch (unit) {
    case UnitOption::byte:
        return {};
    case UnitOption::kilobyte:
        return QStringLiteral("K");
    case UnitOption::megabyte:
        return QStringLiteral("M");
    case UnitOption::gigabyte:
        return QStringLiteral("G");
    }
    return {};
}

QString BytePhpPreference::label(UnitOption unit)
{
    return unit == UnitOption::byte ? QStringLiteral("B") : rawValue(unit) + QLatin1Char('B');
}

// Bytes go in front, so positions shift: megabyte is at index 1 without bytes and at index 2 with
// them.
QList<BytePhpPreference::UnitOption> BytePhpPreference::menuUnits(bool withBytes)
{
    QList<UnitOption> units{UnitOption::kilobyte, UnitOption::megabyte, UnitOption::gigabyte};
    if (withBytes)
        units.prepend(UnitOption::byte);
    return units;
}

// The "--" ends PHP's own options, so the key arrives in $argv[1]. For a key PHP does not know,
// ini_get returns false, which echo prints as nothing; parse then rejects the empty text.
QString BytePhpPreference::readIniValue(Container* container, const QString& key)
{
    return container->command->execute(container->paths->php(),
                                       {QStringLiteral("-d"), QStringLiteral("display_startup_errors=0"),
                                        QStringLiteral("-d"), QStringLiteral("display_errors=stderr"),
                                        QStringLiteral("-r"), QStringLiteral("echo ini_get($argv[1]);"),
                                        QStringLiteral("--"), key},
                                       false);
}

// "512m" gives 512 and megabyte, "134217728" that number and byte, "-1" gives -1 and byte. "1.5G"
// and "2GB" do not match.
std::optional<std::pair<qint64, BytePhpPreference::UnitOption>> BytePhpPreference::parse(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(-?[0-9]+)([KMG]?)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern accepts any count of digits; above 9223372036854775807 the conversion clears ok.
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QString letter = match.captured(2).toUpper();
    UnitOption unit = UnitOption::byte;
    if (letter == QLatin1String("K"))
        unit = UnitOption::kilobyte;
    else if (letter == QLatin1String("M"))
        unit = UnitOption::megabyte;
    else if (letter == QLatin1String("G"))
        unit = UnitOption::gigabyte;
    return std::pair{number, unit};
}

// Unlimited drops its unit, since a letter would turn it into another number: -1M is -1048576.
QString BytePhpPreference::textForm(qint64 value, UnitOption unit)
{
    if (value == -1)
        return QStringLiteral("-1");
    return QString::number(value) + rawValue(unit);
}

QCoro::Task<BytePhpPreference*> BytePhpPreference::make(Container* container, QString key, QObject* parent)
{
    auto read = [container, key] { return readIniValue(container, key); };
    const QString output = co_await runBlocking(std::move(read));
    auto* preference = new BytePhpPreference(container, key, parent);
    preference->internalValue = output;
    // parse reports -1 with the unit byte; storing megabyte keeps ByteLimitModel from offering
    // bytes for it. Without a match the declared defaults stay, while internalValue still holds
    // the raw output.
    if (const auto parsed = parse(output)) {
        preference->value = parsed->first;
        // The unit of unlimited is never shown or written.
        preference->unit = parsed->first == -1 ? UnitOption::megabyte : parsed->second;
    }
    co_return preference;
}

QCoro::Task<> BytePhpPreference::update(qint64 newValue, UnitOption newUnit)
{
    QPointer<BytePhpPreference> guard(this);
    const qint64 oldValue = value;
    const UnitOption oldUnit = unit;
    const QString oldText = internalValue;
    value = newValue;
    unit = newUnit;
    internalValue = textForm(newValue, newUnit);
    // The object may be deleted while the write is awaited, so what is needed afterwards is copied
    // out of the members first.
    Container* c = container;
    const QString k = key;
    const QString text = internalValue;
    try {
        co_await write(c, k, text);
    } catch (const std::exception& error) {
        Log::warn(QStringLiteral("The preference %1 could not be updated: %2")
                      .arg(k, QString::fromUtf8(error.what())));
        // Only the restoring depends on the object still existing; the caller gets the exception
        // either way.
        if (guard) {
            value = oldValue;
            unit = oldUnit;
            internalValue = oldText;
        }
        throw;
    }
    Log::info(QStringLiteral("The preference %1 was updated to: %2").arg(k, QString::number(newValue)));
}
