#pragma once

#include "KwAppUpdater/DownloadError.h"
#include "KwAppUpdater/ReleaseManifest.h"
#include "KwAppUpdater/Translations.h"

#include <QCoroTask>
#include <QIcon>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>

namespace KwAppUpdater {

class ProgressWindowController;

// Carries out one update of the main application per run: reads the manifest the main program
// left in the updater folder, checks its signature, downloads and verifies the archive, unpacks
// it, asks the running copies to quit, swaps the bundle in, leaves "upgrade.success", starts the
// new version and quits. Every failure ends in the error alert, with the installed bundle as it was.
class SelfUpdater : public QObject
{
    Q_OBJECT
public:
    using Translations = SelfUpdaterTranslations;

    struct ProgressWindowDisplayMode
    {
        enum class Kind
        {
            whenUpdatingTakesLongerThan,
            always
        };
        Kind kind = Kind::always;
        std::chrono::duration<double> delay{0};
        static ProgressWindowDisplayMode always() { return {Kind::always, std::chrono::duration<double>(0)}; }
        static ProgressWindowDisplayMode whenUpdatingTakesLongerThan(std::chrono::duration<double> s)
        {
            return {Kind::whenUpdatingTakesLongerThan, s};
        }
    };

    SelfUpdater(QString appName, QStringList bundleIdentifiers, QString selfUpdaterPath,
                std::optional<QIcon> downloadProgressImage,
                ProgressWindowDisplayMode progressWindowDisplayMode,
                std::optional<std::chrono::duration<double>> downloadTimeout, QObject* parent = nullptr);
    ~SelfUpdater() override;

    QString appName;
    QStringList bundleIdentifiers;
    QString selfUpdaterPath;
    std::optional<QIcon> downloadProgressImage;
    ProgressWindowDisplayMode progressWindowDisplayMode;
    std::optional<std::chrono::duration<double>> downloadTimeout;

    // Where the application bundle is installed, as appName + ".app".
    QString installRoot;
    // The maker's public key (base64) that release signatures must verify against; when empty,
    // the configured one (ReleaseSignature::configuredPublicKey) once its file has been checked.
    QString publicKey;
    // The folder up to which every parent of the updater's files must belong to this user.
    QString trustedTop;
    // The longest the download may receive nothing, and the longest the running copies get to quit.
    std::chrono::duration<double> stallTimeout{30};
    std::chrono::duration<double> quitTimeout{10};

    QString updaterPath;
    QString manifestPath;

    // Sets the alert's application name and starts the procedure; returns at once.
    void startUpdate();
    // The whole procedure; true when the new version was installed.
    QCoro::Task<bool> performUpdate();

    // "/Applications" on macOS; elsewhere KARSTWELL_INSTALL_ROOT when set, else ~/Applications.
    static QString defaultInstallRoot();
    // The fixed name the archive is stored under in the updater folder.
    static QString archiveFileName() { return QStringLiteral("update.zip"); }
    // The lock file in the updater folder that one self-updater at a time holds.
    static QString lockFileName() { return QStringLiteral("updater.lock"); }

    // One line for the user about why a download failed.
    static QString describe(const DownloadError& error);

    ProgressWindowController* progressWindowController() const { return m_window; }

Q_SIGNALS:
    void finished(bool installed);

private:
    bool checkTrusted(const QString& path);
    bool prepareFolder();
    std::optional<ReleaseManifest> parseManifest();
    std::optional<QUrl> validateDownloadURL(const QString& text);
    bool loadPublicKey();
    bool verifyManifest(const ReleaseManifest& manifest);
    bool isNewerThanInstalled(const ReleaseIdentity& identity);
    // The configured identifiers, and of them only the installed bundle's own when one is installed.
    bool isAcceptedIdentifier(const QString& identifier, const QString& what);
    std::optional<QJsonObject> installedInfo() const;
    ProgressWindowController* makeProgressWindowController();
    QCoro::Task<int> downloadAndVerify(QString sha256, QUrl url);
    QString extractUpdate(int archive, const ReleaseIdentity& identity);
    QString findExtractedApp(const QString& folder);
    bool isValidAppBundle(const QString& bundle, const ReleaseIdentity& identity);
    void discardDownload();
    void fail(const QString& description);
    void advanceToStep(int index);

    ProgressWindowController* m_window = nullptr;
    int m_lock = -1;
};

} // namespace KwAppUpdater
