/*
 * Builds a throwaway domain list, renders it with its sidebar into images and frees it, as
 * closures to be run in order. They share one Sample, in which each step leaves what the next ones
 * need. If the program has no container, the list and sidebar stay null and the later steps do
 * nothing.
 */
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
#include <QImage>
#include <QTableView>
#include <memory>

namespace {

struct Sample
{
    // Declared first and so destroyed last: the list is given a plain pointer to it.
    std::shared_ptr<Container> container;
    std::unique_ptr<QWidget> holder;
    // Owned by the holder, like the sidebar, once layOut has added both; neither may be used after
    // the last step.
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
    // Set before the list is made: its constructor makes rows from sites that are there, but
    // starts a reload of Valet when there are none.
    container->valet->sites = demonstration.sites;
    container->valet->proxies = demonstration.proxies;
    sample.container = container;

    sample.holder = std::make_unique<QWidget>();
    sample.holder->setAttribute(Qt::WA_DontShowOnScreen);
    sample.list = new DomainListVC(container.get());
    // Set before a show event could start the certificate renewal check for demonstration domains.
    sample.list->shouldSkipAutomaticCertificateRenewalPrompt = true;
    // The user's column widths are the real list's to keep: the sample's resizing saves nothing.
    sample.list->tableView()->horizontalHeader()->blockSignals(true);
}

void makeSidebar(Sample& sample)
{
    // The empty callback means that a pick would change nothing; the sidebar checks for it.
    if (sample.list)
        sample.sidebar = new DomainListSidebarView(sample.list->sidebarModel(), {});
}

void layOut(Sample& sample)
{
    if (!sample.holder || !sample.sidebar)
        return;
    auto* row = new QHBoxLayout(sample.holder.get());
    row->addWidget(sample.sidebar);
    row->addWidget(sample.list);
    sample.holder->resize(1000, 460);
    sample.holder->ensurePolished();
    // Lays the children out now, without waiting for a show, so that the drawing steps find their
    // final sizes.
    row->activate();
}

// Drawn into an opaque image, as the window's backing store is (the glyphs are cached per format);
// `part` of `parts` horizontal bands, so that no step draws the whole list.
void draw(QWidget* widget, int part = 0, int parts = 1)
{
    if (!widget || widget->size().isEmpty())
        return;
    QImage canvas(widget->size(), QImage::Format_RGB32);
    // Rounded up so that the bands cover the full height: 460 in 3 parts gives 154, and the last
    // band runs from 308 to 462, past the edge.
    const int band = (widget->height() + parts - 1) / parts;
    widget->render(&canvas, QPoint(), QRegion(0, part * band, widget->width(), band));
}

} // namespace

namespace DomainListSample {

QList<std::function<void()>> steps()
{
    auto sample = std::make_shared<Sample>();
    return {
        [sample] { make(*sample); },
        [sample] { makeSidebar(*sample); },
        [sample] { layOut(*sample); },
        [sample] { draw(sample->list, 0, 3); },
        [sample] { draw(sample->list, 1, 3); },
        [sample] { draw(sample->list, 2, 3); },
        [sample] { draw(sample->sidebar); },
        [sample] {
            // The holder goes first and takes the list with it, since the list works on the
            // container.
            sample->holder.reset();
            sample->container.reset();
        },
    };
}

} // namespace DomainListSample
