#include "domains/DomainListSample.h"

#include "core/Container.h"
#include "core/ProgramState.h"
#include "domains/DomainListSidebarView.h"
#include "domains/DomainListVC.h"
#include "valet/FakeDomainScanner.h"
#include "valet/Valet.h"
#include "valet/ValetSite.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>
#include <memory>

namespace {

struct Sample
{
    std::shared_ptr<Container> container;
    std::unique_ptr<QWidget> holder;
    DomainListVC* list = nullptr;
    DomainListSidebarView* sidebar = nullptr;
};

void make(Sample& sample)
{
    const std::shared_ptr<Container> program = ProgramState::shared().container;
    if (!program)
        return;
    // The program's services, read only; a Valet of the sample's own.
    auto container = std::make_shared<Container>();
    container->filesystem = program->filesystem;
    container->paths = program->paths;
    container->preferences = program->preferences;
    container->phpEnvs = program->phpEnvs;
    container->favorites = program->favorites;
    container->valet = std::make_shared<Valet>(container.get());
    container->valet->config = ValetConfiguration{QStringLiteral("test"), {}, {}, {}};
    if (program->valet)
        container->valet->features = program->valet->features;
    FakeDomainScanner demonstration(container.get());
    if (!demonstration.sites.isEmpty())
        demonstration.sites.first()->favorited = true;
    container->valet->sites = demonstration.sites;
    container->valet->proxies = demonstration.proxies;
    sample.container = container;

    sample.holder = std::make_unique<QWidget>();
    sample.holder->setAttribute(Qt::WA_DontShowOnScreen);
    sample.list = new DomainListVC(container.get());
    sample.list->shouldSkipAutomaticCertificateRenewalPrompt = true;
    // The user's column widths are the real list's to keep: the sample's resizing saves nothing.
    sample.list->tableView()->horizontalHeader()->blockSignals(true);
}

void layOut(Sample& sample)
{
    if (!sample.holder)
        return;
    auto* row = new QHBoxLayout(sample.holder.get());
    sample.sidebar = new DomainListSidebarView(sample.list->sidebarModel(), {});
    row->addWidget(sample.sidebar);
    row->addWidget(sample.list);
    sample.holder->resize(1000, 460);
    sample.holder->ensurePolished();
    row->activate();
}

void draw(QWidget* widget)
{
    if (!widget || widget->size().isEmpty())
        return;
    QPixmap canvas(widget->size());
    widget->render(&canvas);
}

} // namespace

namespace DomainListSample {

QList<std::function<void()>> steps()
{
    auto sample = std::make_shared<Sample>();
    return {
        [sample] { make(*sample); },
        [sample] { layOut(*sample); },
        [sample] { draw(sample->list); },
        [sample] { draw(sample->sidebar); },
        [sample] {
            sample->holder.reset();
            sample->container.reset();
        },
    };
}

} // namespace DomainListSample
