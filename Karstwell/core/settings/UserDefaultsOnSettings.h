#pragma once

#include "core/settings/UserDefaults.h"

#include <QVariantMap>
#include <chrono>
#include <functional>

// User defaults kept in an INI file through QSettings: the program's own settings file, or a file
// at a given path (tests point it into a temporary folder).
//
// The values live in memory; the file is read once and written by a worker thread, never by the
// caller: every change is written within writeDelay whether or not the caller asks, sync() asks
// for the write now and returns at once (writes asked for while one runs are merged into the
// next), and the last changes are written when the store ends or the application quits. A lock
// file that a killed write left is removed when the store is made.
// A file that cannot be read or written is logged, and the user is told once, with the reason.
class UserDefaultsOnSettings : public UserDefaults
{
public:
    UserDefaultsOnSettings();
    explicit UserDefaultsOnSettings(const QString& iniFile);
    ~UserDefaultsOnSettings() override;

    std::optional<QVariant> storedValue(const QString& key) const override;
    void set(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void sync() override;

    // How long the worker waits for more changes before it writes those nobody asked it to write.
    static constexpr std::chrono::milliseconds writeDelay{500};

    QString fileName() const;
    // Blocks until every write asked for so far has been made (the quit path; tests).
    void flush();
    // Why the last write failed, empty while writes succeed.
    QString lastFailure() const;

    // For tests: called on the writing thread before each write.
    static void setWriteObserverForTesting(std::function<void()> observer);

    struct State;

private:
    std::shared_ptr<State> m_state;
};
