/*
 * Holds the editable limits of the linked PHP and decides when an edit becomes a write. A
 * ByteLimitModel setter changes the fields and restarts one timer; when it fires, or flush cuts it
 * short, save checks the fields and passes number and unit to the preference. ConfigManagerModel
 * reads the preferences, wraps them in rows and remembers the version they were read under, which
 * save compares with the linked one before writing. If the two differ, followLinkedVersion
 * discards the rows and load runs again. Objects may be deleted during an await, so save, load and
 * flushPendingSaves check a QPointer before going on.
 */
#include "windows/limits/ConfigManagerModel.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/process/Detached.h"
#include "core/process/QuitHold.h"
#include "core/settings/Localization.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "windows/WindowSupport.h"

#include <QRegularExpression>

#include <limits>
#include <utility>

// The fields start as a copy of the stored values and may differ from them until a save. Whether
// bytes are offered is settled here, so a value read as 134217728 keeps that choice after the user
// picks another unit.
ByteLimitModel::ByteLimitModel(BytePhpPreference* preference, QObject* parent)
    : QObject(parent), m_preference(preference), m_unit(preference->unit),
      m_numberText(QString::number(preference->value)), m_unlimited(preference->value == -1),
      m_offersBytes(preference->unit == UnitOption::byte)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ByteLimitModel::runPendingSave);
}

// "512", "+5" and "-1" pass; "0", "-5", "1.5", an empty field, text with spaces and numbers beyond
// the qint64 range do not.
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

// The zero delay also replaces a typing delay still running, so a number typed just before goes
// out together with the unit in one write.
void ByteLimitModel::setUnit(UnitOption unit)
{
    m_unit = unit;
    Q_EMIT changed();
    scheduleSave(0ms);
}

// Turning the toggle off does not bring back the earlier number: the fields become 256 megabytes,
// and that is saved unless edited within the delay.
void ByteLimitModel::setUnlimited(bool unlimited)
{
    m_unlimited = unlimited;
    m_numberText = unlimited ? QStringLiteral("-1") : QStringLiteral("256");
    m_unit = UnitOption::megabyte;
    Q_EMIT changed();
    scheduleSave(toggleDelay);
}

// Defined here because the header only forward-declares QuitHold, and destroying the unique_ptr
// needs the complete type.
ByteLimitModel::~ByteLimitModel() = default;

// Starting a running timer restarts it, so there is at most one pending save: keys pressed at 0,
// 200 and 400 ms lead to one save at 1900 ms. The hold from the first edit is kept across
// restarts.
void ByteLimitModel::scheduleSave(std::chrono::milliseconds delay)
{
    if (!m_quitHold)
        m_quitHold = std::make_unique<QuitHold>(QStringLiteral("quit.waits_for.ini_write"),
                                                m_preference ? m_preference->key : QString());
    m_timer.start(delay);
    Q_EMIT changed();
}

bool ByteLimitModel::dropPendingSave()
{
    const bool pending = m_timer.isActive();
    m_timer.stop();
    m_quitHold.reset();
    if (pending)
        Q_EMIT changed();
    return pending;
}

// Moving the hold out leaves m_quitHold empty, so an edit made while this save is running takes a
// hold of its own in scheduleSave.
void ByteLimitModel::runPendingSave()
{
    detach(saveHolding(std::move(m_quitHold)), "Saving a limit");
}

// The parameter is never read; it exists so that the hold lives as long as this coroutine.
QCoro::Task<> ByteLimitModel::saveHolding([[maybe_unused]] std::unique_ptr<QuitHold> hold)
{
    co_await save();
}

QCoro::Task<> ByteLimitModel::flush()
{
    if (!m_timer.isActive())
        co_return;
    // Stopped first, or the timer could fire during the await and start a second save.
    m_timer.stop();
    co_await saveHolding(std::move(m_quitHold));
}

void ByteLimitModel::resetFromPreference()
{
    if (!m_preference)
        return;
    m_unit = m_preference->unit;
    m_unlimited = m_preference->value == -1;
    m_numberText = QString::number(m_preference->value);
}

// Invalid text leaves the stored value alone and stays in the field beside the complaint. With
// 256M stored, choosing gigabyte keeps the number but changes the unit, so 256G is written;
// choosing megabyte again before the save writes nothing.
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
    // Another PHP became linked since these values were read: the edit was meant for the other
    // version and is not written into this one's files.
    if (auto* owner = qobject_cast<ConfigManagerModel*>(parent()); owner && !owner->showsLinkedVersion()) {
        // followLinkedVersion deletes the rows, this one included, so it is put off to the event
        // loop, when this coroutine has returned. It passes true because the timer is no longer
        // active and dropPendingSave would not report the refused edit.
        QPointer<ConfigManagerModel> editor(owner);
        QTimer::singleShot(0, owner, [editor] {
            if (editor)
                editor->followLinkedVersion(true);
        });
        Q_EMIT saveFinished();
        co_return;
    }
    try {
        co_await preference->update(*number, unit);
    } catch (const std::exception&) {
        if (!self)
            co_return;
        // update has already restored the preference at this point, so the fields take the old
        // values from it.
        resetFromPreference();
        m_error = localized(QStringLiteral("confman.byte_limit.write_failed"));
    }
    if (!self)
        co_return;
    Q_EMIT changed();
    Q_EMIT saveFinished();
    if (auto* owner = qobject_cast<ConfigManagerModel*>(parent()))
        Q_EMIT owner->valuesChanged();
}

