/*
 * Saves one ini value in the configuration file found for its key, then has the status menu
 * reload.
 */
#include "windows/limits/PhpPreference.h"

#include "core/Container.h"
#include "php/PhpStatusMenu.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/installations/PhpEnvironments.h"

#include <QTimer>

QCoro::Task<> PhpPreference::write(Container* container, QString key, QString value)
{
    const std::shared_ptr<PhpConfigurationFile> file = container->phpEnvs->getConfigFile(key);
    if (!file)
        throw PhpConfigurationFile::ReplacementError(PhpConfigurationFile::ReplacementErrors::missingFile);
    co_await file->replace(key, value);
    PhpStatusMenu& menu = PhpStatusMenu::shared();
    // The zero delay queues the reload for a later event loop turn; when replace() throws, nothing
    // is queued.
    QTimer::singleShot(0, menu.menuObject(), [&menu] { menu.reloadKarstwellMenuInBackground(); });
}
