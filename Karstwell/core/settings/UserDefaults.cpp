/*
 * Turns loosely typed settings into bools, integers, texts and lists, and holds the process-wide
 * store. A read goes through object(), which asks the subclass's storedValue() before the
 * registered defaults, and then through a conversion that gives false or nothing for types it does
 * not handle. standard() creates the store on first use, as the run policy says, while
 * setStandard() and Scoped replace it. The registered defaults and the store slot have separate
 * locks.
 */
#include "core/settings/UserDefaults.h"

#include "core/settings/UserDefaultsInMemory.h"
#include "core/settings/UserDefaultsOnSettings.h"
#include "platform/RunPolicy.h"

#include <QDir>

// Merges into what is already registered: a repeated key takes the newer value, and other keys
// stay.
void UserDefaults::registerDefaults(const QVariantHash& defaults)
{
    std::scoped_lock lock(m_registeredLock);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

std::optional<QVariant> UserDefaults::object(const QString& key) const
{
    // Asked before m_registeredLock is taken, so that lock is never held while a subclass takes
    // its own. A stored value wins even if it cannot be converted: a stored list hides a
    // registered 5, and integerForKey() gives 0.
    if (auto stored = storedValue(key))
        return stored;
    std::scoped_lock lock(m_registeredLock);
    const auto it = m_registered.constFind(key);
    if (it == m_registered.constEnd())
        return std::nullopt;
    return *it;
}

bool UserDefaults::toBool(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // Any non-zero number is true, including 0.5 and -1.
        return value.toDouble() != 0;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // Text reads as true when it starts with Y, T or a non-zero digit ("true", "YES", "1").
        const QString text = value.toString().trimmed();
        // Skips one sign, then leading zeros: "-01" stops at the 1 and is true, "000" runs out and
        // is false, "0.5" stops at the point and is false.
        qsizetype i = 0;
        if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ++i;
        while (i < text.size() && text[i] == QLatin1Char('0'))
            ++i;
        if (i >= text.size())
            return false;
        const QChar c = text[i].toLower();
        return c == QLatin1Char('y') || c == QLatin1Char('t') ||
               (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
    }
    default:
        return false;
    }
}

std::optional<qint64> UserDefaults::toInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
        // The cast drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
        return static_cast<qint64>(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        // The whole trimmed text must be a number: " 42 " gives 42, while "42px" and "1.5" give
        // nothing, which integerForKey() turns into 0.
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> UserDefaults::toText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    // A bool ends up here too, so stringForKey() gives nothing for it rather than "true".
    default:
        return std::nullopt;
    }
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const auto value = object(key);
    return value && toBool(*value);
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const auto value = object(key);
    return value ? toInteger(*value).value_or(0) : 0;
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const
{
    const auto value = object(key);
    return value ? toText(*value) : std::nullopt;
}

std::optional<QStringList> UserDefaults::stringListForKey(const QString& key) const
{
    const auto value = object(key);
    if (!value)
        return std::nullopt;
    switch (value->typeId()) {
    case QMetaType::QStringList:
        return value->toStringList();
    case QMetaType::QVariantList: {
        QStringList list;
        for (const QVariant& item : value->toList()) {
            // One item that is not text rejects the whole list instead of being dropped; an empty
            // list is still returned as an empty list.
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            list.append(item.toString());
        }
        return list;
    }
    case QMetaType::QString:
        // A settings file keeps a one-element list as plain text.
        return QStringList{value->toString()};
    default:
        return std::nullopt;
    }
}

namespace {

std::mutex standardLock;

// Callers hold standardLock while they use this reference.
std::shared_ptr<UserDefaults>& standardSlot()
{
    static std::shared_ptr<UserDefaults> slot;
    return slot;
}

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    std::scoped_lock lock(standardLock);
    auto& slot = standardSlot();
    // The policy is consulted only while the slot is empty, so setting a null store makes the next
    // call create a fresh one. The constructors run with standardLock held and must not call
    // standard(), because the mutex is not recursive.
    if (!slot) {
        if (!platform::runPolicy().keepsUserDefaults)
            slot = std::make_shared<UserDefaultsInMemory>();
        else
            slot = std::make_shared<UserDefaultsOnSettings>();
    }
    return slot;
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults)
{
    std::scoped_lock lock(standardLock);
    standardSlot() = std::move(defaults);
}

UserDefaults::Scoped::Scoped(std::shared_ptr<UserDefaults> defaults)
{
    std::scoped_lock lock(standardLock);
    // The previous pointer may be null if no store existed yet; putting it back leaves the slot
    // empty, and standard() then creates one on demand.
    m_previous = std::exchange(standardSlot(), std::move(defaults));
}

// Nested guards must end in reverse order of creation, or an outer guard's store would be put back
// after that guard has gone.
UserDefaults::Scoped::~Scoped()
{
    std::scoped_lock lock(standardLock);
    standardSlot() = std::move(m_previous);
}
