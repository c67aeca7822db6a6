#pragma once

#include "onboarding/wizard/OnboardingViewState.h"

#include <QWidget>

// The repeated pieces of the wizard: a checklist row, a badge, a command block, a sidebar step
// and its timeline marker. Each is drawn from its fields only and keeps no state.

class OnboardingBadgeView : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingBadgeView(const QString& title, QWidget* parent = nullptr);
};

class IntroductionChecklistItemView : public QWidget
{
    Q_OBJECT
public:
    IntroductionChecklistItemView(int number, const QString& title, const std::optional<QString>& badgeTitle,
                                  const QString& description, bool isCompleted, QWidget* parent = nullptr);
};

class OnboardingCommandBlockView : public QWidget
{
    Q_OBJECT
public:
    OnboardingCommandBlockView(const QString& title, const QStringList& lines, QWidget* parent = nullptr);
};

class OnboardingSidebarTimelineMarkerView : public QWidget
{
    Q_OBJECT
public:
    OnboardingSidebarTimelineMarkerView(StepStatus status, bool isFirst, bool isLast,
                                        QWidget* parent = nullptr);
    StepStatus status;
    bool isFirst;
    bool isLast;
    // The colour of the status dot.
    static QColor dotColor(StepStatus status, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class OnboardingSidebarStepView : public QWidget
{
    Q_OBJECT
public:
    OnboardingSidebarStepView(const OnboardingViewState::SidebarItem& item, QWidget* parent = nullptr);
    StepStatus status;
    // Active, running and failed rows are highlighted.
    bool isHighlighted() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
