/*
 * Shows the wizard as a steps column beside a detail pane and keeps both in line with the view
 * model. The constructor builds the lasting widgets, connects them and fills them once; after that
 * the model's changed signal runs refresh, which reads a new view state, rebuilds the step rows
 * and the detail content, and updates the buttons in place. Clicks go back to the model. Skipping
 * takes a detour: the button publishes an alert, refresh queues a check for it, and the dialog's
 * answer confirms or clears it. While m_dialog is set, no second dialog opens and Return does not
 * press the primary button.
 */
#include "onboarding/wizard/OnboardingWizardView.h"

#include "KwAlert/KwAlert.h"
#include "core/settings/Localization.h"
#include "onboarding/wizard/OnboardingWizardRows.h"
#include "onboarding/wizard/OnboardingWizardViewModel.h"
#include "platform/Browser.h"
#include "ui/StartupOutputView.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Secondary text takes its colour from a palette role, so it follows the theme.
QLabel* text(const QString& value, int pointSize, QFont::Weight weight, QWidget* parent,
             bool secondary = false)
{
    auto* l = new QLabel(value, parent);
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    l->setFont(f);
    if (secondary)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// Fixes only the thickness, at one pixel; the surrounding layout stretches the line the other way.
QFrame* rule(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("OnboardingSeparator"));
    if (orientation == Qt::Vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(128,128,128,115);"));
    return line;
}

// Empties a layout but keeps the layout itself, so refresh can fill it again. Widgets go through
// deleteLater, which lets one that is still handling an event finish first. Nested layouts are
// emptied recursively, because deleting a layout does not delete the widgets it arranges.
void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        else if (QLayout* inner = item->layout())
            clear(inner);
        // For a widget this frees only the layout's wrapper item. A nested layout is its own item,
        // so here the emptied layout itself goes.
        delete item;
    }
}

QString lookup(const char* key)
{
    return localized(QString::fromLatin1(key));
}
} // namespace

// The order matters: the build methods create the buttons and layouts that connectButtons and
// refresh use without a null check. The view model must be valid already, as refresh reads it
// before the constructor ends.
OnboardingWizardView::OnboardingWizardView(OnboardingWizardViewModel* viewModel, QSize size, QWidget* parent)
    : QWidget(parent), viewModel(viewModel)
{
    setObjectName(QStringLiteral("OnboardingWizardView"));
    setFixedSize(size);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildSidebar());
    outer->addWidget(rule(Qt::Vertical, this));
    outer->addWidget(buildDetailPane(), 1);
    connectButtons();
    refresh();
}

// The steps column: the header, the step rows (filled by refresh) and the skip button.
QWidget* OnboardingWizardView::buildSidebar()
{
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("OnboardingSidebar"));
    sidebar->setFixedWidth(260);
    // A child widget does not fill its own background by default. With this on, the column is
    // painted in its Window colour, which is replaced by Base below to set it apart from the pane.
    sidebar->setAutoFillBackground(true);
    QPalette sidebarPalette = sidebar->palette();
    sidebarPalette.setColor(QPalette::Window, sidebarPalette.color(QPalette::Base));
    sidebar->setPalette(sidebarPalette);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 13, 0, 18);
    side->setSpacing(0);
    side->addLayout(buildSidebarHeader(sidebar));
    // The column has no side margins, so that step rows reach its edges; this wrapper layout
    // insets the line instead.
    auto* headerRule = new QHBoxLayout;
    headerRule->setContentsMargins(14, 0, 14, 16);
    headerRule->addWidget(rule(Qt::Horizontal, sidebar));
    side->addLayout(headerRule);
    // Holds the step rows and nothing else, because refresh clears it completely. The header and
    // the skip button stay outside and survive.
    m_steps = new QVBoxLayout;
    m_steps->setSpacing(0);
    side->addLayout(m_steps);
    side->addStretch();
    auto* skipRow = new QHBoxLayout;
    skipRow->setContentsMargins(16, 0, 16, 0);
    m_skip = new QPushButton(lookup("onboarding_wizard.buttons.skip"), sidebar);
    m_skip->setObjectName(QStringLiteral("OnboardingSkipButton"));
    m_skip->setFlat(true);
    skipRow->addWidget(m_skip);
    skipRow->addStretch();
    side->addLayout(skipRow);
    return sidebar;
}

