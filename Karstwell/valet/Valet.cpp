#include "valet/Valet.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/process/ShellProtocol.h"
#include "php/versions/VersionExtractor.h"
#include "valet/ValetSite.h"

Valet::Valet(Container* c) : container(c) {}

bool Valet::installed()
{
    if (!m_installed) {
        auto fs = container->filesystem;
        m_installed = fs && container->paths && fs->fileExists(container->paths->binPath() + QStringLiteral("/valet")) &&
                      fs->anyExists(QStringLiteral("~/.config/valet"));
    }
    return *m_installed;
}

QCoro::Task<> Valet::updateVersionNumber()
{
    const ShellOutput output = co_await container->shell->pipe(QStringLiteral("valet --version"));
    const QString marker = QStringLiteral("Laravel Valet");
    if (!output.out.contains(marker))
        co_return;
    QString piece = output.out.trimmed().split(marker).value(1);
    // Only spaces and tabs are trimmed from the piece, not line breaks.
    while (!piece.isEmpty() && (piece.front() == QLatin1Char(' ') || piece.front() == QLatin1Char('\t')))
        piece.remove(0, 1);
    while (!piece.isEmpty() && (piece.back() == QLatin1Char(' ') || piece.back() == QLatin1Char('\t')))
        piece.chop(1);
    const auto found = VersionExtractor::from(piece);
    version = found ? VersionNumber::parse(*found) : std::nullopt;
}

void Valet::evaluateFeatureSupport()
{
    if (!version) {
        Log::err(QStringLiteral("Cannot determine features, as the version was not determined."));
        return;
    }
    switch (version->major) {
    case 3:
    case 4:
        Log::info(QStringLiteral("You are running Valet v%1. Support for site isolation is available.")
                      .arg(version->major));
        features.append(FeatureFlag::isolatedSites);
        break;
    case 2:
        Log::info(QStringLiteral("You are running Valet v2. Support for site isolation is disabled."));
        break;
    default:
        Log::err(QStringLiteral("This version of Valet is not supported."));
    }
}
