/*
 * Builds the start-up alert's widgets for one failed check once, in the constructor, and from then
 * on only changes their texts and visibility. The builders create the widgets, connectButtons()
 * wires them, and refresh() derives what is visible from the view model's state and output lines,
 * so it has to come last. Both view model signals lead back to refresh(). The buttons do not
 * change the view themselves: they start the repair, report an outcome through the view model's
 * onComplete, or end the process.
 */
#include "app/StartupAlertView.h"

#include "app/ProcessExit.h"
#include "app/StartupAlertViewModel.h"
#include "ui/StartupOutputView.h"
#include "core/settings/Localization.h"
#include "ui/MarkdownTextView.h"
#include "ui/controls/CommandLineView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
} // namespace

StartupAlertView::StartupAlertView(StartupAlertViewModel* viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("StartupAlertView"));
    setFixedWidth(520);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(buildContent(viewModel->check));
    // This divider stays for the life of the view, unlike m_divider, which refresh() shows and
    // hides.
    root->addWidget(divider(this));
    root->addLayout(buildButtonRow());
    // Needs the buttons from buildButtonRow(), and refresh() needs every member widget set by the
    // builders, so neither call can move up.
    connectButtons();
    refresh();
}

// The icon beside the check's texts, its repair line, the console and the description.
QHBoxLayout* StartupAlertView::buildContent(const EnvironmentCheck& check)
{
    // The layout has no parent until the constructor adds it to the root layout; the widgets
    // belong to this view from the start.
    auto* main = new QHBoxLayout();
    main->setContentsMargins(15, 10, 15, 15);
    main->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(60, 60));
    icon->setFixedSize(60, 60);
    main->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(10);
    column->setContentsMargins(0, 4, 10, 0);
    addTitles(column, check);
    column->addWidget(buildFixBlock(check));

    // Stands in the place of the repair block when the check has no repair.
    m_divider = divider(this);
    column->addWidget(m_divider);
    // Starts without output; refresh() feeds it the view model's lines and keeps it hidden while
    // there are none.
    m_console = new StartupOutputView(this);
    column->addWidget(m_console);
    m_description = new MarkdownTextView(this);
    m_description->setObjectName(QStringLiteral("descriptionLabel"));
    m_description->setContent(check.descriptionText, 12, palette().color(QPalette::PlaceholderText));
    m_description->setContentsMargins(0, 5, 0, 5);
    column->addWidget(m_description);
    // Takes up spare height below the texts, so they stay at the top when the console or the
    // repair block is hidden.
    column->addStretch(1);
    // The column gets all the width the icon leaves: 520 less the margins of 15 and 15, the icon's
    // 60 and the spacing of 12 is 418, and its own right margin of 10 leaves 408 for text.
    main->addLayout(column, 1);
    return main;
}

void StartupAlertView::addTitles(QVBoxLayout* column, const EnvironmentCheck& check)
{
    auto* title = new QLabel(check.titleText, this);
    title->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = title->font();
    titleFont.setPointSize(15);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title->setWordWrap(true);
    // The light Markdown view shows HTML in a check's text as the plain text it is.
    auto* subtitle = new MarkdownTextView(this);
    subtitle->setObjectName(QStringLiteral("subtitleLabel"));
    subtitle->setContent(check.subtitleText, 12, palette().color(QPalette::WindowText));
    column->addWidget(title);
    column->addWidget(subtitle);
    // Adds to the column's spacing of 10, setting the titles apart from the repair block.
    column->addSpacing(8);

}

// The line the automatic repair runs, shown before it runs.
QFrame* StartupAlertView::buildFixBlock(const EnvironmentCheck& check)
{
    // Built for every check, even one without a repair, so that refresh() can use m_fixBlock
    // without a null test. With no fixDescription the line below is just the "$ " prompt, which
    // stays hidden as long as there is no fixCommand either.
    m_fixBlock = new QFrame(this);
    m_fixBlock->setObjectName(QStringLiteral("fixCommandBlock"));
    // The object name limits the rounded black background to this frame, while the QLabel and
    // QTextEdit rules reach the widgets inside it. Renaming the object without changing the
    // selector would lose the background.
    m_fixBlock->setStyleSheet(QStringLiteral("#fixCommandBlock { background: black; border-radius: 6px; } QLabel { color: white; } "
                                             "QTextEdit { background: black; color: white; border: none; }"));
    auto* fixLayout = new QVBoxLayout(m_fixBlock);
    fixLayout->setContentsMargins(10, 10, 10, 10);
    fixLayout->setSpacing(8);
    auto* fixLabel = new QLabel(localized(QStringLiteral("startup.alert.automatic_fix")), m_fixBlock);
    QFont small = fixLabel->font();
    small.setPointSize(10);
    fixLabel->setFont(small);
    // A style sheet on the label itself wins over the frame's white QLabel rule.
    fixLabel->setStyleSheet(QStringLiteral("color: #c9a0ff;"));
    // The whole line, wrapped where a path is longer than the block and selectable.
    auto* command = new CommandLineView(QStringLiteral("$ ") + check.fixDescription.value_or(QString()), m_fixBlock);
    command->setObjectName(QStringLiteral("fixCommandLabel"));
    QFont mono = command->font();
    mono.setPointSize(12);
    command->setFont(mono);
    fixLayout->addWidget(fixLabel);
    fixLayout->addWidget(command);
    return m_fixBlock;

}

