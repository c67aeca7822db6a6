/*
 * Works out what the certificate and PHP version popovers say, and builds the widgets that say it.
 * The two make functions turn a site's state into plain content without touching a widget; the
 * secure and version factories turn that content into labels, a notice row and buttons wired to
 * the caller's callbacks. The caller then shows the result with showAt, which fits it onto the
 * screen. A popover deletes itself when it closes, so a pointer to it must not be used after that.
 */
#include "domains/DomainPopovers.h"

#include "core/Container.h"
#include "core/settings/Localization.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "platform/RunPolicy.h"
#include "ui/NamedResources.h"
#include "ui/controls/SymbolImage.h"
#include "valet/Valet.h"
#include "valet/ValetSite.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>

#include <algorithm>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

// The current time is passed in, so the outcome can be checked against any moment. The name "shop"
// with the tld "test" reads as shop.test in the title.
SecurePopoverContent SecurePopoverContent::make(const QString& name, const QString& tld,
                                                const std::optional<QDateTime>& expires, const QDateTime& now)
{
    SecurePopoverContent content;
    const QString domain = name + QLatin1Char('.') + tld;
    // No expiry date means the domain has no certificate. The early return leaves the traffic text
    // empty, and the popover then leaves that line out.
    if (!expires) {
        content.title = localized(QStringLiteral("cert_popover.insecure_domain")).arg(domain);
        content.notice = {QStringLiteral("info.circle.fill"), localized(QStringLiteral("cert_popover.insecure_domain_text")),
                          QStringLiteral("StatusColorRed")};
        return content;
    }
    const QString when = QLocale().toString(*expires, QLocale::ShortFormat);
    content.title = localized(QStringLiteral("cert_popover.secure_domain")).arg(domain);
    content.traffic = localized(QStringLiteral("cert_popover.secure_domain_traffic"));
    // The comparison is strict: a certificate that expires exactly now still counts as valid, and
    // one second later it is expired and renewal is offered.
    if (*expires < now) {
        content.state = State::expired;
        content.offersRenewal = true;
        content.notice = {QStringLiteral("exclamationmark.triangle.fill"),
                          localized(QStringLiteral("cert_popover.secure_domain_expired")).arg(when),
                          QStringLiteral("StatusColorOrange")};
    } else {
        content.state = State::valid;
        content.notice = {QStringLiteral("checkmark.circle.fill"),
                          localized(QStringLiteral("cert_popover.secure_domain_expiring_later")).arg(when),
                          QStringLiteral("StatusColorGreen")};
    }
    return content;
}

namespace {

QString globalVersion(Container* container)
{
    if (!container->phpEnvs || !container->phpEnvs->currentInstall() || !container->phpEnvs->currentInstall()->version)
        return QStringLiteral("???");
    return container->phpEnvs->currentInstall()->version->shortText();
}

// These words are the ends of localization keys: platform leads to
// "alert.composer_php_requirement.type.platform". Changing one here breaks the lookup of its text.
// The return after the switch covers a value outside the enumerators.
QString sourceWord(PhpVersionSource source)
{
    switch (source) {
    case PhpVersionSource::unknown: return QStringLiteral("unknown");
    case PhpVersionSource::require: return QStringLiteral("require");
    case PhpVersionSource::platform: return QStringLiteral("platform");
    case PhpVersionSource::valetphprc: return QStringLiteral("valetphprc");
    case PhpVersionSource::valetrc: return QStringLiteral("valetrc");
    }
    return QStringLiteral("unknown");
}

} // namespace

