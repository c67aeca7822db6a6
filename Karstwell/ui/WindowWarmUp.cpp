#include "ui/WindowWarmUp.h"

#include "ui/controls/HeaderView.h"
#include "ui/controls/SymbolImage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>

namespace {

bool started = false;

struct WarmUp
{
    QPointer<QMainWindow> window;
    QList<std::function<void()>> steps;
    std::function<void()> done;
};

// The theme icons and the style's standard icons the windows show, looked up (and read) once:
// the first look-up reads the theme's index.
void lookUpThemeIcon(const char* name)
{
    QIcon::fromTheme(QString::fromLatin1(name)).pixmap(16, 16);
}

void lookUpStandardIcon(QStyle::StandardPixmap icon)
{
    QApplication::style()->standardIcon(icon).pixmap(16, 16);
}

// A line of the application's font, plain or bold, measured and drawn: the first text of a run
// loads the font files, and the first drawing renders the glyphs.
void drawText(bool bold)
{
    QFont font = QApplication::font();
    font.setBold(bold);
    const QString text = QStringLiteral("Karstwell example-0.test 0123456789 PHP Sites");
    QImage canvas(QFontMetrics(font).boundingRect(text).size().grownBy({1, 1, 1, 1}), QImage::Format_RGB32);
    QPainter painter(&canvas);
    painter.setFont(font);
    painter.drawText(canvas.rect(), text);
}

// A window of the usual widgets, made in two steps: the menu bar and a tool bar with a search
// field; then a list beside a table with a header, buttons, check boxes, headings.
void makeWindow(WarmUp& warmUp)
{
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("warmUpWindow"));
    window->setAttribute(Qt::WA_DontShowOnScreen);
    // Every window carries the application's menu bar.
    auto* bar = new QMenuBar(window);
    bar->setNativeMenuBar(false);
    for (const char* title : {"Karstwell", "Sites", "Edit", "Window", "Help"})
        bar->addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("Item"));
    window->setMenuBar(bar);
    auto* toolbar = new QToolBar(window);
    toolbar->addAction(QIcon::fromTheme(QStringLiteral("list-add")), QStringLiteral("Add"));
    toolbar->addAction(QIcon::fromTheme(QStringLiteral("view-refresh")), QStringLiteral("Reload"));
    auto* search = new QLineEdit;
    search->setClearButtonEnabled(true);
    search->setPlaceholderText(QStringLiteral("Search"));
    toolbar->addWidget(search);
    window->addToolBar(toolbar);
    warmUp.window = window;
}

void fillWindow(WarmUp& warmUp)
{
    QMainWindow* window = warmUp.window;
    if (!window)
        return;
    auto* model = new QStandardItemModel(6, 4, window);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 4; ++column)
            model->setItem(row, column, new QStandardItem(QStringLiteral("example-%1.test 8.%2").arg(row).arg(column)));
    auto* list = new QTreeView;
    list->setHeaderHidden(true);
    list->setModel(model);
    auto* table = new QTableView;
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSortIndicatorShown(true);
    table->selectRow(1);

    auto* side = new QWidget;
    auto* column = new QVBoxLayout(side);
    column->addWidget(new HeaderView(QStringLiteral("Heading")));
    auto* bold = new QLabel(QStringLiteral("Karstwell 0123456789"));
    QFont font = bold->font();
    font.setBold(true);
    bold->setFont(font);
    column->addWidget(bold);
    auto* symbol = new QLabel;
    symbol->setPixmap(SymbolImage::icon(QStringLiteral("globe")).pixmap(16, 16));
    column->addWidget(symbol);
    column->addWidget(new QCheckBox(QStringLiteral("Option")));
    auto* choice = new QComboBox;
    choice->addItems({QStringLiteral("One"), QStringLiteral("Two")});
    column->addWidget(choice);
    auto* button = new QPushButton(QStringLiteral("OK"));
    button->setDefault(true);
    column->addWidget(button);
    column->addWidget(new QPushButton(QStringLiteral("Cancel")));

    auto* splitter = new QSplitter;
    splitter->addWidget(list);
    splitter->addWidget(table);
    splitter->addWidget(side);
    window->setCentralWidget(splitter);
    window->resize(900, 420);
}

