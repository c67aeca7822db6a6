/*
 * Value types that carry one snapshot of the wizard from the view model to its widgets.
 * OnboardingWizardView::refresh takes a whole OnboardingViewState and builds the sidebar rows and
 * the detail pane from it. The introduction flag picks the fields that are drawn: either the
 * checklist and its footer, or the command block, banner and output.
 */
#pragma once

#include "onboarding/wizard/OnboardingModel.h"
#include "ui/OutputLine.h"

// The status of one step in the wizard's sidebar.
enum class StepStatus
{
    pending,
    active,
    running,
    failed,
    completed
};

// Everything the wizard window shows, derived from the view model in one pure step.
struct OnboardingViewState
{
    struct SidebarItem
    {
        OnboardingStep step;
        StepStatus status;
        QString title;
        std::optional<QString> badgeTitle;
        // The timeline leaves out the line above a first row and below a last one; a row with both
        // flags shows just its dot.
        bool isFirst = false;
        bool isLast = false;
        bool operator==(const SidebarItem&) const = default;
    };
    struct IntroductionItem
    {
        OnboardingStep step;
        int number = 0;
        QString title;
        std::optional<QString> badgeTitle;
        QString description;
        bool isCompleted = false;
        bool operator==(const IntroductionItem&) const = default;
    };
    enum class StatusBannerSeverity
    {
        info,
        warning
    };
    struct StatusBanner
    {
        QString text;
        StatusBannerSeverity severity = StatusBannerSeverity::info;
        bool operator==(const StatusBanner&) const = default;
    };
    enum class FocusTarget
    {
        primary
    };

    bool isShowingIntroduction = false;
    QList<SidebarItem> sidebarItems;
    QList<IntroductionItem> introductionItems;
    QString introductionFooterText;
    QString currentProgressText;
    std::optional<int> activeStepNumber;
    QString detailTitle;
    QString detailDescription;
    QString primaryButtonTitle;
    // When this turns from true to false between two snapshots, refresh gives the button the
    // keyboard focus.
    bool primaryButtonDisabled = false;
    std::optional<OnboardingCommandBlock> commandBlock;
    std::optional<StatusBanner> statusBanner;
    // Counts only without a statusBanner, which refresh tests first.
    bool showsTerminalOutput = false;
    QList<OutputLine> outputLines;
    bool isRunning = false;
    bool showsSkipValetButton = false;
    bool showsSkipButton = true;
    std::optional<QUrl> learnMoreLink;
    std::optional<FocusTarget> focusTarget;
};
