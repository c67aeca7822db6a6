/*
 * Draws a grid with one cell per service and a summary line below it, and toggles a service when
 * its button is clicked. The manager's servicesChanged signal drives the view: refresh throws away
 * the cells and builds them again from the current list. A toggle puts the service's name into a
 * set shared by all grids, emits that signal so the cell turns into a disabled placeholder, and
 * runs detached. When it ends, however it ends, the name is removed and the signal is sent once
 * more.
 */
#include "menu/ServicesView.h"

#include "KwAlert/KwAlert.h"
#include "core/process/Detached.h"
#include "core/settings/Localization.h"
#include "homebrew/Service.h"
#include "homebrew/ServicesManager.h"
#include "menu/MainMenu.h"
#include "ui/controls/HelpButton.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString textOf(const char* key)
{
    return localized(QString::fromLatin1(key));
}

// The radius is half of the fixed 10 pixel side, which makes the square label a circle. Changing
// one needs the other changed with it.
QLabel* dot(const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(10, 10);
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(colour.name()));
    return label;
}

// Expects the name to be in inFlight already. The parameters are copies because the coroutine is
// detached and outlives the click that started it.
QCoro::Task<> toggleAndForget(QPointer<ServicesManager> services, QString name)
{
    // Cleans up in its destructor, so an early return or an exception also frees the name;
    // otherwise the service would stay disabled until the program ends. The name is removed before
    // the signal, because refresh reads the set and would draw the placeholder again.
    struct Done
    {
        QPointer<ServicesManager> services;
        QString name;
        ~Done()
        {
            ServicesView::inFlight().remove(name);
            if (services)
                Q_EMIT services->servicesChanged();
        }
    } done{services, name};
    if (!services)
        co_return;
    // Kept from before the toggle, as the only way to tell afterwards whether anything changed.
    const std::optional<Service> before = (*services)[name];
    co_await services->toggleService(name);
    if (!services || !before)
        co_return;
    // Homebrew's new report decides: a service whose state did not change was not toggled. (An
    // error state has its own alert from the manager.)
    const std::optional<Service> after = (*services)[name];
    // Example: inactive before and inactive after gives "could not be started", and active both
    // times gives "could not be stopped". A service that is no longer listed afterwards raises no
    // alert.
    if (after && after->status == before->status && after->status != Service::Status::error) {
        const bool wasRunning = before->status == Service::Status::active;
        KwAlert()
            .withInformation(QStringLiteral("%1 could not be %2").arg(name, wasRunning ? QStringLiteral("stopped")
                                                                                       : QStringLiteral("started")),
                             QStringLiteral("Homebrew still reports %1 as %2.").arg(name, Service::rawValue(after->status)),
                             QString())
            .withPrimary(localized(QStringLiteral("generic.ok")))
            .show(KwAlertUrgency::bringToFront);
    }
}

} // namespace

