#pragma once

#include "ui/KSWindowController.h"
#include "windows/versions/PhpVersionManagerModel.h"

#include <QPointer>
#include <QWidget>

class BlockingOverlayView;
class QPushButton;
class QVBoxLayout;

// The version manager's content: heading, the update banner or the refresh row, and one row per
// PHP formula under the busy overlay.
class PhpVersionManagerView : public QWidget
{
    Q_OBJECT
public:
    explicit PhpVersionManagerView(PhpVersionManagerModel* model, QWidget* parent = nullptr);

    PhpVersionManagerModel* model() const { return m_model; }
    QList<QWidget*> rows() const;

private:
    // Shows the state and starts one read of the linked version off the main thread; the rows
    // are made again when its answer changes what they show.
    void rebuild();
    void render();
    QWidget* makeRow(const BrewPhpFormula& formula, int position);

    PhpVersionManagerModel* m_model;
    QWidget* m_banner;
    QWidget* m_refreshRow;
    QPushButton* m_upgradeButton;
    QPushButton* m_refreshButton;
    BlockingOverlayView* m_overlay;
    QVBoxLayout* m_list;
};

// The PHP version manager window, registered as "PhpVersionManager".
class PhpVersionManagerWindowController : public KSWindowController
{
    Q_OBJECT
public:
    using KSWindowController::KSWindowController;
    QString windowName() const override { return QStringLiteral("PhpVersionManager"); }

    // The handler defaults to the one that asks Homebrew.
    static PhpVersionManagerWindowController* show();
    static void create(std::unique_ptr<HandlesBrewPhpFormulae> handler = nullptr);

    PhpVersionManagerModel* model() const { return m_model; }
    PhpVersionManagerView* view() const { return m_view; }

private:
    QPointer<PhpVersionManagerModel> m_model;
    QPointer<PhpVersionManagerView> m_view;
};
