#pragma once

#include "ui/KSWindowController.h"
#include "windows/WindowSupport.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class WarningManager;
struct Warning;

// One warning: its title and paragraphs, "Fix Automatically" when it has a fix, "Learn More"
// when it has a link, and a busy line while its fix runs.
class WarningView : public QWidget
{
    Q_OBJECT
public:
    WarningView(WarningManager* manager, const Warning& warning, QWidget* parent = nullptr);

    QPushButton* fixButton() const { return m_fix; }
    QPushButton* learnMoreButton() const { return m_learnMore; }
    QWidget* busyRow() const { return m_busy; }
    void refreshBusy();

private:
    void addTexts(QVBoxLayout* column, const Warning& warning);
    QHBoxLayout* buildButtons(const Warning& warning);
    void startFix(const std::optional<QString>& confirmTitle, const std::optional<QString>& confirmDescription);
    QWidget* buildBusyRow();

    QPointer<WarningManager> m_manager;
    QUuid m_id;
    QPushButton* m_fix = nullptr;
    QPushButton* m_learnMore = nullptr;
    QWidget* m_busy = nullptr;
};

// The doctor's content: the heading, the refresh row and the list (a spinner before the first
// evaluation, the warnings, or the all-clear).
class PhpDoctorView : public QWidget
{
    Q_OBJECT
public:
    explicit PhpDoctorView(WarningManager* manager, QWidget* parent = nullptr);

    QList<WarningView*> rows() const;
    // Asks before a fix that needs the user's word; the window shows a sheet.
    windows::ConfirmationPresenter confirm;

private:
    void rebuild();

    QPointer<WarningManager> m_manager;
    QVBoxLayout* m_list;
    QHash<QUuid, WarningView*> m_rows;
};

// The environment doctor's window, registered as "Warnings".
class PhpDoctorWindowController : public KSWindowController
{
    Q_OBJECT
public:
    using KSWindowController::KSWindowController;
    QString windowName() const override { return QStringLiteral("Warnings"); }

    static PhpDoctorWindowController* show();
    static void create();

    PhpDoctorView* view() const { return m_view; }

private:
    QPointer<PhpDoctorView> m_view;
};
