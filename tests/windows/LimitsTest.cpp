// The php.ini limits, read by the real php8.2 from a php.ini in a temporary Homebrew prefix and
// written back into that file.
#include "app/App.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "core/process/RealCommand.h"
#include "php/installations/ActivePhpInstallation.h"
#include "php/installations/PhpEnvironments.h"
#include "support/QuitCounter.h"
#include "support/RunTask.h"
#include "windows/limits/BytePhpPreference.h"
#include "windows/limits/ConfigManagerModel.h"
#include "windows/limits/PhpConfigManagerWindowController.h"
#include "ui/WindowCoordinator.h"
#include "menu/MainMenu.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Unit = BytePhpPreference::UnitOption;

struct RealPhpLimits : ::testing::Test
{
    QTemporaryDir prefix;
    std::shared_ptr<Container> container =
        std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/sh"));
    std::unique_ptr<App::ScopedContainer> scope;
    QString ini;

    void SetUp() override
    {
        if (!QFile::exists("/usr/bin/php8.2"))
            GTEST_SKIP() << "php8.2 is not installed";
        QDir(prefix.path()).mkpath("bin");
        ini = prefix.filePath("php.ini");
        // The linked PHP reads only our file.
        const QString php = prefix.filePath("bin/php");
        QFile script(php);
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\nexec /usr/bin/php8.2 -n -c '%1' \"$@\"\n").arg(ini).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        container->homebrewPrefixOverride = prefix.path();
        container->filesystem = std::make_shared<RealFileSystem>(container.get());
        container->paths = std::make_shared<Paths>(container.get());
        container->command = std::make_shared<RealCommand>();
        container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
        scope = std::make_unique<App::ScopedContainer>(container);
    }

    void TearDown() override
    {
        // A write queues a reload of the status menu against this machine: it starts and ends
        // here, before the machine goes.
        if (!container->phpEnvs)
            return;
        QCoreApplication::processEvents();
        EXPECT_TRUE(kwtest::spinUntil([this] { return !container->phpEnvs->isBusy(); }, 60000));
        MainMenu::resetForTesting();
    }

    void writeIni(const QByteArray& text)
    {
        QFile f(ini);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        f.close();
        link();
    }
    // The status menu reloads the installation after every write (from a prefix without
    // php-config here): link ours again before the next.
    void link()
    {
        ActivePhpInstallation::Probe probe;
        probe.phpConfigExists = true;
        probe.version = VersionNumber(8, 2, 7);
        probe.iniFiles = PhpConfigurationFile::fromFilePaths(container.get(), {ini});
        container->phpEnvs->setCurrentInstall(
            std::make_shared<ActivePhpInstallation>(container.get(), probe));
    }
    QByteArray readIni() const
    {
        QFile f(ini);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    std::unique_ptr<BytePhpPreference> make(const char* key)
    {
        return std::unique_ptr<BytePhpPreference>(
            kwtest::runTask(BytePhpPreference::make(container.get(), key)));
    }
};

TEST_F(RealPhpLimits, ReadsWhatPhpReportsAndWritesItBackInTheSameForm)
{
    writeIni("memory_limit = 512m\npost_max_size = 134217728\nupload_max_filesize = -1\n");
    auto memory = make("memory_limit");
    EXPECT_EQ(memory->value, 512);
    EXPECT_EQ(memory->unit, Unit::megabyte);
    auto post = make("post_max_size");
    // A plain byte count stays a byte count: never written back as kilobytes.
    EXPECT_EQ(post->value, 134217728);
    EXPECT_EQ(post->unit, Unit::byte);
    auto upload = make("upload_max_filesize");
    EXPECT_EQ(upload->value, -1);

    kwtest::runTask(memory->update(2, Unit::gigabyte));
    kwtest::runTask(post->update(268435456, Unit::byte));
    EXPECT_EQ(readIni(), "memory_limit = 2G\npost_max_size = 268435456\nupload_max_filesize = -1\n");
    EXPECT_EQ(make("memory_limit")->value, 2);
    EXPECT_EQ(make("post_max_size")->value, 268435456);
}

TEST_F(RealPhpLimits, AStartupWarningIsNotTakenForTheValueAndGarbageGivesTheDefault)
{
    // An unknown extension makes PHP warn at start-up; the value still reads right.
    writeIni("extension=does_not_exist_42.so\nmemory_limit = 64M\npost_max_size = lots\n");
    auto memory = make("memory_limit");
    EXPECT_EQ(memory->value, 64);
    auto post = make("post_max_size");
    EXPECT_EQ(post->value, 256);
    EXPECT_EQ(post->unit, Unit::megabyte);
}

