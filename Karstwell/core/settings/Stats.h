#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// Facts the program remembers across launches, in the user defaults.
enum class InternalStats
{
    launchCount,
    switchCount,
    didSeeSponsorEncouragement,
    lastGlobalPhpVersion
};

// Keys of application state that their owners read and write in the user defaults directly.
enum class PersistentAppState
{
    wasLaunchedBefore,
    lastAutomaticUpdateCheck,
    userFavorites,
    updateCheckFailureCount,
    didPromptForIntegrations,
    domainListSidebarCollapsed,
};

// Reads and writes the statistics (and any other user-defaults key handed to it). While the
// program runs on the in-memory file system everything stays in a process-wide store in memory
// instead, where registered defaults do not apply. Main thread only.
class Stats
{
public:
    static QString key(InternalStats stat);
    static QString key(PersistentAppState state);

    // An invalid value removes the key. Written through at once, so a killed process loses nothing.
    static void set(const QVariant& value, const QString& key);
    static qint64 integer(const QString& key);
    static bool boolean(const QString& key);
    static std::optional<QString> string(const QString& key);
    // Adds one to an integer statistic and returns the new count.
    static qint64 increment(const QString& key);

    // Shows the sponsor encouragement once, when the program was launched or used often enough.
    // The alert is shown from the event loop; this returns before it is.
    static void checkSponsorEncouragement();
    // The alert itself; marks it as seen whatever the answer.
    static void showSponsorEncouragement();

    // True while the application's container holds the in-memory file system.
    static bool usesInMemoryStore();
    // For tests: empties the in-memory store.
    static void resetInMemoryStoreForTesting();
    // For a test configuration: puts a value straight into the in-memory store (an invalid value
    // removes the key), whichever container the application holds at the time.
    static void setInMemoryStore(const QVariant& value, const QString& key);

    Stats() = delete;
};
