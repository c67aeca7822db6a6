/*
 * Turns a site or a proxy into plain values for the table's cells, with overloads so that the
 * caller picks the function by the kind of domain. Texts and tool tips come out finished, while
 * images and colours stay names that the painter resolves or compares. The functions keep no state
 * and read the domain, and for some cells the container's Valet and PHP data, anew at each call.
 * The names are a contract with the painter: changing one here without changing its comparison
 * there alters the drawing.
 */
#include "domains/DomainCells.h"

#include "core/Container.h"
#include "core/settings/Localization.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/Valet.h"
#include "valet/ValetProxy.h"
#include "valet/ValetSite.h"

#include <QDateTime>

namespace DomainCells {

Tls tls(const ValetListable& domain)
{
    if (!domain.getListableSecured())
        return {QStringLiteral("LockUnlocked"), QStringLiteral("StatusColorRed")};
    const auto expiry = domain.getListableCertificateExpiryDate();
    // A secured domain without a known expiry date counts as not expired. An expired one keeps the
    // closed lock and just changes colour.
    const bool expired = expiry && *expiry < QDateTime::currentDateTime();
    return {QStringLiteral("Lock"), expired ? QStringLiteral("StatusColorOrange") : QStringLiteral("StatusColorNeutral")};
}

Name name(ValetSite& site)
{
    // The values are filled in by position, so they must follow the order of the fields in Name.
    return {site.favorited ? QStringLiteral("domainListNameCellFavorited") : QStringLiteral("domainListNameCell"),
            site.name + QLatin1Char('.') + site.tld, site.absolutePathRelative(), site.favorited};
}

Name name(const ValetProxy& proxy)
{
    return {proxy.favorited ? QStringLiteral("domainListNameCellFavorited") : QStringLiteral("domainListNameCell"),
            proxy.domain + QLatin1Char('.') + proxy.tld, proxy.target, proxy.favorited};
}

Php php(Container* container, const ValetSite& site)
{
    Php cell;
    cell.shown = true;
    cell.title = QStringLiteral("PHP ") + site.servingPhpVersion();
    const bool feature = container->valet && container->valet->features.contains(Valet::FeatureFlag::isolatedSites);
    const bool versions = container->phpEnvs && !container->phpEnvs->availablePhpVersions().isEmpty();
    // A site that is already isolated stays enabled even when no PHP versions are listed, so its
    // isolation can still be changed. Without Valet's isolation feature the cell is disabled in
    // either case.
    cell.enabled = feature && (versions || site.isolatedVersion.has_value());
    cell.toolTip = localized(cell.enabled ? QStringLiteral("domain_list.site_isolation")
                                          : QStringLiteral("domain_list.isolation_unavailable"));
    if (site.isolatedVersion) {
        cell.isolationIcon = QStringLiteral("Isolated");
        cell.isolationToolTip = localized(QStringLiteral("domain_list.tooltips.isolated")).arg(*site.isolatedVersion);
    } else {
        cell.isolationIcon = QStringLiteral("globe");
        cell.isolationToolTip = localized(QStringLiteral("domain_list.sidebar.global"));
    }
    return cell;
}

Php php(const ValetProxy&)
{
    // The defaults say it all: not shown and not enabled.
    return {};
}

QString kindIcon(Container* container, const ValetSite& site)
{
    // Tested first, so the default site shows its own icon even if it is also linked. The paths
    // are compared as plain strings, so both must be written alike.
    if (container->valet && container->valet->config && container->valet->config->defaultSite &&
        *container->valet->config->defaultSite == site.absolutePath)
        return QStringLiteral("IconDefault");
    return site.aliasPath ? QStringLiteral("IconLinked") : QStringLiteral("IconParked");
}

QString kindIcon(const ValetProxy&)
{
    return QStringLiteral("IconProxy");
}

Type type(Container* container, const ValetSite& site)
{
    Q_UNUSED(container);
    Type cell;
    cell.driver = site.driver.value_or(localized(QStringLiteral("driver.not_detected")));
    // A missing driver compares unequal, so it keeps the "not detected" text. With
    // laravel/framework at "^11.0" the cell reads "Laravel (^11.0)".
    if (site.driver == QLatin1String("Laravel") && site.notableComposerDependencies.contains(QStringLiteral("laravel/framework")))
        cell.driver = QStringLiteral("Laravel (") + site.notableComposerDependencies.value(QStringLiteral("laravel/framework")) +
                      QLatin1Char(')');
    cell.phpLabel = site.preferredPhpVersion == QLatin1String("???") ? QStringLiteral("PHP")
                                                                     : QStringLiteral("PHP ") + site.preferredPhpVersion;
    const bool known = site.preferredPhpVersionSource != PhpVersionSource::unknown &&
                       site.preferredPhpVersion != QLatin1String("???") && site.servingPhpVersion() != QLatin1String("???");
    QString status;
    if (known && site.isCompatibleWithPreferredPhpVersion) {
        cell.symbol = QStringLiteral("checkmark");
        cell.colorName = QStringLiteral("IconColorGreen");
        status = localized(QStringLiteral("alert.php_version_ideal"));
    } else if (known) {
        cell.symbol = QStringLiteral("xmark");
        cell.colorName = QStringLiteral("IconColorRed");
        status = localized(QStringLiteral("alert.php_version_incorrect"));
    } else {
        cell.symbol = QStringLiteral("info.circle");
        cell.colorName = QStringLiteral("label");
        status = localized(QStringLiteral("alert.unable_to_determine_is_fine"));
    }
    // This looks at the source alone, so the site of that example still gets the requirement text
    // naming 8.2 after the neutral status. Both values go into one arg() call, so a percent sign
    // in the name isn't taken for a placeholder.
    const QString requirement =
        site.preferredPhpVersionSource != PhpVersionSource::unknown
            ? localized(QStringLiteral("alert.composer_php_requirement.title"))
                  .arg(site.name + QLatin1Char('.') + site.tld, site.preferredPhpVersion)
            : localized(QStringLiteral("alert.composer_php_requirement.unable_to_determine"));
    cell.toolTip = status + QLatin1Char(' ') + requirement;
    cell.infoShown = true;
    return cell;
}

Type type(const ValetProxy&)
{
    // infoShown stays false, which makes the painter leave out the button and give its room to the
    // text.
    Type cell;
    cell.driver = QStringLiteral("Proxy");
    cell.phpLabel = QStringLiteral("Active");
    return cell;
}

} // namespace DomainCells