TEST_F(RealPhpLimits, AFailedWriteIsReportedAndTheOldValueComesBack)
{
    writeIni("memory_limit = 128M\n");
    auto upload = make("upload_max_filesize"); // defined in no file
    const qint64 before = upload->value;
    EXPECT_THROW(kwtest::runTask(upload->update(10, Unit::megabyte)), PhpConfigurationFile::ReplacementError);
    EXPECT_EQ(upload->value, before);
    EXPECT_EQ(readIni(), "memory_limit = 128M\n");
}

TEST_F(RealPhpLimits, TheEditorRefusesBadInputWritesUnitAndNumberOnceAndFlushesOnClose)
{
    writeIni("memory_limit = 128M\npost_max_size = 8M\nupload_max_filesize = 2M\n");
    ConfigManagerModel model(container.get());
    kwtest::runTask(model.load());
    ASSERT_EQ(model.rows().size(), 3);
    ByteLimitModel* memory = model.rows()[0];
    EXPECT_EQ(memory->preference()->key, "memory_limit");

    struct Case
    {
        const char* text;
        bool valid;
    };
    for (const Case& c :
         {Case{"", false}, Case{"abc", false}, Case{"0", false}, Case{"-5", false}, Case{"12 ", false},
          Case{"99999999999999999999", false}, Case{"-1", true}, Case{"64", true}})
        EXPECT_EQ(ByteLimitModel::validNumber(c.text).has_value(), c.valid) << c.text;

    memory->setNumberText(QString());
    kwtest::runTask(memory->flush());
    EXPECT_FALSE(memory->error().isEmpty());
    EXPECT_EQ(readIni(), "memory_limit = 128M\npost_max_size = 8M\nupload_max_filesize = 2M\n");

    // Typing then picking a unit: one write carrying both.
    link();
    memory->setNumberText("1");
    memory->setUnit(Unit::gigabyte);
    kwtest::runTask(memory->flush());
    EXPECT_TRUE(memory->error().isEmpty());
    EXPECT_EQ(memory->preference()->value, 1);

    // A pending save is written when the window closes.
    ByteLimitModel* post = model.rows()[1];
    link();
    post->setNumberText("32");
    EXPECT_TRUE(post->savePending());
    kwtest::runTask(model.flushPendingSaves());
    EXPECT_FALSE(post->savePending());
    EXPECT_EQ(readIni(), "memory_limit = 1G\npost_max_size = 32M\nupload_max_filesize = 2M\n");

    // Unlimited writes -1 after the toggle's pause, and switching it off writes 256M.
    ByteLimitModel* upload = model.rows()[2];
    link();
    upload->setUnlimited(true);
    kwtest::runTask(upload->flush());
    EXPECT_EQ(readIni(), "memory_limit = 1G\npost_max_size = 32M\nupload_max_filesize = -1\n");
    link();
    upload->setUnlimited(false);
    kwtest::runTask(upload->flush());
    EXPECT_EQ(readIni(), "memory_limit = 1G\npost_max_size = 32M\nupload_max_filesize = 256M\n");
}

// A quit that comes while a typed limit waits to be saved (the editor saves after a pause) holds
// back until the value is written: what was typed is not lost with the program.
TEST_F(RealPhpLimits, AQuitRightAfterALimitWasTypedWaitsUntilItIsWritten)
{
    writeIni("memory_limit = 128M\npost_max_size = 8M\nupload_max_filesize = 2M\n");
    ConfigManagerModel model(container.get());
    kwtest::runTask(model.load());
    ASSERT_EQ(model.rows().size(), 3);
    link();
    for (const bool toggle : {false, true}) {
        SCOPED_TRACE(toggle ? "the unlimited toggle" : "a typed number");
        kwtest::QuitCounter counter([this] { return QString::fromUtf8(readIni()); });
        ByteLimitModel* row = model.rows()[toggle ? 2 : 0];
        if (toggle)
            row->setUnlimited(true);
        else
            row->setNumberText("512");
        ASSERT_TRUE(row->savePending());
        kwtest::QuitCounter::quit();
        EXPECT_EQ(counter.quits, 0) << "the quit went through before the limit was written";
        ASSERT_TRUE(kwtest::spinUntil([&] { return counter.quits == 1; }, 30000));
        EXPECT_TRUE(counter.stateAtQuit.contains(toggle ? "upload_max_filesize = -1" : "memory_limit = 512M"))
            << counter.stateAtQuit.toStdString();
        link();
    }
    // A save dropped (the version changed under it) holds nothing back.
    model.rows()[1]->setNumberText("64");
    ASSERT_TRUE(model.rows()[1]->dropPendingSave());
    kwtest::QuitCounter counter;
    kwtest::QuitCounter::quit();
    EXPECT_EQ(counter.quits, 1);
}