// The container must not be null, but its valet and phpEnvs parts may be; each is tested before
// use.
VersionPopoverContent VersionPopoverContent::make(Container* container, const ValetSite& site)
{
    VersionPopoverContent content;
    const bool unknown = site.preferredPhpVersionSource == PhpVersionSource::unknown;
    // Without a valet configuration the title falls back to "test". A tld given by the run policy
    // wins over both, and only affects the title shown here.
    QString tld = container->valet && container->valet->config ? container->valet->config->tld : QStringLiteral("test");
    if (const std::optional<QString> shown = platform::runPolicy().shownTld)
        tld = *shown;
    // Both values go into one arg call, so a percent sign followed by a digit in the site's name
    // isn't mistaken for the second placeholder.
    content.title = unknown ? localized(QStringLiteral("alert.composer_php_requirement.unable_to_determine"))
                            : localized(QStringLiteral("alert.composer_php_requirement.title"))
                                  .arg(site.name + QLatin1Char('.') + tld, site.preferredPhpVersion);
    // For an isolated site this paragraph comes first, and the blank line parts it from the source
    // text appended below.
    if (site.isolatedVersion)
        content.description = localized(QStringLiteral("alert.composer_php_isolated.desc"))
                                  .arg(*site.isolatedVersion, globalVersion(container)) +
                              QStringLiteral("\n\n");
    static const QString sourceKeys = QStringLiteral("alert.composer_php_requirement.type.");
    content.description += localized(sourceKeys + sourceWord(site.preferredPhpVersionSource));

    const QString active = globalVersion(container);
    // Other versions are suggested only for a site that follows the global PHP, and only when that
    // version is known. With 8.2 active and valid versions shortened to 8.1, 8.2, 8.3 and 8.3, the
    // list becomes 8.1, 8.3: the active one is dropped and duplicates are merged.
    if (!site.isolatedVersion && active != QLatin1String("???") && container->phpEnvs) {
        for (const VersionNumber& version : container->phpEnvs->validVersions(site.preferredPhpVersion)) {
            const QString label = version.shortText();
            if (label != active && !content.versions.contains(label))
                content.versions.append(label);
        }
    }
    // Decides whether the version buttons isolate this site or switch the global PHP; any valet
    // feature at all is enough for the former.
    content.offersIsolation = container->valet && !container->valet->features.isEmpty();
    // The order sets the priority. Suggestions win even when the active version already fits, and
    // an unknown requirement is dealt with before the compatibility flag is looked at.
    if (!content.versions.isEmpty())
        content.notice = {QStringLiteral("info.circle.fill"), localized(QStringLiteral("alert.php_suggestions")),
                          QStringLiteral("AppColor")};
    else if (unknown)
        content.notice = {QStringLiteral("questionmark.circle.fill"),
                          localized(QStringLiteral("alert.unable_to_determine_is_fine")), QStringLiteral("secondary")};
    else if (site.isCompatibleWithPreferredPhpVersion)
        content.notice = {QStringLiteral("checkmark.circle.fill"), localized(QStringLiteral("alert.php_version_ideal")),
                          QStringLiteral("IconColorGreen")};
    else
        content.notice = {QStringLiteral("exclamationmark.circle.fill"),
                          localized(QStringLiteral("alert.php_version_incorrect")), QStringLiteral("IconColorRed")};
    return content;
}

// As a Qt::Popup the frame closes on a click outside it, and closing deletes it, so it has to be
// made with new. The fixed width makes the wrapped texts grow downwards only.
DomainPopover::DomainPopover(QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    setFixedWidth(440);
}

