/*
 * Turns what lies on disk for one Valet site into the values its list row shows, in two stages.
 * makeFileSnapshot() gathers certificate, nginx, Composer and rc-file data through runBlocking(),
 * and apply() then writes it into the fields. Order matters inside apply(): the isolated and
 * preferred versions must be settled before they are compared, and the Composer dependencies
 * before the project type is derived. Failed reads and parses end as empty optionals or log lines,
 * so one broken file does not stop the other fields from being filled.
 */
#include "valet/ValetSite.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/RunBlocking.h"
#include "core/versions/VersionExtractor.h"
#include "valet/CertificateValidator.h"
#include "valet/ComposerJson.h"
#include "valet/NginxConfigurationFile.h"
#include "valet/PhpConstraint.h"
#include "valet/ProjectTypeDetection.h"
#include "valet/RCFile.h"
#include "valet/Valet.h"
#include "valet/ValetFavorites.h"
#include "valet/ValetInteractor.h"
#include "valet/ValetPhpEnvironment.h"

namespace {

// A missing file and a failed read both come back as an empty optional, so callers need no
// exception handling for them.
std::optional<QString> readText(FileSystemProtocol& fs, const QString& path)
{
    if (!fs.fileExists(path))
        return std::nullopt;
    // The file can vanish between the existence test and the read, so the read is guarded as well.
    try {
        return fs.getStringFromFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

ValetSite::ValetSite(Container* c, QString name, QString absolutePath, QString tld,
                     std::optional<QString> aliasPath)
    : container(c), name(std::move(name)), absolutePath(std::move(absolutePath)), tld(std::move(tld)),
      aliasPath(std::move(aliasPath))
{
}

const QString& ValetSite::absolutePathRelative()
{
    // Built from absolutePath as it stands at the first call; later changes to that field do not
    // reach the cached text.
    if (!m_absolutePathRelative) {
        QString relative = absolutePath;
        const QString home = container && container->paths ? container->paths->homePath() : QString();
        // Replacing an empty search text would insert "~" between the characters, hence the guard.
        // With home /Users/me, /Users/me/code/shop becomes ~/code/shop.
        if (!home.isEmpty())
            relative.replace(home, QStringLiteral("~"));
        m_absolutePathRelative = relative;
    }
    return *m_absolutePathRelative;
}

bool ValetSite::hasIsolatedPhpInstallation() const
{
    return isolatedVersion && ValetPhpEnvironment::hasInstallation(container, *isolatedVersion);
}

QString ValetSite::servingPhpVersion() const
{
    if (isolatedVersion)
        return *isolatedVersion;
    // An active 8.3.12 is reported as 8.3, the same major.minor form that isolatedVersion uses.
    if (const std::optional<VersionNumber> active = ValetPhpEnvironment::activeVersion(container))
        return QStringLiteral("%1.%2").arg(active->major).arg(active->minor);
    return QStringLiteral("???");
}

// apply() looks favourites up by this text, so name, domain and path all take part in the match.
// Site shop under test at /code/shop gives site:domain:shop.test|path:/code/shop.
QString ValetSite::listIdentifier() const
{
    // Made for every row of every reload: written in one allocation.
    const QLatin1StringView head("site:domain:"), middle("|path:");
    QString identifier;
    // The 1 is the dot between name and tld.
    identifier.reserve(head.size() + name.size() + 1 + tld.size() + middle.size() + absolutePath.size());
    identifier.append(head).append(name).append(QLatin1Char('.')).append(tld).append(middle).append(absolutePath);
    return identifier;
}

std::optional<QUrl> ValetSite::url() const
{
    // Without a loaded configuration there is no address; the site's own tld field is not used as
    // a fallback.
    if (!container->valet || !container->valet->config)
        return std::nullopt;
    const QString text = (secured.value_or(false) ? QStringLiteral("https://") : QStringLiteral("http://")) +
                         name + QLatin1Char('.') + container->valet->config->tld;
    // StrictMode makes a name with illegal characters come out invalid instead of being silently
    // corrected.
    const QUrl address(text, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    return address;
}

QString ValetSite::getListableKind() const
{
    return aliasPath ? QStringLiteral("linked") : QStringLiteral("parked");
}

QCoro::Task<> ValetSite::toggleSecure()
{
    // Held in the coroutine frame, so the site outlasts the await even if its list drops it.
    // shared_from_this() throws unless a shared_ptr already owns the site.
    auto self = shared_from_this();
    co_await ValetInteractor::shared(container).toggleSecure(self);
}

QCoro::Task<> ValetSite::loadFileDetails()
{
    // Kept alive until the snapshot is applied when a list owns the site.
    const std::shared_ptr<ValetSite> keep = weak_from_this().lock();
    // Works on copies of the strings, because the main thread may change the site's members while
    // the worker runs.
    auto work = [c = container, n = name, t = tld, p = absolutePath] { return makeFileSnapshot(c, n, t, p); };
    const FileSnapshot snapshot = co_await runBlocking(std::move(work));
    apply(snapshot);
}

// Touches no member, which lets the reading thread call it. For shop and test it looks for
// shop.test.crt.
ValetSite::CertificateState ValetSite::certificateState(Container* container, const QString& name,
                                                        const QString& tld)
{
    const QString path = QStringLiteral("~/.config/valet/Certificates/") + name + QLatin1Char('.') + tld +
                         QStringLiteral(".crt");
    if (!container->filesystem->fileExists(path))
        return {false, std::nullopt};
    // The file's presence alone makes the first value true, whatever expirationDate() returns.
    return {true, CertificateValidator(container).expirationDate(path)};
}

ValetSite::FileSnapshot ValetSite::makeFileSnapshot(Container* container, const QString& name,
                                                    const QString& tld, const QString& path)
{
    FileSystemProtocol& fs = *container->filesystem;
    FileSnapshot snapshot;
    std::tie(snapshot.certificateExists, snapshot.certificateExpiryDate) =
        certificateState(container, name, tld);
    snapshot.nginxConfigContents =
        readText(fs, QStringLiteral("~/.config/valet/Nginx/") + name + QLatin1Char('.') + tld);
    snapshot.composerJsonContents = readText(fs, path + QStringLiteral("/composer.json"));
    snapshot.valetRCContents = readText(fs, path + QStringLiteral("/.valetrc"));
    snapshot.valetPhpRCContents = readText(fs, path + QStringLiteral("/.valetphprc"));
    // A parse failure is kept as a flag, so that apply() can tell a broken file from an absent one
    // and log it there.
    if (snapshot.composerJsonContents) {
        try {
            snapshot.composerJson = ComposerJson::fromJson(snapshot.composerJsonContents->toUtf8());
        } catch (const std::exception&) {
            snapshot.composerJsonInvalid = true;
        }
    }
    snapshot.markerProjectType = ProjectTypeDetection::detect(path, fs);
    return snapshot;
}

void ValetSite::apply(const FileSnapshot& snapshot)
{
    favorited = ValetFavorites::items().contains(listIdentifier());
    updateCertificateExpiry({snapshot.certificateExists, snapshot.certificateExpiryDate});
    // Has to come before evaluateCompatibility(), which prefers the isolated version to the active
    // one.
    determineIsolated(snapshot.nginxConfigContents);
    // For a snapshot from makeFileSnapshot() the last branch means there was no composer.json, and
    // the call returns at once. It decodes the text when a snapshot carries the contents alone.
    if (snapshot.composerJson)
        applyComposer(*snapshot.composerJson);
    else if (snapshot.composerJsonInvalid)
        Log::err(QStringLiteral("Could not parse the Composer JSON file for: ") + absolutePath);
    else
        determineComposerPhpVersion(snapshot.composerJsonContents);
    // Follows the Composer step so that a version in an rc file overrides the one composer.json
    // asks for.
    determineValetPhpVersion(snapshot.valetRCContents, snapshot.valetPhpRCContents);
    evaluateCompatibility();
    // The marker files were tested while the snapshot was made.
    determineProjectTypeFromComposer();
    // A driver already set, by Composer or by an earlier apply(), is kept.
    if (!driver)
        driver = snapshot.markerProjectType;
}

void ValetSite::updateCertificateExpiry(const CertificateState& state)
{
    const auto& [exists, expiry] = state;
    if (exists && expiry && *expiry < QDateTime::currentDateTimeUtc())
        Log::warn(CertificateValidator::expiryWarning(name + QLatin1Char('.') + tld, *expiry));
    // Follows the file's existence, not its validity: an expired certificate still counts as
    // secured and url() keeps using https.
    secured = exists;
    certificateExpiryDate = expiry;
}

void ValetSite::determineIsolated(const std::optional<QString>& nginxContents)
{
    if (!nginxContents) {
        // Clears an isolation left from an earlier load once the nginx file is gone.
        isolatedVersion = std::nullopt;
        return;
    }
    NginxConfigurationFile file(name + QLatin1Char('.') + tld, nginxContents);
    isolatedVersion = file.isolatedVersion();
    // The version stays set even when it is not installed, so servingPhpVersion() goes on naming
    // it.
    if (isolatedVersion && !hasIsolatedPhpInstallation())
        Log::err(QStringLiteral("The PHP version ") + *isolatedVersion +
                 QStringLiteral(" is isolated for the site ") + name +
                 QStringLiteral(" but that PHP version is unavailable."));
}

void ValetSite::determineComposerPhpVersion(const std::optional<QString>& composerJson)
{
    if (!composerJson)
        return;
    ComposerJson decoded;
    try {
        decoded = ComposerJson::fromJson(composerJson->toUtf8());
    } catch (const std::exception&) {
        Log::err(QStringLiteral("Could not parse the Composer JSON file for: ") + absolutePath);
        return;
    }
    applyComposer(decoded);
}

void ValetSite::applyComposer(const ComposerJson& decoded)
{
    std::tie(preferredPhpVersion, preferredPhpVersionSource) = decoded.getPhpVersion();
    notableComposerDependencies = decoded.getNotableDependencies();
}

// A .valetrc takes precedence by existing. If it has no PHP field or no recognisable version,
// .valetphprc is not consulted and the preference found so far stands.
void ValetSite::determineValetPhpVersion(const std::optional<QString>& valetRC,
                                         const std::optional<QString>& valetPhpRC)
{
    if (valetRC) {
        const RCFile file = RCFile::parse(*valetRC);
        if (!file.fields.contains(QStringLiteral("PHP")))
            return;
        const std::optional<QString> version =
            VersionExtractor::from(file.fields.value(QStringLiteral("PHP")));
        if (!version)
            return;
        preferredPhpVersion = *version;
        preferredPhpVersionSource = PhpVersionSource::valetrc;
    } else if (valetPhpRC) {
        const std::optional<QString> version = VersionExtractor::from(*valetPhpRC);
        if (!version)
            return;
        preferredPhpVersion = *version;
        preferredPhpVersionSource = PhpVersionSource::valetphprc;
    }
}

void ValetSite::evaluateCompatibility()
{
    // No preference is known, so there is nothing to compare and the flag keeps its value.
    if (preferredPhpVersion == QLatin1String("???"))
        return;
    QString serving;
    if (isolatedVersion) {
        serving = *isolatedVersion;
    } else {
        const std::optional<VersionNumber> active = ValetPhpEnvironment::activeVersion(container);
        if (!active) {
            isCompatibleWithPreferredPhpVersion = false;
            return;
        }
        serving = active->fullText();
    }
    isCompatibleWithPreferredPhpVersion = PhpConstraint::satisfiedBy(serving, preferredPhpVersion);
}

void ValetSite::determineProjectTypeFromComposer()
{
    driverDeterminedByComposer = true;
    // Driver packages are searched before framework packages, so a project with both takes the
    // driver's type. Within a table the first match wins.
    for (const auto* table :
         {&ProjectTypeDetection::driverDependencies(), &ProjectTypeDetection::frameworkDependencies()}) {
        for (const auto& [package, type] : *table) {
            if (notableComposerDependencies.contains(package)) {
                driver = type;
                return;
            }
        }
    }
}

// The path is copied into the base, not moved, because the body needs it again for aliasPath.
FakeValetSite::FakeValetSite(Container* c, QString name, QString tld, QString path, bool isSecured,
                             QString constraint, QString driverName, bool linked,
                             std::optional<QString> isolated)
    : ValetSite(c, std::move(name), path, std::move(tld))
{
    secured = isSecured;
    // Tests the constraint before the next line moves it away.
    preferredPhpVersionSource = constraint.isEmpty() ? PhpVersionSource::unknown : PhpVersionSource::require;
    preferredPhpVersion = std::move(constraint);
    driver = std::move(driverName);
    driverDeterminedByComposer = true;
    // getListableKind() reports a site as linked when aliasPath is set, so the path itself serves
    // as the link here.
    if (linked)
        aliasPath = path;
    isolatedVersion = std::move(isolated);
    // Without an active version the comparison is skipped and the flag keeps its initial false.
    if (ValetPhpEnvironment::activeVersion(container))
        evaluateCompatibility();
}
