#pragma once

#include "valet/ComposerJson.h"
#include "valet/PhpVersionSource.h"
#include "valet/ValetListable.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

class Container;

// A site Valet serves: a project folder under its name and Valet's top-level domain, with what
// its files say about it. Main thread, except the two class-level readers.
class ValetSite : public ValetListable, public std::enable_shared_from_this<ValetSite>
{
public:
    // What a site's files hold, read off the main thread and applied in one step.
    struct FileSnapshot
    {
        bool certificateExists = false;
        std::optional<QDateTime> certificateExpiryDate;
        std::optional<QString> nginxConfigContents;
        std::optional<QString> composerJsonContents;
        std::optional<QString> valetRCContents;
        std::optional<QString> valetPhpRCContents;
        // Worked out on the reading thread too, so that applying touches no file and parses
        // nothing large: the decoded composer.json (absent when there is none or it failed,
        // see composerJsonInvalid) and the project type the marker files name.
        std::optional<ComposerJson> composerJson;
        bool composerJsonInvalid = false;
        std::optional<QString> markerProjectType;
    };
    using CertificateState = std::pair<bool, std::optional<QDateTime>>;

    // Reads no file.
    ValetSite(Container* container, QString name, QString absolutePath, QString tld,
              std::optional<QString> aliasPath = std::nullopt);
    ~ValetSite() override = default;

    Container* container;
    QString name;
    QString absolutePath;
    QString tld;
    // major.minor of the PHP version Valet isolates the site to, from its nginx file.
    std::optional<QString> isolatedVersion;
    // The link the site was found through; absent for a parked site.
    std::optional<QString> aliasPath;
    std::optional<bool> secured = false;
    std::optional<QDateTime> certificateExpiryDate;
    std::optional<QString> driver;
    bool driverDeterminedByComposer = false;
    QMap<QString, QString> notableComposerDependencies;
    QString preferredPhpVersion = QStringLiteral("???");
    bool isCompatibleWithPreferredPhpVersion = false;
    PhpVersionSource preferredPhpVersionSource = PhpVersionSource::unknown;
    bool favorited = false;

    // absolutePath with the home folder written as "~"; worked out on first read.
    const QString& absolutePathRelative();
    // Whether the PHP version the site is isolated to is installed (the PHP environment holds the
    // installation itself under that major.minor).
    bool hasIsolatedPhpInstallation() const;
    // The isolated version, else the active PHP's major.minor, else "???".
    QString servingPhpVersion() const;
    QString listIdentifier() const;
    // Built with the top-level domain of Valet's loaded configuration.
    std::optional<QUrl> url() const;

    // Reads the site's files off the main thread and applies them. Never fails.
    QCoro::Task<> loadFileDetails();
    // Any thread; never fails.
    static FileSnapshot makeFileSnapshot(Container* container, const QString& name, const QString& tld,
                                         const QString& path);
    static CertificateState certificateState(Container* container, const QString& name, const QString& tld);
    void apply(const FileSnapshot& snapshot);
    void updateCertificateExpiry(const CertificateState& state);

    void determineIsolated(const std::optional<QString>& nginxContents);
    void determineComposerPhpVersion(const std::optional<QString>& composerJson);
    void determineValetPhpVersion(const std::optional<QString>& valetRC,
                                  const std::optional<QString>& valetPhpRC);
    void evaluateCompatibility();
    void determineProjectTypeFromComposer();

    QString getListableName() const override { return name; }
    QString getListableTld() const override { return tld; }
    bool getListableSecured() const override { return secured.value_or(false); }
    std::optional<QDateTime> getListableCertificateExpiryDate() const override
    {
        return certificateExpiryDate;
    }
    QString getListableAbsolutePath() const override { return absolutePath; }
    QString getListablePhpVersion() const override { return servingPhpVersion(); }
    QString getListableKind() const override;
    QString getListableType() const override { return driver.value_or(QStringLiteral("ZZZ")); }
    std::optional<QUrl> getListableUrl() const override { return url(); }
    bool getListableFavorited() const override { return favorited; }
    QCoro::Task<> toggleSecure() override;

private:
    void applyComposer(const ComposerJson& decoded);
    std::optional<QString> m_absolutePathRelative;
};

// A site of the demonstration list: made from fixed values, reads no file.
class FakeValetSite : public ValetSite
{
public:
    FakeValetSite(Container* container, QString name, QString tld, QString path, bool secured,
                  QString constraint, QString driver, bool linked,
                  std::optional<QString> isolatedVersion = std::nullopt);
};
