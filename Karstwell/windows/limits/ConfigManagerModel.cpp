#include "windows/limits/ConfigManagerModel.h"

#include "core/Log.h"
#include "core/process/Detached.h"
#include "core/settings/Localization.h"
#include "windows/WindowSupport.h"

#include <QRegularExpression>

ByteLimitModel::ByteLimitModel(BytePhpPreference* preference, QObject* parent)
    : QObject(parent), m_preference(preference), m_unit(preference->unit),
      m_numberText(QString::number(preference->value)), m_unlimited(preference->value == -1),
      m_offersBytes(preference->unit == UnitOption::byte)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ByteLimitModel::runPendingSave);
}

std::optional<qint64> ByteLimitModel::validNumber(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok || (number <= 0 && number != -1))
        return std::nullopt;
    return number;
}

void ByteLimitModel::setNumberText(const QString& text)
{
    m_numberText = text;
    Q_EMIT changed();
    scheduleSave(typingDelay);
}

void ByteLimitModel::setUnit(UnitOption unit)
{
    m_unit = unit;
    Q_EMIT changed();
    scheduleSave(0ms);
}

void ByteLimitModel::setUnlimited(bool unlimited)
{
    m_unlimited = unlimited;
    m_numberText = unlimited ? QStringLiteral("-1") : QStringLiteral("256");
    m_unit = UnitOption::megabyte;
    Q_EMIT changed();
    scheduleSave(toggleDelay);
}

void ByteLimitModel::scheduleSave(std::chrono::milliseconds delay)
{
    m_timer.start(delay);
    Q_EMIT changed();
}

void ByteLimitModel::runPendingSave()
{
    detach(save(), "Saving a limit");
}

QCoro::Task<> ByteLimitModel::flush()
{
    if (!m_timer.isActive())
        co_return;
    m_timer.stop();
    co_await save();
}

void ByteLimitModel::resetFromPreference()
{
    if (!m_preference)
        return;
    m_unit = m_preference->unit;
    m_unlimited = m_preference->value == -1;
    m_numberText = QString::number(m_preference->value);
}

QCoro::Task<> ByteLimitModel::save()
{
    QPointer<ByteLimitModel> self(this);
    QPointer<BytePhpPreference> preference = m_preference;
    if (!preference)
        co_return;
    const std::optional<qint64> number = m_unlimited ? std::optional<qint64>(-1) : validNumber(m_numberText);
    if (!number) {
        m_error = localized(QStringLiteral("confman.byte_limit.invalid"));
        Q_EMIT changed();
        Q_EMIT saveFinished();
        co_return;
    }
    const UnitOption unit = m_unit;
    m_error.clear();
    const bool sameValue = preference->value == *number;
    // The unit of unlimited is neither shown nor written.
    const bool sameUnit = *number == -1 || preference->unit == unit;
    if (sameValue && sameUnit) {
        Q_EMIT changed();
        Q_EMIT saveFinished();
        co_return;
    }
    try {
        co_await preference->update(*number, unit);
    } catch (const std::exception&) {
        if (!self)
            co_return;
        resetFromPreference();
        m_error = localized(QStringLiteral("confman.byte_limit.write_failed"));
    }
    if (!self)
        co_return;
    Q_EMIT changed();
    Q_EMIT saveFinished();
}

ConfigManagerModel::ConfigManagerModel(Container* container, QObject* parent)
    : QObject(parent), container(container)
{
}

const QStringList& ConfigManagerModel::keys()
{
    static const QStringList k{QStringLiteral("memory_limit"), QStringLiteral("post_max_size"),
                               QStringLiteral("upload_max_filesize")};
    return k;
}

QCoro::Task<> ConfigManagerModel::load()
{
    if (isLoaded() || m_loading)
        co_return;
    m_loading = true;
    QPointer<ConfigManagerModel> self(this);
    QList<BytePhpPreference*> made;
    for (const QString& key : keys()) {
        made << co_await BytePhpPreference::make(container, key);
        if (!self) {
            qDeleteAll(made);
            co_return;
        }
    }
    for (BytePhpPreference* preference : made) {
        preference->setParent(this);
        m_rows << new ByteLimitModel(preference, this);
    }
    m_loading = false;
    Q_EMIT loaded();
}

QCoro::Task<> ConfigManagerModel::flushPendingSaves()
{
    QPointer<ConfigManagerModel> self(this);
    const QList<ByteLimitModel*> rows = m_rows;
    for (ByteLimitModel* row : rows) {
        QPointer<ByteLimitModel> guard(row);
        co_await row->flush();
        if (!self)
            co_return;
    }
}
