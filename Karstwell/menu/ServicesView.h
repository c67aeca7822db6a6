#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

class ServicesManager;
class QGridLayout;
class QLabel;
struct Service;

// The services grid of the status menu: one cell per managed service (its name and a control
// that restarts or stops it), four to a row, and a one-line summary with a coloured dot. It
// follows the manager's published list while the menu is open.
class ServicesView : public QWidget
{
    Q_OBJECT
public:
    ServicesView(ServicesManager* manager, int perRow, QWidget* parent = nullptr);

    static constexpr int rowHeight = 48;
    static constexpr int statusHeight = 20;
    // Rows for the services shown now (not for the registry), so cells never overflow or leave holes.
    int rowCount() const;
    int gridHeight() const { return rowCount() * rowHeight + statusHeight; }
    QSize sizeHint() const override;

    // The services whose toggle is under way, by name. Kept outside the grid, so a menu rebuilt
    // mid-toggle still shows the spinner and a second press cannot start a second toggle.
    static QSet<QString>& inFlight();
    // Toggles a service through the manager unless it is already in flight.
    static void toggle(ServicesManager* manager, const QString& name);
    static void showStatusExplanation(ServicesManager* manager);
    static void showMissingServiceAlert();

private:
    void refresh();
    QWidget* cell(const Service& service);

    ServicesManager* m_manager;
    int m_perRow;
    QGridLayout* m_grid = nullptr;
    QWidget* m_rows = nullptr;
    QWidget* m_summary = nullptr;
};
