#pragma once

#include <QString>
#include <mutex>
#include <optional>

class Container;

// Where Homebrew lives on this machine and every location below it the program uses; who the
// user is, which login shell is in use, the home folder of the file system in use, and where
// composer was found. One per container, made while the container binds.
class Paths
{
public:
    // The Homebrew prefixes; each raw value is the prefix itself.
    enum class HomebrewDir { opt, usr, usr_hb };
    static QString rawValue(HomebrewDir dir);
    static std::optional<HomebrewDir> fromRawValue(const QString& raw);

    // Chooses the prefix from the architecture (and, on Intel, the folders), reads the user name
    // and logs both together with the shell in use. The container's file system must be there.
    explicit Paths(Container* container);

    Container* container;

    HomebrewDir baseDir() const { return m_baseDir; }
    // The prefix every location below is built on: baseDir's raw value, or the container's
    // homebrewPrefixOverride when a test set one before binding.
    QString prefix() const { return m_prefix; }

    QString binPath() const;
    QString optPath() const;
    QString etcPath() const;
    QString cellarPath() const;
    QString caskroomPath() const;
    QString brew() const;
    QString php() const;
    QString phpConfig() const;
    QString valet() const;
    QString tapPath() const;

    // The home folder of the file system in use; stops the program for any file system that is
    // neither the disk nor the in-memory one.
    QString homePath() const;
    QString userName() const { return m_userName; }
    QString shell() const;
    QString configuredShell() const;
    bool usesConfiguredShell() const;

    // Where the last detection found composer; absent before the first and when none was found.
    std::optional<QString> composer() const;
    void setComposer(std::optional<QString> location);
    // Tries the fixed candidates in order and keeps the first existing file (a folder does not
    // count); logs a warning when there is none.
    void detectComposerBinary();

private:
    HomebrewDir m_baseDir;
    QString m_prefix;
    QString m_userName;
    mutable std::mutex m_lock;
    std::optional<QString> m_composer;
};
