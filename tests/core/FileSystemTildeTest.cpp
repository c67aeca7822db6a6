/*
 * Checks that replacingTilde turns a leading "~" into the home folder known to the application's
 * current container, and that it gives the text back unchanged when the container has no paths or
 * there is no container.
 */
#include "app/App.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/testing/TestableFileSystem.h"
#include "core/files/Tilde.h"

#include <gtest/gtest.h>

TEST(ReplacingTilde, OnlyALeadingTildeIsTheHomeFolder)
{
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
    App::ScopedContainer guard(container);
    // The home folder takes two steps to get here: the file system is given /Users/jane, and Paths
    // is then built on the container that holds it.
    container->filesystem = std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/Users/jane"));
    container->paths = std::make_shared<Paths>(container.get());

    struct Case
    {
        QString path, expected;
    } cases[] = {
        {QStringLiteral("~"), QStringLiteral("/Users/jane")},
        {QStringLiteral("~/"), QStringLiteral("/Users/jane/")},
        {QStringLiteral("~/.config/valet/valet.sock"), QStringLiteral("/Users/jane/.config/valet/valet.sock")},
        // A "~" inside a name is part of it.
        {QStringLiteral("/Users/jane/Sites/a~b"), QStringLiteral("/Users/jane/Sites/a~b")},
        {QStringLiteral("~/Sites/a~b/~"), QStringLiteral("/Users/jane/Sites/a~b/~")},
        {QStringLiteral("backup~"), QStringLiteral("backup~")},
        // Another user's home is not ours to name.
        {QStringLiteral("~bob/x"), QStringLiteral("~bob/x")},
        {QStringLiteral("/tmp/x"), QStringLiteral("/tmp/x")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replacingTilde(c.path), c.expected) << c.path.toStdString();
}

TEST(ReplacingTilde, WithoutPathsTheTextStaysAsItIs)
{
    App::ScopedContainer guard(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh")));
    EXPECT_EQ(replacingTilde(QStringLiteral("~/x")), QStringLiteral("~/x"));
    // Goes one step further than a container without paths: now there is none at all. This guard
    // is destroyed before the first one, so the two unwind in order.
    App::ScopedContainer none(nullptr);
    EXPECT_EQ(replacingTilde(QStringLiteral("~/x")), QStringLiteral("~/x"));
}