// Polished and laid out as a shown window is, and its native window made (never shown).
void layOut(WarmUp& warmUp)
{
    if (!warmUp.window)
        return;
    warmUp.window->ensurePolished();
    if (QLayout* layout = warmUp.window->layout())
        layout->activate();
    warmUp.window->winId();
}

// One part of the window drawn off screen: the tool bar, or one widget of the splitter.
void paintPart(WarmUp& warmUp, int part)
{
    if (!warmUp.window)
        return;
    QWidget* widget = nullptr;
    if (part == 0) {
        widget = warmUp.window->findChild<QToolBar*>();
    } else if (part == 4) {
        widget = warmUp.window->menuBar();
    } else if (auto* splitter = qobject_cast<QSplitter*>(warmUp.window->centralWidget())) {
        widget = part - 1 < splitter->count() ? splitter->widget(part - 1) : nullptr;
    }
    if (!widget || widget->size().isEmpty())
        return;
    // Drawn into an opaque image, as a window's backing store is: the glyphs are cached per format.
    QImage canvas(widget->size(), QImage::Format_RGB32);
    widget->render(&canvas);
}

// The warm-up under way. The turn that runs its next step only points at it: a program that ends
// between two steps has it released by the application's own clean-up, before Qt deletes the
// events still pending (widgets deleted from inside that deletion would wait on Qt's own lock).
std::shared_ptr<WarmUp>& running()
{
    static std::shared_ptr<WarmUp> warmUp;
    return warmUp;
}

// The steps, one per turn of the event loop, each well under a frame.
void runFrom(std::weak_ptr<WarmUp> next, qsizetype step)
{
    QTimer::singleShot(0, qApp, [next, step] {
        const std::shared_ptr<WarmUp> warmUp = next.lock();
        if (!warmUp)
            return;
        if (warmUp->steps[step])
            warmUp->steps[step]();
        if (step + 1 < warmUp->steps.size()) {
            runFrom(warmUp, step + 1);
            return;
        }
        if (running() == warmUp)
            running().reset();
        if (warmUp->done)
            warmUp->done();
    });
}

bool aWindowIsShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isWindow() && !(widget->windowFlags() & Qt::Popup))
            return true;
    return false;
}

} // namespace

namespace WindowWarmUp {

void start(QList<std::function<void()>> windows, std::function<void()> done)
{
    if (started || !qApp)
        return;
    started = true;
    if (aWindowIsShown()) {
        if (done)
            done();
        return;
    }
    auto warmUp = std::make_shared<WarmUp>();
    WarmUp* state = warmUp.get();
    warmUp->steps = {
        [] { lookUpThemeIcon("list-add"); },
        [] { lookUpThemeIcon("view-refresh"); },
        [] { lookUpStandardIcon(QStyle::SP_MessageBoxInformation); },
        [] { lookUpStandardIcon(QStyle::SP_MessageBoxWarning); },
        [] { drawText(false); },
        [] { drawText(true); },
        [state] { makeWindow(*state); },
        [state] { fillWindow(*state); },
        [state] { layOut(*state); },
    };
    for (int part = 0; part < 5; ++part)
        warmUp->steps.append([state, part] { paintPart(*state, part); });
    warmUp->steps.append([state] { delete state->window.data(); });
    warmUp->steps.append(std::move(windows));
    warmUp->done = std::move(done);
    running() = warmUp;
    static const bool releasedAtTheEnd = [] {
        qAddPostRoutine([] { running().reset(); });
        return true;
    }();
    Q_UNUSED(releasedAtTheEnd);
    runFrom(warmUp, 0);
}

bool hasRun()
{
    return started;
}

void resetForTesting()
{
    started = false;
}

void skipForTesting()
{
    started = true;
}

} // namespace WindowWarmUp
