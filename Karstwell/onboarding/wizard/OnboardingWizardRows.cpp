/*
 * Builds the wizard's small widgets from the values handed to their constructors. Titles, badges
 * and descriptions become child labels once and nothing here updates them later, so a changed step
 * is shown by building a new row. The two sidebar widgets also paint themselves: the step row
 * fills its highlight, and the marker inside it draws the dot and its piece of the timeline on
 * top.
 */
#include "onboarding/wizard/OnboardingWizardRows.h"

#include "core/settings/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// Changes size and weight on the label's own font, so the family stays the application's. The
// parent owns the label.
QLabel* label(const QString& text, int pointSize, QFont::Weight weight, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    l->setFont(f);
    return l;
}

// Takes the colour by value, so the caller's copy keeps its alpha; alpha runs from 0.0 to 1.0.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

const QColor green(QStringLiteral("#28a745"));
} // namespace

OnboardingBadgeView::OnboardingBadgeView(const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OnboardingBadge"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* text = label(title, 9, QFont::DemiBold, this);
    text->setStyleSheet(QStringLiteral(
        "QLabel { color: palette(mid); padding: 1px 5px; border: 1px solid rgba(128,128,128,40);"
        " border-radius: 7px; background: rgba(128,128,128,18); }"));
    layout->addWidget(text);
}

IntroductionChecklistItemView::IntroductionChecklistItemView(int number, const QString& title,
                                                             const std::optional<QString>& badgeTitle,
                                                             const QString& description, bool isCompleted,
                                                             QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("IntroductionChecklistItem"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QLabel* marker = label(isCompleted ? QStringLiteral("✓") : QString::number(number), isCompleted ? 10 : 11,
                           QFont::DemiBold, this);
    marker->setObjectName(QStringLiteral("ChecklistMarker"));
    // The style sheet's radius of 11 is half of this side, which makes the marker a circle; change
    // both together.
    marker->setFixedSize(22, 22);
    marker->setAlignment(Qt::AlignCenter);
    const QColor tint = isCompleted ? green : palette().color(QPalette::Highlight);
    // The tint is needed twice: as an opaque name for the text, and as separate channels because
    // the background adds its own alpha. For a completed item, #28a745 gives rgba(40,167,69,36), a
    // fill of about 14 percent.
    marker->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,36); border-radius: 11px; }")
            .arg(tint.name())
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue()));
    row->addWidget(marker, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(7);
    heading->addWidget(label(title, 12, QFont::DemiBold, this));
    // The two badges are independent: a completed item that also has a badge title shows both, the
    // completed one first.
    if (isCompleted)
        heading->addWidget(
            new OnboardingBadgeView(localized(QStringLiteral("onboarding_wizard.badges.completed")), this));
    if (badgeTitle)
        heading->addWidget(new OnboardingBadgeView(*badgeTitle, this));
    heading->addStretch();
    column->addLayout(heading);
    QLabel* text = label(description, 11, QFont::Normal, this);
    text->setObjectName(QStringLiteral("ChecklistDescription"));
    text->setWordWrap(true);
    // A palette role instead of a fixed colour, so the description follows the theme.
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(text);
    row->addLayout(column, 1);
}