// The icon, the title and the progress caption.
QHBoxLayout* OnboardingWizardView::buildSidebarHeader(QWidget* sidebar)
{
    // Has no parent yet; the caller's addLayout adopts it, while the widgets belong to the sidebar
    // from the start.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 6, 14, 6);
    header->setSpacing(12);
    auto* icon = new QLabel(sidebar);
    icon->setPixmap(QApplication::windowIcon().pixmap(44, 44));
    // Reserves the full square even when the application icon is missing or has only smaller
    // sizes.
    icon->setFixedSize(44, 44);
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(text(lookup("onboarding_wizard.title"), 14, QFont::DemiBold, sidebar));
    m_progressCaption = text(QString(), 11, QFont::Medium, sidebar, true);
    m_progressCaption->setObjectName(QStringLiteral("OnboardingProgressCaption"));
    titles->addWidget(m_progressCaption);
    header->addLayout(titles, 1);
    return header;
}

// The selected step's texts, which scroll, above the rule and the action row.
QWidget* OnboardingWizardView::buildDetailPane()
{
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("OnboardingDetailPane"));
    auto* detail = new QVBoxLayout(pane);
    detail->setContentsMargins(28, 20, 28, 20);
    detail->setSpacing(0);
    // The step's texts wrap to the pane's width; what does not fit the fixed window scrolls
    // instead of being squeezed to one line.
    auto* scroll = new QScrollArea(pane);
    scroll->setObjectName(QStringLiteral("OnboardingDetailScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the body follow the viewport's width, which is what lets the labels wrap. Only the
    // height can then exceed the pane, and the vertical bar handles that.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget below takes ownership.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("OnboardingDetailBody"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    // Kept apart from bodyLayout so that clearing it in refresh leaves the trailing stretch, which
    // holds short content at the top.
    m_content = new QVBoxLayout;
    m_content->setSpacing(0);
    bodyLayout->addLayout(m_content);
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    // Must come after setWidget, which turns the body's background filling on. With both off, the
    // pane shows through.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    detail->addWidget(scroll, 1);
    detail->addSpacing(16);
    detail->addWidget(rule(Qt::Horizontal, pane));
    detail->addSpacing(14);
    detail->addLayout(buildActions(pane));
    return pane;
}

// These buttons live as long as the view. The primary one starts without text, and refresh sets
// every label, visibility and enabled state that depends on the step.
QHBoxLayout* OnboardingWizardView::buildActions(QWidget* pane)
{
    auto* actions = new QHBoxLayout;
    m_learnMore = new QPushButton(lookup("onboarding_wizard.buttons.learn_more"), pane);
    m_learnMore->setObjectName(QStringLiteral("OnboardingLearnMoreButton"));
    m_learnMore->setFlat(true);
    m_learnMore->setStyleSheet(QStringLiteral("color: palette(link);"));
    m_skipValet = new QPushButton(lookup("onboarding_wizard.buttons.skip_valet"), pane);
    m_skipValet->setObjectName(QStringLiteral("OnboardingSkipValetButton"));
    m_skipValet->setFlat(true);
    m_primary = new QPushButton(pane);
    m_primary->setObjectName(QStringLiteral("OnboardingPrimaryButton"));
    m_primary->setDefault(true);
    // Lets Return press the button while it has the focus; keyPressEvent covers Return that a
    // focused child leaves unhandled.
    m_primary->setAutoDefault(true);
    actions->addWidget(m_learnMore);
    actions->addWidget(m_skipValet);
    actions->addStretch();
    actions->addWidget(m_primary);
    return actions;
}

// The two skip buttons only publish a question. Nothing is skipped until the user confirms it in
// the dialog that presentSkipDialogIfNeeded opens.
void OnboardingWizardView::connectButtons()
{
    connect(m_skip, &QPushButton::clicked, this, [this] {
        this->viewModel->publish(OnboardingAlertState::of(OnboardingAlertState::Kind::skipConfirmation));
    });
    connect(m_skipValet, &QPushButton::clicked, this, [this] {
        this->viewModel->publish(OnboardingAlertState::of(OnboardingAlertState::Kind::skipValetConfirmation));
    });
    connect(m_learnMore, &QPushButton::clicked, this, [this] {
        // Read at the time of the click, since the button outlives each step and the link changes
        // with it. Without a link the click does nothing.
        if (const auto link = this->viewModel->viewState().learnMoreLink)
            platform::openInBrowser(*link);
    });
    connect(m_primary, &QPushButton::clicked, this, [this] { this->viewModel->performPrimaryAction(); });
    connect(this->viewModel, &OnboardingWizardViewModel::changed, this, &OnboardingWizardView::refresh);
}

// Runs each time the view is shown: the focus is set every time, the load is started only the
// first time.
void OnboardingWizardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_primary->setFocus();
    if (m_loadStarted)
        return;
    // Set before the load begins, so hiding and showing the view during a slow load does not start
    // a second one.
    m_loadStarted = true;
    QPointer<OnboardingWizardView> self(this);
    // The pointer is passed as a parameter, not captured: parameters are kept in the coroutine's
    // frame, while the lambda object is gone after this statement, before the load may have
    // finished. The task starts at once and continues although its return value is dropped.
    [](QPointer<OnboardingWizardView> view) -> QCoro::Task<> {
        co_await view->viewModel->load();
        // The view may have been destroyed during the wait, in which case the QPointer is null.
        if (view)
            view->m_primary->setFocus();
    }(self);
}

