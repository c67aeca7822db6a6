/*
 * Lays out the welcome tour: a header with the program's icon, four feature items, a hint with a
 * link, and a close button. Whether Valet is installed is asked once, when the view is built; the
 * answer picks the introduction text and decides which items are drawn as unavailable. Those items
 * stay visible but dimmed, so the tour has the same shape either way. Closing is left to the
 * window controller.
 */
#include "onboarding/welcome/WelcomeTourView.h"

#include "core/Container.h"
#include "core/ProgramState.h"
#include "core/settings/Localization.h"
#include "onboarding/welcome/WelcomeTourWindowController.h"
#include "valet/Valet.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
bool valetInstalled()
{
    // The checks run from left to right, so a missing container or Valet object gives false and
    // the tour shows its reduced form.
    Container* container = ProgramState::shared().container.get();
    return container && container->valet && container->valet->installed();
}

// Texts may carry Markdown emphasis and links.
QLabel* markdown(const QString& key, int pointSize, QWidget* parent)
{
    auto* l = new QLabel(localized(key), parent);
    // The format is set explicitly because a label's automatic detection recognises rich text but
    // not Markdown, and would show the emphasis marks as they are.
    l->setTextFormat(Qt::MarkdownText);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSize(pointSize);
    l->setFont(f);
    return l;
}

// The symbol names of the items, drawn with the nearest standard icon.
QStyle::StandardPixmap iconFor(const QString& name)
{
    if (name == QLatin1String("bolt.circle.fill"))
        return QStyle::SP_ComputerIcon;
    if (name == QLatin1String("checkmark.circle.fill"))
        return QStyle::SP_DialogApplyButton;
    if (name == QLatin1String("list.bullet.circle.fill"))
        return QStyle::SP_FileDialogListView;
    if (name == QLatin1String("pin.circle.fill"))
        return QStyle::SP_DirLinkIcon;
    // A name not listed above gets the question mark, so a new item needs its own case here to
    // have a distinct icon.
    return QStyle::SP_MessageBoxQuestion;
}
} // namespace

WelcomeTourTextItem::WelcomeTourTextItem(const QString& icon, const QString& titleKey,
                                         const QString& descriptionKey, bool unavailable, QWidget* parent)
    : QWidget(parent), unavailable(unavailable)
{
    setObjectName(QStringLiteral("WelcomeTourItem"));
    // Also kept as a dynamic property, so the state can be read from outside through property() or
    // matched by a style sheet selector.
    setProperty("unavailable", unavailable);
    // A QWidget subclass does not draw a style sheet's border by itself; without this attribute
    // the frame below would not appear.
    setAttribute(Qt::WA_StyledBackground);
    // The selector names the item, so the border is not repeated around the labels inside it.
    // Alpha runs from 0 to 255 here: 77 is about 30 percent, and 26, for an unavailable item,
    // about 10 percent.
    setStyleSheet(
        QStringLiteral("#WelcomeTourItem { border: 1px solid rgba(128,128,128,%1); border-radius: 5px; }")
            .arg(unavailable ? 26 : 77));
    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    auto* image = new QLabel(this);
    image->setPixmap(
        style()->standardIcon(iconFor(icon)).pixmap(24, 24, unavailable ? QIcon::Disabled : QIcon::Normal));
    image->setFixedSize(24, 24);
    row->addWidget(image, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    QLabel* title = markdown(titleKey, 14, this);
    title->setObjectName(QStringLiteral("WelcomeTourItemTitle"));
    QLabel* text = markdown(descriptionKey, 12, this);
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setMaximumWidth(800);
    column->addWidget(title);
    column->addWidget(text);
    row->addLayout(column, 1);
    if (unavailable) {
        // The effect covers the whole item with its children, on top of the disabled icon and the
        // fainter border, whose 10 percent drops to about 5. The widget takes ownership of the
        // effect.
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.5);
        setGraphicsEffect(dim);
    }
}

