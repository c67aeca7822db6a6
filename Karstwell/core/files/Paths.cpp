/*
 * Picks the Homebrew prefix once, at construction, and builds the locations below it from that
 * stored value on each call. The shell and the home folder are instead looked up in the container
 * at each call, so they follow what it currently holds. The composer location is the one value
 * replaced later, and a lock guards it. The container must outlive this object, which keeps only a
 * plain pointer to it.
 */
#include "core/files/Paths.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/process/ProcessRunners.h"
#include "core/files/RealFileSystem.h"
#include "core/testing/TestableFileSystem.h"

#include <QDir>

QString Paths::rawValue(HomebrewDir dir)
{
    switch (dir) {
    case HomebrewDir::opt:
        return QStringLiteral("/opt/homebrew");
    case HomebrewDir::usr:
        return QStringLiteral("/usr/local");
    case HomebrewDir::usr_hb:
        return QStringLiteral("/usr/local/homebrew");
    }
    // Reached only by a value outside the enum; without a default case the compiler can warn about
    // a new enumerator.
    return {};
}

std::optional<Paths::HomebrewDir> Paths::fromRawValue(const QString& raw)
{
    // A new enumerator must be added to this list too, or its prefix is not recognised. The match
    // is exact: "/usr/local/" with a final slash gives nothing.
    for (HomebrewDir dir : {HomebrewDir::opt, HomebrewDir::usr, HomebrewDir::usr_hb})
        if (rawValue(dir) == raw)
            return dir;
    return std::nullopt;
}

namespace {

Paths::HomebrewDir chooseBaseDir(Container* container)
{
    // Every architecture other than x86_64 gets /opt/homebrew, without a look at the disk.
    if (container->systemContext.architecture != QLatin1String("x86_64"))
        return Paths::HomebrewDir::opt;
    // Some Intel machines keep Homebrew in its own folder below /usr/local.
    FileSystemProtocol* fs = container->filesystem.get();
    // A Cellar in /usr/local wins: when both folders exist, the result is /usr/local, as it is
    // when neither does.
    if (fs && fs->directoryExists(QStringLiteral("/usr/local/homebrew"))
        && !fs->directoryExists(QStringLiteral("/usr/local/Cellar"))) {
        Log::warn(QStringLiteral("Using /usr/local/homebrew as base directory!"));
        return Paths::HomebrewDir::usr_hb;
    }
    return Paths::HomebrewDir::usr;
}

} // namespace

Paths::Paths(Container* c) : container(c), m_baseDir(chooseBaseDir(c))
{
    // The override replaces only the prefix; m_baseDir keeps the detected choice, so the two can
    // differ. With "/tmp/hb" as override, brew() gives "/tmp/hb/bin/brew".
    m_prefix = container->homebrewPrefixOverride.value_or(rawValue(m_baseDir));
    m_userName = currentUserName();
    Log::info(QStringLiteral("The current username is `") + m_userName + QStringLiteral("`."));
    if (usesConfiguredShell())
        Log::info(QStringLiteral("The user's shell is `") + configuredShell() + QStringLiteral("`. Using `") + shell()
                  + QStringLiteral("`."));
    else
        Log::info(QStringLiteral("Using `") + shell() + QStringLiteral("` as the shell, since `") + configuredShell()
                  + QStringLiteral("` isn't accessible."));
}

QString Paths::binPath() const { return m_prefix + QStringLiteral("/bin"); }
QString Paths::optPath() const { return m_prefix + QStringLiteral("/opt"); }
QString Paths::etcPath() const { return m_prefix + QStringLiteral("/etc"); }
QString Paths::cellarPath() const { return m_prefix + QStringLiteral("/Cellar"); }
QString Paths::caskroomPath() const { return m_prefix + QStringLiteral("/Caskroom/karstwell"); }
QString Paths::brew() const { return binPath() + QStringLiteral("/brew"); }
QString Paths::php() const { return binPath() + QStringLiteral("/php"); }
QString Paths::phpConfig() const { return binPath() + QStringLiteral("/php-config"); }
QString Paths::valet() const { return binPath() + QStringLiteral("/valet"); }

QString Paths::tapPath() const
{
    // On Intel the taps live below /usr/local/homebrew whichever of the two prefixes is in use.
    if (container->homebrewPrefixOverride || m_baseDir == HomebrewDir::opt)
        return m_prefix + QStringLiteral("/Library/Taps");
    // With the prefix /usr/local this gives /usr/local/homebrew/Library/Taps, although brew() is
    // /usr/local/bin/brew.
    return rawValue(HomebrewDir::usr_hb) + QStringLiteral("/Library/Taps");
}

QString Paths::homePath() const
{
    // A null container or file system fails both casts below and ends in qFatal.
    FileSystemProtocol* fs = container ? container->filesystem.get() : nullptr;
    if (dynamic_cast<RealFileSystem*>(fs))
        return QDir::homePath();
    if (auto* testable = dynamic_cast<TestableFileSystem*>(fs))
        return testable->homeDirectory;
    qFatal("A valid FileSystem must be allowed to return the home path");
}

QString Paths::shell() const { return container->systemContext.shell.resolved; }
QString Paths::configuredShell() const { return container->systemContext.shell.configured; }
bool Paths::usesConfiguredShell() const { return configuredShell() == shell(); }

std::optional<QString> Paths::composer() const
{
    // The copy is made under the lock, so a setComposer on another thread cannot change it
    // half-way.
    std::scoped_lock lock(m_lock);
    return m_composer;
}

void Paths::setComposer(std::optional<QString> location)
{
    std::scoped_lock lock(m_lock);
    m_composer = std::move(location);
}

void Paths::detectComposerBinary()
{
    // Fixed places, whatever prefix this machine uses: composer may come from elsewhere.
    static const QString candidates[] = {
        QStringLiteral("/usr/local/bin/composer"),
        QStringLiteral("/opt/homebrew/bin/composer"),
        QStringLiteral("/usr/local/homebrew/bin/composer"),
    };
    std::optional<QString> found;
    if (FileSystemProtocol* fs = container->filesystem.get()) {
        for (const QString& candidate : candidates) {
            if (fs->fileExists(candidate)) {
                found = candidate;
                break;
            }
        }
    }
    // Stored even when empty, so a composer that has since gone is forgotten. The lock is taken
    // only here, not during the file checks.
    setComposer(found);
    if (!found)
        Log::warn(QStringLiteral("Composer was not found."));
}