// Quit and the status on the left, the repairs and retry on the right.
QHBoxLayout* StartupAlertView::buildButtonRow()
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(20, 20, 20, 20);
    // The style's own spacing is a pixel or two on some desktops: buttons keep clear of each other.
    row->setSpacing(10);
    // The buttons are created without text; refresh() sets it.
    m_quit = new QPushButton(this);
    m_quit->setObjectName(QStringLiteral("quitButton"));
    m_statusIcon = new QLabel(this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_fixManually = new QPushButton(this);
    m_fixManually->setObjectName(QStringLiteral("fixManuallyButton"));
    m_fixAutomatically = new QPushButton(this);
    m_fixAutomatically->setObjectName(QStringLiteral("fixAutomaticallyButton"));
    m_retry = new QPushButton(this);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    for (QPushButton* button : {m_quit, m_fixManually, m_retry})
        button->setAutoDefault(false);
    m_fixAutomatically->setDefault(true);
    row->addWidget(m_quit);
    row->addWidget(m_statusIcon);
    row->addWidget(m_status);
    // Hidden widgets take no room in the row, so after a failed repair the retry button stands at
    // the right edge where the repair buttons were.
    row->addStretch(1);
    row->addWidget(m_fixManually);
    row->addWidget(m_fixAutomatically);
    row->addWidget(m_retry);
    return row;

}

void StartupAlertView::connectButtons()
{
    // Quitting ends the process here without reporting an outcome through onComplete.
    connect(m_quit, &QPushButton::clicked, this, [] { ProcessExit::terminate(1); });
    // Fixing by hand and retrying both give the same outcome, a new start-up run. onComplete is
    // looked up at the click and not captured, because the window controller installs it only
    // after this view has been built.
    const auto retry = [this] {
        if (m_viewModel->onComplete)
            m_viewModel->onComplete(EnvironmentAlertOutcome::shouldRetryStartup);
    };
    connect(m_fixManually, &QPushButton::clicked, this, retry);
    connect(m_retry, &QPushButton::clicked, this, retry);
    // Reports no outcome: the alert stays open while the repair runs, and the view model calls
    // onComplete itself if it works.
    connect(m_fixAutomatically, &QPushButton::clicked, this, [this] { m_viewModel->startFix(); });
    connect(m_viewModel, &StartupAlertViewModel::stateChanged, this, &StartupAlertView::refresh);
    connect(m_viewModel, &StartupAlertViewModel::outputLinesChanged, this, &StartupAlertView::refresh);
}

// Works everything out anew from the current state, so it may be called at any time and any number
// of times once the widgets exist. While idle the user sees the check and its choices; while
// running and completed no button is visible; after a failure only retry is.
void StartupAlertView::refresh()
{
    using State = StartupAlertViewModel::State;
    const State state = m_viewModel->state();
    const EnvironmentCheck& check = m_viewModel->check;
    const bool idle = state == State::idle;
    // Decided by the command and not by its description. The view model also sets fixCommand for a
    // check that lists its repair as steps.
    const bool hasFix = static_cast<bool>(check.fixCommand);
    // While idle exactly one of the block and the divider is visible; in the other states both are
    // hidden.
    m_fixBlock->setVisible(idle && hasFix);
    m_divider->setVisible(idle && !hasFix);
    // A repair that has printed nothing yet shows only the status, without an empty console.
    m_console->setVisible(!idle && !m_viewModel->outputLines().isEmpty());
    m_console->update(m_viewModel->outputLines(), state == State::running);
    m_description->setVisible(idle && !check.descriptionText.isEmpty());

    m_quit->setText(localized(QStringLiteral("startup.alert.quit")));
    m_fixManually->setText(localized(QStringLiteral("startup.alert.fix_manually")));
    m_fixAutomatically->setText(localized(QStringLiteral("startup.alert.fix_automatically")));
    m_retry->setText(localized(QStringLiteral("startup.alert.retry")));
    m_quit->setVisible(idle);
    m_fixManually->setVisible(idle);
    m_fixAutomatically->setVisible(idle && hasFix);
    m_retry->setVisible(state == State::failed);
    m_status->setVisible(!idle);
    m_statusIcon->setVisible(!idle);
    const int iconSize = 16;
    // The idle case sets nothing because the status and its icon are hidden then.
    switch (state) {
    case State::idle:
        break;
    case State::running:
        m_status->setText(localized(QStringLiteral("startup.fix.applying")));
        m_statusIcon->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(iconSize));
        break;
    case State::completed:
        m_status->setText(localized(QStringLiteral("startup.fix.applied")));
        m_statusIcon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(iconSize));
        break;
    case State::failed:
        // Tells a repair that threw from one that ran but left the problem. The view model has to
        // set that flag before it changes the state, since this runs during the state signal.
        m_status->setText(localized(m_viewModel->fixDidNotComplete() ? QStringLiteral("startup.fix.did_not_complete")
                                                                     : QStringLiteral("startup.fix.not_resolved")));
        m_statusIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(iconSize));
        break;
    }
    // Focus is placed once, on the first call from the constructor. Later calls come with each
    // piece of output and must not pull the focus away from where the user moved it.
    if (!m_focused) {
        m_focused = true;
        (hasFix ? m_fixAutomatically : m_fixManually)->setFocus();
    }
}
