/*
 * Runs the reading, listing and toggling of Xdebug modes against real ini text on disk. The
 * fixture puts an environments object of its own into the container, and useFile swaps the ini
 * file that object hands out. The tests then read the modes back through Xdebug, flattened by
 * items() for comparison, or toggle them through the shared main menu and compare the file's exact
 * bytes. A test has to call useFile before it toggles or reads a path, because until then there is
 * no file.
 */
#include "PhpTestSupport.h"

#include "core/Log.h"
#include "menu/MainMenu.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/installations/PhpEnvironments.h"
#include "php/ini/Xdebug.h"
#include "support/RunTask.h"
#include "php/ini/XdebugMenuItem.h"

#include <gtest/gtest.h>

using phptest::DiskFixture;

namespace {

// The environments as far as Xdebug sees them: the file that defines a key.
class OneFileEnvironments : public PhpEnvironments
{
public:
    using PhpEnvironments::PhpEnvironments;
    std::shared_ptr<PhpConfigurationFile> getConfigFile(const QString& key) override
    {
        // No file at all and a file without the key both come out as null, so a test can reach the
        // not-found case either way. The pointer is checked first because has() cannot be called
        // through null.
        return file && file->has(key) ? file : nullptr;
    }
    std::shared_ptr<PhpConfigurationFile> file;
};

// One menu item cut down to what the tests compare. The defaulted equality lets whole lists be
// compared at once, so order and number of items count as well as their contents.
struct ItemState
{
    QString title;
    QString mode;
    bool on;
    bool operator==(const ItemState&) const = default;
};

} // namespace

class XdebugModes : public ::testing::Test
{
protected:
    // The fixture keeps its own pointer to the object the container holds, so a test can change
    // the file behind the container's back.
    XdebugModes()
    {
        environments = std::make_shared<OneFileEnvironments>(disk.container.get());
        disk.container->phpEnvs = environments;
    }

    void useFile(const QByteArray& text)
    {
        const QString path = disk.write("conf.d-xdebug.ini", text);
        // Built from the path, so the text must be on disk first. Each call makes a new object,
        // and nothing read from an earlier text carries over.
        environments->file = std::make_shared<PhpConfigurationFile>(
            disk.container.get(), *PhpConfigurationFile::fromFilePath(disk.container.get(), path));
    }

    QList<ItemState> items()
    {
        // Parent of the items, which it deletes when this method returns; that is why their values
        // are copied out and no item pointer leaves.
        QObject owner;
        QList<ItemState> states;
        for (XdebugMenuItem* item : Xdebug(disk.container.get()).menuItems(&owner)) {
            EXPECT_EQ(item->parent(), &owner);
            EXPECT_EQ(item->action, "toggleXdebugModeWithSender");
            EXPECT_TRUE(item->shortcut().isEmpty());
            states.append({item->text(), item->mode, item->isChecked()});
        }
        return states;
    }

    // The order of the argument does not matter: the fixed mode list sets the order and the
    // argument only sets the marks, so {"debug", "develop"} still puts develop first.
    static QList<ItemState> expected(const QStringList& on)
    {
        QList<ItemState> states;
        for (const char* mode : {"develop", "coverage", "debug", "gcstats", "profile", "trace"})
            states.append({mode, mode, on.contains(mode)});
        return states;
    }

    DiskFixture disk;
    std::shared_ptr<OneFileEnvironments> environments;
};

TEST_F(XdebugModes, ReadsTheModesOfXdebugModeAsPhpDoes)
{
    struct Case
    {
        const char* value;
        QStringList active;
    };
    // Order and repeats are kept, empty entries are dropped, and names are case-sensitive:
    // "trace,,profile," gives trace and profile, while "Debug" gives nothing.
    const Case cases[] = {
        {"develop,debug", {"develop", "debug"}},
        {"debug,develop", {"debug", "develop"}},
        {"off", {}},
        // PHP takes the quotes away, splits on commas and trims the blanks around each mode.
        {"debug, develop", {"debug", "develop"}},
        {"\"debug,develop\"", {"debug", "develop"}},
        {"'debug , profile'", {"debug", "profile"}},
        {"Debug", {}},
        {"trace,,profile,", {"trace", "profile"}},
        {"debug,debug", {"debug", "debug"}},
        {"\"debug\"", {"debug"}},
        {"develop,coverage,debug,gcstats,profile,trace", {"develop", "coverage", "debug", "gcstats", "profile", "trace"}},
    };
    for (const Case& c : cases) {
        useFile(QByteArray("zend_extension=xdebug.so\nxdebug.mode = ") + c.value + "\n");
        EXPECT_EQ(Xdebug(disk.container.get()).activeModes(), c.active) << c.value;
    }
}

