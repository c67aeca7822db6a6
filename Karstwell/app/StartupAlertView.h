#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
struct EnvironmentCheck;
class QPushButton;
class QFrame;
class MarkdownTextView;
class StartupAlertViewModel;
class StartupOutputView;

// The content of the start-up alert window: icon, the check's title and subtitle, the repair's
// command or a divider, the console of a running repair, the description, and the buttons. It
// follows the view model and hands the user's choices back to it.
class StartupAlertView : public QWidget
{
    Q_OBJECT
public:
    explicit StartupAlertView(StartupAlertViewModel* viewModel, QWidget* parent = nullptr);

    StartupOutputView* console() const { return m_console; }

private:
    QHBoxLayout* buildContent(const EnvironmentCheck& check);
    void addTitles(QVBoxLayout* column, const EnvironmentCheck& check);
    QFrame* buildFixBlock(const EnvironmentCheck& check);
    QHBoxLayout* buildButtonRow();
    void connectButtons();
    void refresh();

    StartupAlertViewModel* m_viewModel;
    QFrame* m_fixBlock = nullptr;
    QFrame* m_divider = nullptr;
    StartupOutputView* m_console = nullptr;
    MarkdownTextView* m_description = nullptr;
    QPushButton* m_quit = nullptr;
    QPushButton* m_fixManually = nullptr;
    QPushButton* m_fixAutomatically = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_statusIcon = nullptr;
    bool m_focused = false;
};
