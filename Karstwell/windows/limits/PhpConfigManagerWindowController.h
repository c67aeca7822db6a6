#pragma once

#include "ui/KSWindowController.h"
#include "windows/limits/ConfigManagerModel.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The control of one limit: the number field and unit menu (hidden while unlimited), the toggle,
// and the row's complaint.
class ByteLimitView : public QWidget
{
    Q_OBJECT
public:
    explicit ByteLimitView(ByteLimitModel* model, QWidget* parent = nullptr);

    ByteLimitModel* model() const { return m_model; }
    QLineEdit* numberField() const { return m_number; }
    QComboBox* unitMenu() const { return m_unit; }
    QCheckBox* unlimitedToggle() const { return m_unlimited; }

private:
    void refresh();

    ByteLimitModel* m_model;
    QLineEdit* m_number;
    QComboBox* m_unit;
    QCheckBox* m_unlimited;
    QLabel* m_error;
};

// The window's content: the heading, one row per limit once they are read, and "Close".
class ConfigManagerView : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigManagerView(ConfigManagerModel* model, QWidget* parent = nullptr);

    ConfigManagerModel* model() const { return m_model; }
    QList<ByteLimitView*> limitViews() const;

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildRows();
    void dropRows();

    ConfigManagerModel* m_model;
    QVBoxLayout* m_rows;
    QLabel* m_notice;
    QLabel* m_warning;
};

// The php.ini limits editor: three limits of the linked PHP that save themselves shortly after
// each change. Its own "Close" writes what is pending and forgets the window; the title bar's
// close writes what is pending and keeps it.
class PhpConfigManagerWindowController : public KSWindowController
{
    Q_OBJECT
public:
    using KSWindowController::KSWindowController;
    QString windowName() const override { return QStringLiteral("ConfigManager"); }

    static PhpConfigManagerWindowController* show();
    static void create();

    ConfigManagerModel* model() const { return m_model; }
    ConfigManagerView* view() const { return m_view; }

    void windowWillClose() override;
    // Writes pending saves, then closes the window and forgets the controller.
    void closeFromButton();

private:
    QPointer<ConfigManagerModel> m_model;
    QPointer<ConfigManagerView> m_view;
};