// The editor reads the limits when it opens: closed by its window and opened again (after another
// version was linked, or the file was edited), it shows what PHP reports then.
TEST_F(RealPhpLimits, TheEditorOpenedAgainAfterItsWindowClosedShowsTheLimitsOfThatTime)
{
    writeIni("memory_limit = 128M\n");
    const auto shownMemoryLimit = [] {
        auto* controller = PhpConfigManagerWindowController::show();
        EXPECT_TRUE(kwtest::spinUntil([&] { return controller->model()->isLoaded(); }, 30000));
        return controller->model()->rows().value(0) ? controller->model()->rows()[0]->numberText() : QString();
    };
    EXPECT_EQ(shownMemoryLimit(), "128");
    WindowCoordinator::shared().controller<PhpConfigManagerWindowController>()->window()->close();
    EXPECT_TRUE(kwtest::spinUntil([] { return !WindowCoordinator::shared().controller<PhpConfigManagerWindowController>(); }));
    writeIni("memory_limit = 256M\n");
    EXPECT_EQ(shownMemoryLimit(), "256");
    WindowCoordinator::shared().controller<PhpConfigManagerWindowController>()->closeFromButton();
    EXPECT_TRUE(kwtest::spinUntil([] { return !WindowCoordinator::shared().controller<PhpConfigManagerWindowController>(); }));
}

// Another PHP linked while the editor is open: its rows are read again from that PHP, and an edit
// still waiting to be saved (meant for the version it was typed for) is written nowhere.
TEST_F(RealPhpLimits, TheEditorFollowsTheLinkedVersionAndDropsAnEditMeantForTheOther)
{
    writeIni("memory_limit = 128M\npost_max_size = 8M\nupload_max_filesize = 2M\n");
    ConfigManagerModel model(container.get());
    kwtest::runTask(model.load());
    ASSERT_EQ(model.rows().size(), 3);
    EXPECT_EQ(model.phpVersion(), "8.2");
    int dropped = 0;
    QObject::connect(&model, &ConfigManagerModel::rowsDropped, [&dropped] { ++dropped; });
    model.rows()[0]->setNumberText("1024");
    ASSERT_TRUE(model.rows()[0]->savePending());

    // PHP 8.3 becomes linked, with a php.ini of its own.
    const QString other = prefix.filePath("php83.ini");
    QFile otherIni(other);
    ASSERT_TRUE(otherIni.open(QIODevice::WriteOnly));
    otherIni.write("memory_limit = 512M\npost_max_size = 64M\nupload_max_filesize = 32M\n");
    otherIni.close();
    QFile script(prefix.filePath("bin/php"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(QStringLiteral("#!/bin/sh\nexec /usr/bin/php8.2 -n -c '%1' \"$@\"\n").arg(other).toUtf8());
    script.close();
    ActivePhpInstallation::Probe probe;
    probe.phpConfigExists = true;
    probe.version = VersionNumber(8, 3, 1);
    probe.iniFiles = PhpConfigurationFile::fromFilePaths(container.get(), {other});
    container->phpEnvs->setCurrentInstall(std::make_shared<ActivePhpInstallation>(container.get(), probe));

    EXPECT_EQ(dropped, 1);
    ASSERT_TRUE(kwtest::spinUntil([&] { return model.isLoaded() && model.phpVersion() == "8.3"; }));
    EXPECT_EQ(model.rows()[0]->numberText(), "512");
    EXPECT_TRUE(model.notice().contains("8.3")) << qPrintable(model.notice());
    EXPECT_TRUE(model.notice().contains("8.2")) << "the dropped edit is not mentioned: " << qPrintable(model.notice());
    kwtest::spinFor(int(ByteLimitModel::typingDelay.count()) + 200);
    EXPECT_EQ(readIni(), "memory_limit = 128M\npost_max_size = 8M\nupload_max_filesize = 2M\n");
    QFile check(other);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "memory_limit = 512M\npost_max_size = 64M\nupload_max_filesize = 32M\n");
    EXPECT_TRUE(model.consistencyWarning().isEmpty()) << qPrintable(model.consistencyWarning());
}

TEST(BytePhpPreferenceText, ParsesWholeValuesOnly)
{
    using P = BytePhpPreference;
    EXPECT_EQ(P::parse("128M"), (std::pair<qint64, Unit>{128, Unit::megabyte}));
    EXPECT_EQ(P::parse(" 1g\n"), (std::pair<qint64, Unit>{1, Unit::gigabyte}));
    EXPECT_EQ(P::parse("512k"), (std::pair<qint64, Unit>{512, Unit::kilobyte}));
    EXPECT_EQ(P::parse("-1"), (std::pair<qint64, Unit>{-1, Unit::byte}));
    EXPECT_FALSE(P::parse("Warning: x on line 0\n128M"));
    EXPECT_FALSE(P::parse(""));
    EXPECT_FALSE(P::parse("99999999999999999999M"));
    EXPECT_EQ(P::textForm(-1, Unit::gigabyte), "-1");
    EXPECT_EQ(P::textForm(512, Unit::megabyte), "512M");
    EXPECT_EQ(P::textForm(134217728, Unit::byte), "134217728");
}

} // namespace