void OnboardingWizardView::keyPressEvent(QKeyEvent* event)
{
    // Return presses the primary button, as a window's default button, unless it is disabled.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        if (m_primary->isEnabled() && !m_dialog)
            m_primary->click();
        // Accepted even when no click was made, so the key does not travel on to a parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingWizardView::refresh()
{
    // One snapshot serves the whole refresh, so the sidebar, the content and the buttons describe
    // the same moment.
    const OnboardingViewState view = viewModel->viewState();
    m_progressCaption->setText(view.currentProgressText);

    clear(m_steps);
    for (const auto& item : view.sidebarItems)
        m_steps->addWidget(new OnboardingSidebarStepView(item, this));
    m_skip->setEnabled(!view.isRunning);
    m_skip->setVisible(view.showsSkipButton);

    // Everything below is created anew, so nothing in the detail content keeps a state of its own,
    // such as a text selection, across a refresh.
    clear(m_content);
    auto* head = new QVBoxLayout;
    head->setSpacing(8);
    QLabel* title = text(view.detailTitle, view.isShowingIntroduction ? 20 : 17, QFont::DemiBold, this);
    title->setObjectName(QStringLiteral("OnboardingDetailTitle"));
    QLabel* description = text(view.detailDescription, 13, QFont::Normal, this, true);
    description->setObjectName(QStringLiteral("OnboardingDetailDescription"));
    description->setWordWrap(true);
    head->addWidget(title);
    head->addWidget(description);
    m_content->addLayout(head);

    if (view.isShowingIntroduction) {
        m_content->addSpacing(18);
        auto* card = new QWidget(this);
        card->setObjectName(QStringLiteral("OnboardingChecklistCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(
            QStringLiteral("#OnboardingChecklistCard { background: palette(base); border-radius: 12px;"
                           " border: 1px solid rgba(0,0,0,15); }"));
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(10);
        for (const auto& item : view.introductionItems)
            rows->addWidget(new IntroductionChecklistItemView(item.number, item.title, item.badgeTitle,
                                                              item.description, item.isCompleted, card));
        m_content->addWidget(card);
        m_content->addSpacing(18);
        QLabel* footer = text(view.introductionFooterText, 12, QFont::Normal, this, true);
        footer->setWordWrap(true);
        m_content->addWidget(footer);
    } else {
        m_content->addSpacing(18);
        if (view.isRunning) {
            auto* bar = new QProgressBar(this);
            bar->setObjectName(QStringLiteral("OnboardingProgressBar"));
            // An empty range makes Qt show a moving busy indicator, as there is no measured
            // progress.
            bar->setRange(0, 0);
            bar->setTextVisible(false);
            bar->setFixedHeight(6);
            m_content->addWidget(bar);
            m_content->addSpacing(16);
        }
        if (view.commandBlock) {
            m_content->addWidget(
                new OnboardingCommandBlockView(view.commandBlock->title, view.commandBlock->lines, this));
            m_content->addSpacing(14);
        }
        if (view.statusBanner) {
            // The banner takes precedence: when a snapshot has both a banner and terminal output,
            // the output is not drawn.
            const bool warning =
                view.statusBanner->severity == OnboardingViewState::StatusBannerSeverity::warning;
            const QString colour = warning ? QStringLiteral("230,126,34") : QStringLiteral("52,120,246");
            auto* banner = new QLabel(view.statusBanner->text, this);
            banner->setObjectName(QStringLiteral("OnboardingStatusBanner"));
            banner->setAccessibleName(QStringLiteral("OnboardingStatusBanner"));
            // States the severity in words as well, so that it does not depend on seeing the
            // colour.
            banner->setAccessibleDescription(warning ? QStringLiteral("warning") : QStringLiteral("info"));
            banner->setProperty("severity", warning ? QStringLiteral("warning") : QStringLiteral("info"));
            banner->setWordWrap(true);
            // %1 is the colour triple, used three times with different alphas, and %2 is the
            // text's alpha. A warning becomes text in rgba(230,126,34,242) on rgba(230,126,34,26)
            // with a border of rgba(230,126,34,61).
            banner->setStyleSheet(
                QStringLiteral("QLabel { color: rgba(%1,%2); background: rgba(%1,26); border: 1px solid "
                               "rgba(%1,61); border-radius: 8px; padding: 10px 12px; font-weight: 500; }")
                    .arg(colour, warning ? QStringLiteral("242") : QStringLiteral("255")));
            m_content->addWidget(banner);
        } else if (view.showsTerminalOutput) {
            auto* console = new StartupOutputView(this);
            console->setFixedHeight(140);
            // The console is new on each refresh, so it gets the complete list of lines, not just
            // the latest.
            console->update(view.outputLines, view.isRunning);
            m_content->addWidget(console);
        }
    }

    m_learnMore->setVisible(view.learnMoreLink.has_value());
    m_skipValet->setVisible(view.showsSkipValetButton);
    m_skipValet->setEnabled(!view.isRunning);
    m_primary->setText(view.primaryButtonTitle);
    m_primary->setEnabled(!view.primaryButtonDisabled);
    // A disabled button cannot hold the focus, so it is given back once, when the button becomes
    // usable again. Comparing with the previous refresh keeps the others from taking the focus
    // from another control: disabled then enabled sets it, enabled then enabled does not.
    if (m_primaryWasDisabled && !view.primaryButtonDisabled)
        m_primary->setFocus();
    m_primaryWasDisabled = view.primaryButtonDisabled;

    // Waits for the event loop, so the dialog opens after this refresh and the signal that caused
    // it have returned. Using this as context drops the call if the view is destroyed first.
    QTimer::singleShot(0, this, &OnboardingWizardView::presentSkipDialogIfNeeded);
}

void OnboardingWizardView::presentSkipDialogIfNeeded()
{
    const auto alert = viewModel->alertState();
    using Kind = OnboardingAlertState::Kind;
    // Several refreshes can queue several calls; once a dialog is open the later ones stop here.
    // Alerts of other kinds are left untouched.
    if (m_dialog || !alert ||
        (alert->kind != Kind::skipConfirmation && alert->kind != Kind::skipValetConfirmation))
        return;
    const Kind kind = alert->kind;
    // Both dialogs share the same four key endings, for example
    // onboarding_wizard.skip_confirmation.title, so a new kind handled here needs all four texts.
    const QString stem = kind == Kind::skipConfirmation
                             ? QStringLiteral("onboarding_wizard.skip_confirmation.")
                             : QStringLiteral("onboarding_wizard.skip_valet_confirmation.");
    // The program's own alert, as every other question it asks; cancelling is the default.
    KwAlert question;
    question.withInformation(localized(stem + QStringLiteral("title")), localized(stem + QStringLiteral("message")),
                          QString())
        .withPrimary(localized(stem + QStringLiteral("cancel")))
        .withSecondary(localized(stem + QStringLiteral("confirm")));
    QDialog* dialog = question.windowController();
    dialog->setObjectName(kind == Kind::skipConfirmation ? QStringLiteral("OnboardingSkipDialog")
                                                         : QStringLiteral("OnboardingSkipValetDialog"));
    question.viewController()->buttonPrimary->setObjectName(QStringLiteral("OnboardingDialogCancel"));
    question.viewController()->buttonSecondary->setObjectName(QStringLiteral("OnboardingDialogConfirm"));
    // Recorded before the dialog is presented, so a refresh while it is open finds it and opens no
    // second one.
    m_dialog = dialog;
    // The answer may come after the view is gone; the callback then returns without touching the
    // model.
    const QPointer<OnboardingWizardView> self(this);
    question.presentAsSheet(this, [self, kind](int response) {
        if (!self)
            return;
        // Reset before the model is called, so that an alert raised by that call is not held back
        // by the dialog just answered.
        self->m_dialog = nullptr;
        // Dismissing clears the alert only when it still is this dialog's.
        if (response == KwAlert::secondButton)
            self->viewModel->confirmAlert();
        else if (self->viewModel->alertState() && self->viewModel->alertState()->kind == kind)
            self->viewModel->clearAlert();
    });
}
