#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class OnboardingWizardViewModel;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The wizard's content: a sidebar (title, progress caption, the steps as a timeline, Skip) and a
// detail pane (the introduction checklist or the current step) ending in an action row (Learn
// more, Skip Valet, the primary button). It decides nothing: it draws the view model's view state
// and forwards its buttons.
class OnboardingWizardView : public QWidget
{
    Q_OBJECT
public:
    OnboardingWizardView(OnboardingWizardViewModel* viewModel, QSize size = QSize(720, 500),
                         QWidget* parent = nullptr);

    OnboardingWizardViewModel* const viewModel;
    // Redraws from the view state.
    void refresh();
    // The open skip dialog, when one is presented.
    QDialog* skipDialog() const { return m_dialog; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildSidebar();
    QHBoxLayout* buildSidebarHeader(QWidget* sidebar);
    QWidget* buildDetailPane();
    QHBoxLayout* buildActions(QWidget* pane);
    void connectButtons();
    void presentSkipDialogIfNeeded();

    QLabel* m_progressCaption = nullptr;
    QVBoxLayout* m_steps = nullptr;
    QPushButton* m_skip = nullptr;
    QVBoxLayout* m_content = nullptr;
    QPushButton* m_learnMore = nullptr;
    QPushButton* m_skipValet = nullptr;
    QPushButton* m_primary = nullptr;
    QPointer<QDialog> m_dialog;
    bool m_loadStarted = false;
    bool m_primaryWasDisabled = true;
};