WelcomeTourView::WelcomeTourView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WelcomeTourView"));
    // The fixed width settles where the wrapped texts break, so the height follows from the texts
    // and the chosen language.
    setFixedWidth(600);
    const bool valet = valetInstalled();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(100, 100));
    // The size is fixed apart from the pixmap, so the headings keep their place even if the
    // application has no window icon or only a smaller one.
    icon->setFixedSize(100, 100);
    header->addWidget(icon);
    auto* headings = new QVBoxLayout;
    auto* welcome = new QLabel(localized(QStringLiteral("welcome_tour.welcome")), this);
    welcome->setObjectName(QStringLiteral("WelcomeTourHeading"));
    QFont big = welcome->font();
    big.setPointSize(22);
    big.setBold(true);
    welcome->setFont(big);
    welcome->setStyleSheet(QStringLiteral("color: #5b4fd6;"));
    headings->addWidget(welcome);
    // Without Valet the shorter key's text is used; both keys must exist in the localisations.
    QLabel* explore =
        markdown(valet ? QStringLiteral("welcome_tour.explore") : QStringLiteral("welcome_tour.explore.lite"),
                 13, this);
    explore->setObjectName(QStringLiteral("WelcomeTourIntroduction"));
    headings->addWidget(explore);
    header->addLayout(headings, 1);
    column->addLayout(header);

    auto* items = new QVBoxLayout;
    items->setSpacing(10);
    // The menu bar item is available in either case; the three after it pass !valet and are dimmed
    // when Valet is not installed.
    items->addWidget(new WelcomeTourTextItem(QStringLiteral("bolt.circle.fill"),
                                             QStringLiteral("welcome_tour.tour.menu_bar.title"),
                                             QStringLiteral("welcome_tour.tour.menu_bar"), false, this));
    items->addWidget(new WelcomeTourTextItem(QStringLiteral("checkmark.circle.fill"),
                                             QStringLiteral("welcome_tour.tour.services.title"),
                                             QStringLiteral("welcome_tour.tour.services"), !valet, this));
    items->addWidget(new WelcomeTourTextItem(QStringLiteral("list.bullet.circle.fill"),
                                             QStringLiteral("welcome_tour.tour.domains.title"),
                                             QStringLiteral("welcome_tour.tour.domains"), !valet, this));
    items->addWidget(new WelcomeTourTextItem(QStringLiteral("pin.circle.fill"),
                                             QStringLiteral("welcome_tour.tour.isolation.title"),
                                             QStringLiteral("welcome_tour.tour.isolation"), !valet, this));
    column->addLayout(items);

    auto* faq = new QHBoxLayout;
    auto* help = new QLabel(this);
    help->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(24, 24));
    faq->addWidget(help, 0, Qt::AlignTop);
    QLabel* hint = markdown(QStringLiteral("welcome_tour.tour.faq_hint"), 12, this);
    // Without this the label would only emit linkActivated, which nothing here is connected to,
    // and a click on the link would do nothing.
    hint->setOpenExternalLinks(true);
    faq->addWidget(hint, 1);
    column->addLayout(faq);
    auto* once = new QLabel(localized(QStringLiteral("welcome_tour.tour.once")), this);
    once->setWordWrap(true);
    once->setAlignment(Qt::AlignCenter);
    once->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(once);
    auto* close = new QPushButton(localized(QStringLiteral("welcome_tour.tour.close")), this);
    close->setObjectName(QStringLiteral("WelcomeTourCloseButton"));
    column->addWidget(close, 0, Qt::AlignHCenter);
    // Queued, so the window is closed from the event loop after the button has finished its click.
    // With a direct call, a close that deletes the view would destroy the button while it is still
    // emitting its signal. Having this view as context drops the call if the view is gone by then.
    connect(
        close, &QPushButton::clicked, this, [] { WelcomeTourWindowController::closeFromButton(); },
        Qt::QueuedConnection);
}