// The lambda leaves editRefused false, so after a switch the notice mentions a lost edit only if
// some row had a save pending.
ConfigManagerModel::ConfigManagerModel(Container* container, QObject* parent)
    : QObject(parent), container(container)
{
    if (container && container->phpEnvs)
        connect(container->phpEnvs.get(), &PhpEnvironments::installationChanged, this,
                [this] { followLinkedVersion(); });
}

// Gives an empty text when any link of the chain is missing, which showsLinkedVersion counts as no
// mismatch.
QString ConfigManagerModel::linkedVersion(Container* container)
{
    const auto& install = container && container->phpEnvs ? container->phpEnvs->currentInstall() : nullptr;
    return install && install->version ? install->version->shortText() : QString();
}

bool ConfigManagerModel::showsLinkedVersion() const
{
    // While no version is known (no PHP linked, or its version unreadable), nothing contradicts
    // the rows; a write then finds no file of its own to change.
    const QString now = linkedVersion(container);
    return now.isEmpty() || m_version.isEmpty() || now == m_version;
}

void ConfigManagerModel::followLinkedVersion(bool editRefused)
{
    // A read under way looks again when it ends.
    if (m_loading || !isLoaded() || showsLinkedVersion())
        return;
    bool dropped = editRefused;
    // dropPendingSave stands left of the || so that it runs for each row; the other way round, the
    // first dropped save would leave the later timers running.
    for (ByteLimitModel* row : std::as_const(m_rows))
        dropped = row->dropPendingSave() || dropped;
    const QString was = m_version;
    const QString now = linkedVersion(container);
    Log::info(QStringLiteral("The limits editor follows the linked PHP from %1 to %2.").arg(was, now));
    Q_EMIT rowsDropped();
    // Emptying m_rows makes isLoaded false, without which the load below would return at once. It
    // comes after rowsDropped, so the views are told while the row models still exist.
    const QList<ByteLimitModel*> rows = std::exchange(m_rows, {});
    for (ByteLimitModel* row : rows) {
        delete row->preference();
        delete row;
    }
    m_notice = localized(QStringLiteral("confman.version_changed")).arg(now);
    if (dropped)
        m_notice += QLatin1Char(' ') + localized(QStringLiteral("confman.version_changed.edit_dropped")).arg(was);
    Q_EMIT noticeChanged();
    detach(load(), "Loading the limits of the linked PHP");
}

// A POST limit of 8M (8388608) with an upload limit of 16M (16777216) gives the warning; equal
// limits do not. The stored values are compared, not unsaved edits.
QString ConfigManagerModel::consistencyWarning() const
{
    const auto bytes = [this](const QString& key) -> std::optional<qint64> {
        for (const ByteLimitModel* row : m_rows) {
            const BytePhpPreference* preference = row->preference();
            if (!preference || preference->key != key)
                continue;
            // Unlimited, and a POST limit of 0 (PHP's "no limit" for it), never fall short.
            if (preference->value <= 0)
                return std::nullopt;
            qint64 factor = 1;
            switch (preference->unit) {
            case BytePhpPreference::UnitOption::byte:
                break;
            case BytePhpPreference::UnitOption::kilobyte:
                factor = 1024;
                break;
            case BytePhpPreference::UnitOption::megabyte:
                factor = 1024 * 1024;
                break;
            case BytePhpPreference::UnitOption::gigabyte:
                factor = 1024 * 1024 * 1024;
                break;
            }
            // The product would overflow, so it is capped: for gigabytes that starts above
            // 8589934591. Two capped limits count as equal.
            if (preference->value > std::numeric_limits<qint64>::max() / factor)
                return std::numeric_limits<qint64>::max();
            return preference->value * factor;
        }
        return std::nullopt;
    };
    const std::optional<qint64> post = bytes(QStringLiteral("post_max_size"));
    const std::optional<qint64> upload = bytes(QStringLiteral("upload_max_filesize"));
    if (!post || !upload || *post >= *upload)
        return {};
    QString postText, uploadText;
    for (const ByteLimitModel* row : m_rows) {
        if (const BytePhpPreference* preference = row->preference()) {
            const QString text = BytePhpPreference::textForm(preference->value, preference->unit);
            if (preference->key == QLatin1String("post_max_size"))
                postText = text;
            else if (preference->key == QLatin1String("upload_max_filesize"))
                uploadText = text;
        }
    }
    return localized(QStringLiteral("confman.post_below_upload")).arg(postText, uploadText);
}

// consistencyWarning finds two of these by their literal names, so a key renamed here must be
// renamed there too.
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
    // Taken before the first await: if PHP is switched during the reads, the rows carry the old
    // version and the check at the end replaces them.
    const QString version = linkedVersion(container);
    QList<BytePhpPreference*> made;
    for (const QString& key : keys()) {
        made << co_await BytePhpPreference::make(container, key);
        if (!self) {
            // The preferences have no parent until all are read, so nobody else would delete them.
            qDeleteAll(made);
            co_return;
        }
    }
    for (BytePhpPreference* preference : made) {
        preference->setParent(this);
        m_rows << new ByteLimitModel(preference, this);
    }
    m_version = version;
    // Must be cleared before the last call, which returns early while a load is marked as running.
    m_loading = false;
    Q_EMIT loaded();
    Q_EMIT valuesChanged();
    // A switch that ended while the limits were read: read those of the PHP linked now.
    followLinkedVersion();
}

// One row after the other, so a write has ended before the next one starts.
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
