#include "homebrew/BrewDiagnostics.h"

#include "core/ProgramState.h"
#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"

namespace {
std::mutex sharedLock;
std::unique_ptr<BrewDiagnostics> sharedInstance;
} // namespace

BrewDiagnostics::BrewDiagnostics(Container* c) : container(c) {}

BrewDiagnostics& BrewDiagnostics::shared()
{
    std::scoped_lock lock(sharedLock);
    if (!sharedInstance)
        sharedInstance = std::make_unique<BrewDiagnostics>(ProgramState::shared().container.get());
    return *sharedInstance;
}

void BrewDiagnostics::resetSharedForTesting()
{
    std::scoped_lock lock(sharedLock);
    sharedInstance.reset();
}

QStringList BrewDiagnostics::installedTaps() const
{
    std::scoped_lock lock(m_installedTapsLock);
    return m_installedTaps;
}

void BrewDiagnostics::setInstalledTaps(QStringList taps)
{
    std::scoped_lock lock(m_installedTapsLock);
    m_installedTaps = std::move(taps);
}

QStringList BrewDiagnostics::trustedTaps() const
{
    std::scoped_lock lock(m_trustedTapsLock);
    return m_trustedTaps;
}

void BrewDiagnostics::setTrustedTaps(QStringList taps)
{
    std::scoped_lock lock(m_trustedTapsLock);
    m_trustedTaps = std::move(taps);
}

QCoro::Task<> BrewDiagnostics::loadInstalledTaps()
{
    const QString line = shellQuote(container->paths->brew()) + QStringLiteral(" tap");
    const ShellOutput output = co_await container->shell->pipe(line);
    // Homebrew prints one tap per line; the names are kept exactly as printed.
    setInstalledTaps(output.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

bool BrewDiagnostics::usesNginxFullFormula() const
{
    try {
        const QString target =
            container->filesystem->getDestinationFileFromSymlink(container->paths->binPath() + QStringLiteral("/nginx"));
        return target.contains(QStringLiteral("/nginx-full/"));
    } catch (const std::exception&) {
        return false;
    }
}
