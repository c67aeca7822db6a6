#pragma once

#include "core/Durations.h"
#include "windows/limits/BytePhpPreference.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class Container;
class QuitHold;

// The editing state of one byte limit: what its number field, unit menu and "unlimited" toggle
// show, and the one pending save. Invalid input is never saved; the row says so instead.
class ByteLimitModel : public QObject
{
    Q_OBJECT
public:
    using UnitOption = BytePhpPreference::UnitOption;

    // Typing waits this long after the last keystroke, the toggle this long; a unit saves at once.
    static constexpr std::chrono::milliseconds typingDelay = 1500ms;
    static constexpr std::chrono::milliseconds toggleDelay = 800ms;

    ByteLimitModel(BytePhpPreference* preference, QObject* parent = nullptr);
    ~ByteLimitModel() override;

    BytePhpPreference* preference() const { return m_preference; }
    UnitOption unit() const { return m_unit; }
    QString numberText() const { return m_numberText; }
    bool unlimited() const { return m_unlimited; }
    // Whether the unit menu offers plain bytes (the value was read without a letter).
    bool offersBytes() const { return m_offersBytes; }
    // The localised complaint the row shows; empty while all is well.
    QString error() const { return m_error; }
    bool savePending() const { return m_timer.isActive(); }
    // Stops the pending save without writing it; whether there was one.
    bool dropPendingSave();

    void setNumberText(const QString& text);
    void setUnit(UnitOption unit);
    void setUnlimited(bool unlimited);

    // Replaces the pending save by one that runs after the delay.
    void scheduleSave(std::chrono::milliseconds delay);
    // Runs the pending save now, if any.
    QCoro::Task<> flush();
    // Validates the fields and writes number and unit together, once, when either differs from
    // what is stored. A failed write puts the stored values back into the fields.
    QCoro::Task<> save();

    // -1, or a positive count; anything else is not a limit.
    static std::optional<qint64> validNumber(const QString& text);

Q_SIGNALS:
    // Any field, the complaint or the pending state changed.
    void changed();
    // A save ended (written, nothing to write, refused or failed).
    void saveFinished();

private:
    void resetFromPreference();
    void runPendingSave();
    // The save, with the quit held back until it has ended.
    QCoro::Task<> saveHolding(std::unique_ptr<QuitHold> hold);

    QPointer<BytePhpPreference> m_preference;
    UnitOption m_unit;
    QString m_numberText;
    bool m_unlimited;
    bool m_offersBytes;
    QString m_error;
    QTimer m_timer;
    // A quit waits for a pending save: what was typed is written before the program ends.
    std::unique_ptr<QuitHold> m_quitHold;
};

// The php.ini limits editor's state: the three limits of the linked PHP. They are read once per
// editor and again when another PHP version becomes linked while it is open: the rows always
// belong to the version whose files a save writes.
class ConfigManagerModel : public QObject
{
    Q_OBJECT
public:
    explicit ConfigManagerModel(Container* container, QObject* parent = nullptr);

    // The keys, in row order.
    static const QStringList& keys();

    Container* container;
    const QList<ByteLimitModel*>& rows() const { return m_rows; }
    bool isLoaded() const { return !m_rows.isEmpty(); }

    // major.minor of the PHP the rows were read from; empty before (or when none was known).
    QString phpVersion() const { return m_version; }
    // Whether the rows belong to the PHP linked now; a save writes only then.
    bool showsLinkedVersion() const;
    // What the editor says after the linked PHP changed under it; empty until then.
    QString notice() const { return m_notice; }
    // A complaint about the limits together (a POST limit below the upload limit); empty when
    // they agree.
    QString consistencyWarning() const;

    // Reads the three limits one after the other; does nothing once they are loaded.
    QCoro::Task<> load();
    // Writes every pending save now (the window is closing).
    QCoro::Task<> flushPendingSaves();
    // When another PHP is linked than the rows belong to: drops their pending saves (they were
    // meant for the other version), says so, and reads the limits of the linked one.
    void followLinkedVersion(bool editRefused = false);

    static QString linkedVersion(Container* container);

Q_SIGNALS:
    void loaded();
    // The rows are about to go (the linked PHP changed): a view drops what shows them.
    void rowsDropped();
    void noticeChanged();
    // A stored value changed (read or written): the consistency warning may have changed.
    void valuesChanged();

private:
    QList<ByteLimitModel*> m_rows;
    bool m_loading = false;
    QString m_version;
    QString m_notice;
};
