#pragma once

#include "KwAppUpdater/AppVersion.h"
#include "KwAppUpdater/KwCaskFile.h"
#include "KwAppUpdater/Translations.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace KwAppUpdater {

// The package's own update check for a host application: reads the release's cask file,
// compares its version with the running one, tells the user, and on request hands the
// installation over to the self-updater (a copy in the updater folder and the manifest beside it).
class UpdateCheck
{
public:
    using Translations = UpdateCheckTranslations;
    using ReleaseNotesUrlCallback = std::function<std::optional<QUrl>(const KwCaskFile&)>;

    UpdateCheck(QString selfUpdaterName, QString selfUpdaterPath, QUrl caskUrl, bool isInteractive);

    const QUrl caskUrl;
    const QString selfUpdaterName;
    const QString selfUpdaterPath;
    const bool isInteractive;
    ReleaseNotesUrlCallback releaseNotesUrlCallback;

    UpdateCheck& withReleaseNotesUrlCallback(ReleaseNotesUrlCallback callback);

    // The whole check; the cask is read off the main thread, the alerts are shown on it.
    QCoro::Task<> perform();
    void presentUpToDate();
    void presentCouldNotRetrieveUpdate();
    void presentNewerVersionAvailable(const KwCaskFile& caskFile, const AppVersion& version);
    // True when the copy and the manifest are in place and the copy was started.
    bool launchSelfUpdater(const KwCaskFile& caskFile);

    // How a page is opened in the browser, and how the self-updater is started (tests replace them).
    static std::function<void(const QUrl&)> openUrl;
    static std::function<bool(const QString& bundlePath)> openApplication;
};

} // namespace KwAppUpdater
