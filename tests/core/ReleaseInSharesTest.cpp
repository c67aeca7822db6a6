/*
 * Frees lists whose elements raise a shared counter in their destructors, so reading the counter
 * at chosen moments tells when releaseInShares let elements go. The lists differ in who else holds
 * them, in length, and in whether the context object lives on, is destroyed early or is null.
 */
#include "core/process/ReleaseInShares.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// An element that takes its time to go, as a site with its strings and files does, and counts it.
struct Slow
{
    explicit Slow(std::shared_ptr<int> counter) : freed(std::move(counter)) {}
    ~Slow()
    {
        // 200 of these take at least 40 ms to free, so one turn with a share of a few milliseconds
        // cannot finish the list.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++*freed;
    }
    std::shared_ptr<int> freed;
};

QList<std::shared_ptr<Slow>> slowList(int count, const std::shared_ptr<int>& freed)
{
    QList<std::shared_ptr<Slow>> list;
    for (int i = 0; i < count; ++i)
        list.append(std::make_shared<Slow>(freed));
    return list;
}

TEST(ReleaseInShares, ALongListGoesAShareAtATimeOverSeveralTurnsOfTheEventLoop)
{
    const auto freed = std::make_shared<int>(0);
    QObject context;
    releaseInShares(slowList(200, freed), &context);
    EXPECT_EQ(*freed, 0) << "nothing is freed before the event loop turns";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_GT(*freed, 0);
    EXPECT_LT(*freed, 200) << "one turn frees a share, a few milliseconds' worth";
    ASSERT_TRUE(kwtest::spinUntil([&] { return *freed == 200; }));
}

TEST(ReleaseInShares, AListOthersStillHoldOrWithoutContextIsLetGoAtOnce)
{
    const auto freed = std::make_shared<int>(0);
    QObject context;
    QList<std::shared_ptr<Slow>> held = slowList(10, freed);
    // The list passed is a copy that shares its elements with held, so giving it up destroys none
    // of them.
    releaseInShares(held, &context);
    kwtest::spinFor(20);
    EXPECT_EQ(*freed, 0) << "the other holder keeps the elements";
    held.clear();
    EXPECT_EQ(*freed, 10);

    // Its context gone, what is left goes with it.
    *freed = 0;
    {
        QObject shortLived;
        releaseInShares(slowList(100, freed), &shortLived);
    }
    EXPECT_EQ(*freed, 100);
    releaseInShares(slowList(5, freed), nullptr);
    // The counter was not reset after the 100 above: 100 + 5 freed inside the call, with no turn
    // of the event loop.
    EXPECT_EQ(*freed, 105);
}

} // namespace
