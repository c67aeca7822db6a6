// The install root on its own: the main program asks for it at every start (to recover an
// interrupted install) and needs nothing else of the self-update procedure, so it links none of
// the download, unpack and verify code nor the libraries that code loads.
#include "KwAppUpdater/SelfUpdater.h"

#include <QDir>

namespace KwAppUpdater {

QString SelfUpdater::defaultInstallRoot()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/Applications");
#else
    const QString configured = qEnvironmentVariable("KARSTWELL_INSTALL_ROOT");
    return configured.isEmpty() ? QDir::homePath() + QStringLiteral("/Applications") : configured;
#endif
}

} // namespace KwAppUpdater