TEST_F(XdebugModes, OffersEveryModeInFixedOrderMarkedWhenActive)
{
    useFile("xdebug.mode=profile,develop,debug\n");
    EXPECT_EQ(items(), expected({"develop", "debug", "profile"}));

    useFile("xdebug.mode=off\n");
    EXPECT_EQ(items(), expected({}));

    useFile("; xdebug.mode=debug\n");
    EXPECT_EQ(Xdebug(disk.container.get()).activeModes(), QStringList{});
    EXPECT_EQ(items(), expected({}));

    environments->file.reset();
    EXPECT_EQ(items(), expected({}));

    // Goes one step further than the missing file above: the container now has no environments
    // object to ask.
    disk.container->phpEnvs.reset();
    EXPECT_EQ(items(), expected({}));
}

TEST_F(XdebugModes, TheMenuActionTurnsModesOnAndOffInTheFileAndRebuildsTheMenu)
{
    useFile("[xdebug]\nzend_extension=xdebug.so\nxdebug.mode = debug ; set by hand\n");
    const QString path = environments->file->filePath;
    int rebuilt = 0;
    QObject listener;
    // The connection ends with the listener, which is destroyed before the counter, so the shared
    // menu cannot count into a dead variable later.
    QObject::connect(&MainMenu::shared(), &MainMenu::rebuilt, &listener, [&rebuilt] { ++rebuilt; });

    kwtest::runTask(MainMenu::shared().toggleXdebugMode("develop"));
    EXPECT_EQ(DiskFixture::read(path), "[xdebug]\nzend_extension=xdebug.so\nxdebug.mode = debug,develop ; set by hand\n");
    // useFile is not called again, so the file object already handed out has to give the new
    // modes.
    EXPECT_EQ(items(), expected({"debug", "develop"}));
    EXPECT_EQ(rebuilt, 1);

    kwtest::runTask(MainMenu::shared().toggleXdebugMode("debug"));
    kwtest::runTask(MainMenu::shared().toggleXdebugMode("develop"));
    // Taking away the last mode writes "off" rather than an empty value, and the comment behind
    // the value survives all three toggles.
    EXPECT_EQ(DiskFixture::read(path), "[xdebug]\nzend_extension=xdebug.so\nxdebug.mode = off ; set by hand\n");
    EXPECT_EQ(Xdebug(disk.container.get()).activeModes(), QStringList{});

    if (QFile::exists("/usr/bin/php8.2") && QFile::exists("/usr/lib/php/20220829/xdebug.so")) {
        kwtest::runTask(MainMenu::shared().toggleXdebugMode("trace"));
        EXPECT_EQ(phptest::phpIniValue(path, "xdebug.mode"), "trace");
    }
}

TEST_F(XdebugModes, ATogglesKeepsTheModesWrittenInQuotesOrWithBlanks)
{
    for (const char* written : {"\"debug,develop\"", "debug, develop"}) {
        useFile(QByteArray("zend_extension=xdebug.so\nxdebug.mode = ") + written + "\n");
        kwtest::runTask(MainMenu::shared().toggleXdebugMode("profile"));
        // The added mode comes last, and neither quotes nor blanks may end up as part of a name.
        EXPECT_EQ(Xdebug(disk.container.get()).activeModes(), (QStringList{"debug", "develop", "profile"})) << written;
    }
}

TEST_F(XdebugModes, TheMenuActionWithoutAFileDefiningTheKeyChangesNothing)
{
    useFile("zend_extension=xdebug.so\n");
    Log::Capture log;
    const Log::Verbosity before = Log::shared().verbosity();
    Log::shared().setVerbosity(Log::Verbosity::info);
    EXPECT_NO_THROW(kwtest::runTask(MainMenu::shared().toggleXdebugMode("debug")));
    // The log is shared between tests, so its verbosity is put back. The expectation above does
    // not leave the test when it fails, so this line still runs.
    Log::shared().setVerbosity(before);
    EXPECT_TRUE(log.contains(QStringLiteral("xdebug.mode could not be found in any .ini file, aborting.")));
    EXPECT_EQ(DiskFixture::read(environments->file->filePath), "zend_extension=xdebug.so\n");
}