// Opens to the lower right of the point, and flips to the other side on each axis where there is
// no room. It uses nothing but its arguments.
QPoint DomainPopover::placement(const QPoint& point, const QSize& size, const QRect& screen)
{
    QPoint at = point;
    // QRect::right() is one less than left plus width, hence the + 1. On a screen 1920 wide
    // starting at 0, a popover 440 wide at x 1700 would end at 2140, so it moves to 1260.
    if (at.x() + size.width() > screen.right() + 1)
        at.setX(point.x() - size.width());
    if (at.y() + size.height() > screen.bottom() + 1)
        at.setY(point.y() - size.height());
    // A popover larger than the room on either side keeps its top left corner on the screen.
    at.setX(qBound(screen.left(), at.x(), std::max(screen.left(), screen.right() + 1 - size.width())));
    // std::max keeps the upper bound from dropping below the lower one, which qBound needs. A
    // popover 900 high on a screen 768 high starting at 0 has the bounds 0 and 0, so it sits at
    // the top.
    at.setY(qBound(screen.top(), at.y(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
    return at;
}

void DomainPopover::showAt(const QPoint& point)
{
    // The size has to be settled first, because the placement is worked out from it.
    adjustSize();
    // A point outside every screen uses the primary one; with no screen at all the popover goes to
    // the point unadjusted.
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    move(screen ? placement(point, frameGeometry().size(), screen->availableGeometry()) : point);
    show();
}

QColor DomainPopover::noticeColor(const QString& name, const QPalette& palette)
{
    // "secondary" is the system's secondary text colour; every other name is the catalogue's.
    if (name == QLatin1String("secondary"))
        return palette.color(QPalette::PlaceholderText);
    return NamedResources::color(name);
}

// Appends the row at the current end of the layout, so the moment of the call decides where the
// notice stands among the texts and buttons.
void DomainPopover::addNotice(const Disclaimer& notice)
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("noticeRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 5, 0, 0);
    line->setSpacing(5);
    const QColor color = noticeColor(notice.colorName, palette());
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("noticeIcon"));
    icon->setPixmap(SymbolImage::icon(notice.iconName, color).pixmap(16, 16));
    // Aligned to the top so that the icon stays beside the first line when the message wraps.
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(notice.message, row);
    label->setObjectName(QStringLiteral("notice"));
    // The pixmap and palette hold only the resolved results; these properties keep the names they
    // came from readable on the label.
    label->setProperty("iconName", notice.iconName);
    label->setProperty("colorName", notice.colorName);
    label->setWordWrap(true);
    // An invalid colour leaves the label with its normal text colour.
    if (color.isValid()) {
        QPalette shown = label->palette();
        shown.setColor(QPalette::WindowText, color);
        label->setPalette(shown);
    }
    line->addWidget(label, 1);
    layout()->addWidget(row);
}

// Returns the popover unshown. The renew callback may be empty, in which case the button does
// nothing.
DomainPopover* DomainPopover::secure(const SecurePopoverContent& content, std::function<void()> renew, QWidget* parent)
{
    auto* popover = new DomainPopover(parent);
    popover->setObjectName(QStringLiteral("securePopover"));
    // The bold tags make the label rich text, so the title is escaped; otherwise a < in it would
    // be read as markup.
    auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(content.title.toHtmlEscaped()), popover);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    popover->layout()->addWidget(title);
    if (!content.traffic.isEmpty()) {
        auto* traffic = new QLabel(content.traffic, popover);
        traffic->setWordWrap(true);
        popover->layout()->addWidget(traffic);
    }
    popover->addNotice(content.notice);
    if (content.offersRenewal) {
        auto* button = new QPushButton(localized(QStringLiteral("cert_popover.cta_renewal")), popover);
        button->setObjectName(QStringLiteral("renew"));
        // Unlike the version buttons, this one doesn't close the popover itself.
        connect(button, &QPushButton::clicked, popover, [renew] {
            if (renew)
                renew();
        });
        popover->layout()->addWidget(button);
    }
    return popover;
}

// Makes one button for each suggested version. With isolation on offer, the button for 8.3 calls
// isolate with "8.3"; otherwise it calls switchTo.
DomainPopover* DomainPopover::version(const VersionPopoverContent& content, std::function<void(QString)> switchTo,
                                      std::function<void(QString)> isolate, QWidget* parent)
{
    auto* popover = new DomainPopover(parent);
    popover->setObjectName(QStringLiteral("versionPopover"));
    auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(content.title.toHtmlEscaped()), popover);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    popover->layout()->addWidget(title);
    auto* description = new QLabel(content.description, popover);
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    popover->layout()->addWidget(description);
    popover->addNotice(content.notice);
    for (const QString& version : content.versions) {
        const QString key = content.offersIsolation ? QStringLiteral("site_link.isolate_php")
                                                    : QStringLiteral("site_link.switch_to_php");
        auto* button = new QPushButton(localized(key).arg(version), popover);
        button->setObjectName(QStringLiteral("version-") + version);
        const bool isolating = content.offersIsolation;
        // Everything is captured by value, since the content may be gone by the time of the click.
        // If the callback for the chosen mode is empty, the other one isn't tried and the popover
        // just closes. Closing comes last because it leads to the popover's deletion.
        connect(button, &QPushButton::clicked, popover, [popover, version, isolating, switchTo, isolate] {
            if (isolating && isolate)
                isolate(version);
            else if (!isolating && switchTo)
                switchTo(version);
            popover->close();
        });
        popover->layout()->addWidget(button);
    }
    return popover;
}