OnboardingCommandBlockView::OnboardingCommandBlockView(const QString& title, const QStringList& lines,
                                                       QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OnboardingCommandBlock"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel* caption = label(title, 10, QFont::DemiBold, this);
    caption->setStyleSheet(QStringLiteral("color: #5b4fd6;"));
    column->addWidget(caption);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("OnboardingCommandBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the border and background to the box. Without it the rules would pass
    // down to the line labels inside, and each would get its own frame.
    box->setStyleSheet(
        QStringLiteral("#OnboardingCommandBox { background: rgba(0,0,0,235); border-radius: 7px;"
                       " border: 1px solid rgba(255,255,255,20); }"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 10, 10, 10);
    boxLayout->setSpacing(4);
    for (const QString& line : lines) {
        auto* text = new QLabel(line, box);
        text->setObjectName(QStringLiteral("OnboardingCommandLine"));
        // Lets the user select a command and copy it from the window.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        QFont mono(QStringLiteral("monospace"));
        // If no font family has the name above, the hint steers Qt's font matching to a
        // fixed-width one.
        mono.setStyleHint(QFont::Monospace);
        mono.setPointSize(11);
        text->setFont(mono);
        text->setStyleSheet(QStringLiteral("color: white;"));
        boxLayout->addWidget(text);
    }
    column->addWidget(box);
}

OnboardingSidebarTimelineMarkerView::OnboardingSidebarTimelineMarkerView(StepStatus status, bool isFirst,
                                                                         bool isLast, QWidget* parent)
    : QWidget(parent), status(status), isFirst(isFirst), isLast(isLast)
{
    setFixedWidth(12);
}

// Running looks like active. Pending and completed use the text colour at different strengths,
// pending being the fainter.
QColor OnboardingSidebarTimelineMarkerView::dotColor(StepStatus status, const QPalette& palette)
{
    const QColor secondary = palette.color(QPalette::WindowText);
    switch (status) {
    case StepStatus::pending:
        return withAlpha(secondary, 0.24);
    case StepStatus::active:
    case StepStatus::running:
        return palette.color(QPalette::Highlight);
    case StepStatus::failed:
        return withAlpha(Qt::red, 0.85);
    case StepStatus::completed:
        return withAlpha(secondary, 0.45);
    }
    // Reached only for a value outside the enumeration, since the switch returns for each named
    // one.
    return secondary;
}

void OnboardingSidebarTimelineMarkerView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int cx = width() / 2;
    const int dot = 7;
    // Integer division rounds down: in a row 42 high, top is (42 - 7) / 2 = 17. The upper line
    // covers 0 to 17, the dot 17 to 24, and the lower line the remaining 18.
    const int top = (height() - dot) / 2;
    const QColor line = withAlpha(palette().color(QPalette::WindowText), 0.16);
    if (!isFirst)
        p.fillRect(cx, 0, 1, top, line);
    if (!isLast)
        p.fillRect(cx, top + dot, 1, height() - top - dot, line);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor(status, palette()));
    // The half pixel centres the dot on the line. With width 12, cx is 6 and the line fills the
    // pixel from 6 to 7; the dot spans 3 to 10, so both have their centre at 6.5.
    p.drawEllipse(QRectF(cx - dot / 2.0 + 0.5, top, dot, dot));
}

OnboardingSidebarStepView::OnboardingSidebarStepView(const OnboardingViewState::SidebarItem& item,
                                                     QWidget* parent)
    : QWidget(parent), status(item.status)
{
    setObjectName(QStringLiteral("OnboardingSidebarStep"));
    setFixedHeight(42);
    auto* row = new QHBoxLayout(this);
    // The 8 matches the inset of the highlight in paintEvent and the 14 is padding inside it. With
    // no vertical margins the marker gets the full row height, so the lines of stacked rows meet.
    row->setContentsMargins(8 + 14, 0, 8 + 14, 0);
    row->addWidget(new OnboardingSidebarTimelineMarkerView(item.status, item.isFirst, item.isLast, this));
    QLabel* title = label(item.title, 12, QFont::Medium, this);
    title->setObjectName(QStringLiteral("OnboardingSidebarStepTitle"));
    row->addWidget(title);
    if (item.badgeTitle)
        row->addWidget(new OnboardingBadgeView(*item.badgeTitle, this));
    row->addStretch();
}

bool OnboardingSidebarStepView::isHighlighted() const
{
    return status == StepStatus::active || status == StepStatus::running || status == StepStatus::failed;
}

// Qt paints a parent before its children, so the fill lies behind the marker, title and badge.
// Pending and completed rows paint nothing.
void OnboardingSidebarStepView::paintEvent(QPaintEvent*)
{
    if (!isHighlighted())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(palette().color(QPalette::Highlight), 0.13));
    p.drawRoundedRect(QRectF(rect()).adjusted(8, 0, -8, 0), 8, 8);
}
