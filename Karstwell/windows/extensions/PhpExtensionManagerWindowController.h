#pragma once

#include "ui/KSWindowController.h"
#include "windows/extensions/PhpExtensionManagerModel.h"

#include <QPointer>
#include <QWidget>

class BlockingOverlayView;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The extension manager's content: heading, version bar with the count and the version picker,
// the search field, and the rows under the busy overlay.
class PhpExtensionManagerView : public QWidget
{
    Q_OBJECT
public:
    explicit PhpExtensionManagerView(PhpExtensionManagerModel* model, QWidget* parent = nullptr);

    PhpExtensionManagerModel* model() const { return m_model; }
    // The row widgets, in the shown order.
    QList<QWidget*> rows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    void refreshBusy();
    QWidget* makeRow(const BrewPhpExtension& extension);

    PhpExtensionManagerModel* m_model;
    QLabel* m_count;
    QComboBox* m_picker;
    QLineEdit* m_search;
    BlockingOverlayView* m_overlay;
    QVBoxLayout* m_list;
};

// The PHP extension manager window, registered as "PhpExtensionManager".
class PhpExtensionManagerWindowController : public KSWindowController
{
    Q_OBJECT
public:
    using KSWindowController::KSWindowController;
    QString windowName() const override { return QStringLiteral("PhpExtensionManager"); }

    static PhpExtensionManagerWindowController* show();
    static void create();

    PhpExtensionManagerModel* model() const { return m_model; }
    PhpExtensionManagerView* view() const { return m_view; }

private:
    QPointer<PhpExtensionManagerModel> m_model;
    QPointer<PhpExtensionManagerView> m_view;
};
