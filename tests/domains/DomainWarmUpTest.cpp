#include "DomainFixture.h"

#include "domains/DomainListSample.h"
#include "support/TestIsolation.h"
#include "ui/WindowWarmUp.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

using namespace kwdomains;

namespace {

QList<QWidget*> topLevels()
{
    QList<QWidget*> windows = QApplication::topLevelWidgets();
    std::sort(windows.begin(), windows.end());
    return windows;
}

} // namespace

TEST(WindowWarmUp, DrawsTheDomainListOnceInShortStepsAndLeavesNothingBehind)
{
    WindowWarmUp::resetForTesting();
    DomainMachine machine;
    auto shop = machine.addSite(QStringLiteral("shop"));
    const QString columnsKey = QStringLiteral("karstwell-sitelist-columns");
    UserDefaults::standard()->set(columnsKey, QStringLiteral("the user's columns"));
    const QList<QWidget*> before = topLevels();
    QList<std::function<void()>> steps = DomainListSample::steps();
    ASSERT_GE(steps.size(), 3);
    int stepsRun = 0;
    for (auto& step : steps)
        step = [step, &stepsRun] {
            step();
            ++stepsRun;
            // A step at a time: nothing of the warm-up is ever shown.
            for (QWidget* window : QApplication::topLevelWidgets())
                EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
        };
    bool done = false;
    WindowWarmUp::start(steps, [&done] { done = true; });
    EXPECT_FALSE(done) << "the steps run in later turns of the event loop";
    ASSERT_TRUE(kwtest::spinUntil([&] { return done; }));
    EXPECT_EQ(stepsRun, steps.size());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(topLevels(), before) << "the warm-up's windows are gone";
    // The sample changes nothing of the program's: its Valet, the user's saved columns.
    EXPECT_EQ(machine.container->valet->sites, (QList<std::shared_ptr<ValetSite>>{shop}));
    EXPECT_EQ(UserDefaults::standard()->storedValue(columnsKey),
              std::optional<QVariant>(QStringLiteral("the user's columns")));

    // Once per run.
    bool again = false;
    WindowWarmUp::start({}, [&again] { again = true; });
    kwtest::spinFor(20);
    EXPECT_FALSE(again);
    EXPECT_TRUE(WindowWarmUp::hasRun());
}