// A perRow of zero or less becomes 4, which keeps the division and remainder in refresh valid. The
// manager may be null; the view then stays empty.
ServicesView::ServicesView(ServicesManager* manager, int perRow, QWidget* parent)
    : QWidget(parent), m_manager(manager), m_perRow(perRow > 0 ? perRow : 4)
{
    setObjectName(QStringLiteral("servicesGrid"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_rows = new QWidget(this);
    m_grid = new QGridLayout(m_rows);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
    layout->addWidget(m_rows);
    m_summary = new QWidget(this);
    m_summary->setFixedHeight(statusHeight);
    // Constructed with the widget as its parent, so it installs itself as that widget's layout.
    // refresh gets it back through layout().
    new QHBoxLayout(m_summary);
    layout->addWidget(m_summary);
    if (m_manager)
        connect(m_manager, &ServicesManager::servicesChanged, this, &ServicesView::refresh);
    refresh();
}

int ServicesView::rowCount() const
{
    return m_manager ? servicesGridRows(m_manager->services().size(), m_perRow) : 0;
}

QSize ServicesView::sizeHint() const
{
    // Makes room for at least four columns of 70 pixels, the minimum width of a cell: 3 per row
    // gives 280, 6 per row gives 420.
    return QSize(std::max(4, m_perRow) * 70, gridHeight());
}

// One set for the whole program, so a toggle started in one grid also disables that service in the
// others.
QSet<QString>& ServicesView::inFlight()
{
    static QSet<QString> names;
    return names;
}

// A second request for a name still in the set is ignored, so toggles of one service do not
// overlap. The name goes in before the signal, since the grids look it up while they redraw.
void ServicesView::toggle(ServicesManager* manager, const QString& name)
{
    if (!manager || inFlight().contains(name))
        return;
    inFlight().insert(name);
    Q_EMIT manager->servicesChanged(); // every open grid shows the spinner
    const QPointer<ServicesManager> guard(manager);
    detach(toggleAndForget(guard, name), "Toggling a service");
}

void ServicesView::showStatusExplanation(ServicesManager* manager)
{
    // The stem selects the group of three texts, for example "alert.key_service_has_error.title".
    // A null manager gets the texts for a service that is not running.
    const QString stem = manager && manager->hasError() ? QStringLiteral("key_service_has_error")
                                                        : QStringLiteral("key_service_not_running");
    const QString family = QStringLiteral("alert.") + stem;
    KwAlert()
        .withInformation(localized(family + QStringLiteral(".title")),
                         localized(family + QStringLiteral(".subtitle")),
                         localized(family + QStringLiteral(".desc")))
        .withPrimary(textOf("generic.ok"))
        .show(KwAlertUrgency::bringToFront);
}

void ServicesView::showMissingServiceAlert()
{
    KwAlert()
        .withInformation(textOf("alert.warnings.service_missing.title"),
                         textOf("alert.warnings.service_missing.subtitle"),
                         textOf("alert.warnings.service_missing.description"))
        .withPrimary(textOf("generic.ok"))
        .show(KwAlertUrgency::bringToFront);
}

// Builds one cell, owned by m_rows. The button's look and action depend on the state, and the
// shared set is looked at first: a service being toggled shows the placeholder whatever its status
// is.
QWidget* ServicesView::cell(const Service& service)
{
    auto* box = new QWidget(m_rows);
    box->setMinimumWidth(70);
    box->setFixedHeight(rowHeight);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    auto* name = new QLabel(service.name().toUpper(), box);
    QFont small = name->font();
    small.setPointSize(8);
    name->setFont(small);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);

    auto* control = new QToolButton(box);
    control->setObjectName(QStringLiteral("service:") + service.name());
    control->setFocusPolicy(Qt::NoFocus);
    control->setAutoRaise(true);
    control->setFixedSize(25, 25);
    const QString serviceName = service.name();
    ServicesManager* manager = m_manager;
    if (inFlight().contains(serviceName)) {
        control->setText(QStringLiteral("…"));
        // A disabled button sends no clicks, so the toggle cannot be repeated from here until a
        // later refresh rebuilds the cell.
        control->setEnabled(false);
    } else if (service.status == Service::Status::missing) {
        control->setText(QStringLiteral("?"));
        connect(control, &QToolButton::clicked, control,
                [] { QTimer::singleShot(0, [] { showMissingServiceAlert(); }); });
    } else {
        const bool active = service.status == Service::Status::active;
        control->setText(service.status == Service::Status::error ? QStringLiteral("E")
                         : active                                 ? QStringLiteral("✓")
                                                                  : QStringLiteral("✕"));
        // Red covers both the error and the stopped state; the letter or the cross tells them
        // apart.
        if (!active)
            control->setStyleSheet(
                QStringLiteral("color: %1; font-weight: bold;")
                    .arg(ServicesManager::namedColor(QStringLiteral("StatusColorRed")).name()));
        connect(control, &QToolButton::clicked, control,
                [manager, serviceName] { toggle(manager, serviceName); });
    }
    layout->addWidget(control, 0, Qt::AlignHCenter);
    return box;
}

void ServicesView::refresh()
{
    // takeAt only hands the item over, so the widget and the item each have to be deleted here, or
    // the old cells would stay visible under the new ones.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<Service> services = m_manager ? m_manager->services() : QList<Service>();
    // Fills row by row: with 4 per row, index 5 lands in row 1, column 1.
    for (qsizetype i = 0; i < services.size(); ++i)
        m_grid->addWidget(cell(services[i]), static_cast<int>(i / m_perRow), static_cast<int>(i % m_perRow));
    m_rows->setFixedHeight(rowCount() * rowHeight);

    QLayout* summary = m_summary->layout();
    // The stretches added at the end of the last refresh are in here too. They have no widget, and
    // deleting that null pointer does nothing.
    while (QLayoutItem* item = summary->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    summary->setContentsMargins(0, 0, 0, 0);
    if (!m_manager)
        return;
    const QString colour = m_manager->statusColorName();
    summary->addWidget(dot(m_manager->statusColor(), m_summary));
    auto* message = new QLabel(m_manager->statusMessage(), m_summary);
    message->setObjectName(QStringLiteral("servicesSummary"));
    QFont font = message->font();
    font.setPointSize(9);
    message->setFont(font);
    summary->addWidget(message);
    // The help button appears only with the red summary. Its alert looks at the manager's error
    // state when it opens, not when the button was made.
    if (colour == QStringLiteral("StatusColorRed")) {
        ServicesManager* manager = m_manager;
        auto* help = new HelpButton(
            14, 12, 0.3, 1,
            [manager] { QTimer::singleShot(0, [manager] { showStatusExplanation(manager); }); }, m_summary);
        help->setObjectName(QStringLiteral("servicesHelp"));
        summary->addWidget(help);
    }
    // One stretch before the dot and one after the last widget share the spare width, which
    // centres the summary.
    static_cast<QHBoxLayout*>(summary)->insertStretch(0);
    static_cast<QHBoxLayout*>(summary)->addStretch();
    // The number of services may have changed, so the surrounding layout is told to ask for the
    // size hint again.
    updateGeometry();
}
