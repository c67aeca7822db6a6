// What the program does with user files that are not what they should be: a FIFO, a device, a
// folder, a file over the size limit, a settings file that cannot be written. Each is refused or
// reported without holding up the caller, and says what happened.
#include "support/RunTask.h"
#include "support/TempHome.h"

#include "KwAlert/KwAlert.h"
#include "app/App.h"
#include "core/Container.h"
#include "core/Log.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "core/settings/UserDefaultsOnSettings.h"
#include "menu/PresetHelper.h"
#include "valet/Valet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// What can stand in place of a user file.
enum class Fault { fifo, device, folder, oversized };

const char* faultName(Fault fault)
{
    switch (fault) {
    case Fault::fifo: return "a FIFO";
    case Fault::device: return "a link to /dev/zero";
    case Fault::folder: return "a folder";
    case Fault::oversized: return "a file over 64 MiB";
    }
    return "";
}

void putInPlace(Fault fault, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    switch (fault) {
    case Fault::fifo: ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); break;
    case Fault::device: ASSERT_EQ(::symlink("/dev/zero", native.constData()), 0); break;
    case Fault::folder: ASSERT_TRUE(QDir().mkpath(path)); break;
    case Fault::oversized: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(RealFileSystem::maximumReadSize + 1)); // sparse: no disk used
        break;
    }
    }
}

const Fault allFaults[] = {Fault::fifo, Fault::device, Fault::folder, Fault::oversized};

struct AlertRecorder
{
    AlertRecorder()
    {
        KwAlert::setPresenterForTesting([this](const KwAlertRequest& request) {
            titles << request.title;
            descriptions << request.description;
            return KwAlert::firstButton;
        });
    }
    ~AlertRecorder() { KwAlert::setPresenterForTesting({}); }
    QStringList titles;
    QStringList descriptions;
};

TEST(UserFileFaults, ReadingRefusesWhatIsNotARegularFileOrIsTooLargeAndSaysSo)
{
    for (const Fault fault : allFaults) {
        SCOPED_TRACE(faultName(fault));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        putInPlace(fault, path);
        Log::Capture log;
        RealFileSystem fs(nullptr);
        // A read that blocked or never ended would stop the test at its time-out.
        EXPECT_THROW(fs.getStringFromFile(path), FileSystemError);
        if (fault != Fault::folder) {
            EXPECT_TRUE(log.contains(QStringLiteral("Not reading `") + path + QStringLiteral("`: "))) << log.lines().join('\n').toStdString();
        }
    }
    // A regular file reads as before.
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("text\n");
    plain.close();
    EXPECT_EQ(RealFileSystem(nullptr).getStringFromFile(plain.fileName()), QStringLiteral("text\n"));
}

TEST(UserFileFaults, ValetsConfigurationThatCannotBeReadIsLoggedAndTheLoadGoesOn)
{
    const QString path = QDir::homePath() + QStringLiteral("/.config/valet/config.json");
    auto container = std::make_shared<Container>();
    container->filesystem = std::make_shared<RealFileSystem>(container.get());
    container->paths = std::make_shared<Paths>(container.get());
    App::ScopedContainer scoped(container); // "~" is the program's home
    ASSERT_EQ(container->paths->homePath(), QDir::homePath());
    for (const Fault fault : allFaults) {
        SCOPED_TRACE(faultName(fault));
        putInPlace(fault, path);
        Valet valet(container.get());
        Log::Capture log;
        // Off the main thread, and bounded: a FIFO or /dev/zero would hold the load for good.
        kwtest::runTask(valet.loadConfiguration());
        EXPECT_FALSE(valet.config);
        EXPECT_TRUE(log.contains(QStringLiteral("Reading `") + path + QStringLiteral("` failed: ")))
            << log.lines().join('\n').toStdString();
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
}

// Runs the work on a thread of its own whose file accesses are checked as those of another user
// (when this test runs as root, which may read anything), or as this user otherwise.
void asAnotherUser(const std::function<void()>& work)
{
    if (::getuid() != 0) {
        work();
        return;
    }
    std::thread reader([&work] {
        // The file-system identity is the thread's own: the rest of the program stays root.
        ::setfsgid(65534);
        ::setfsuid(65534);
        work();
        ::setfsuid(0);
        ::setfsgid(0);
    });
    reader.join();
}

TEST(UserFileFaults, ARevertFileThatCannotBeReadIsKeptAndOneReadAndBrokenIsRemoved)
{
    kwtest::TempHome home;
    // Others may pass through the home to the file (the unreadable case reads as another user).
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    auto container = std::make_shared<Container>();
    container->filesystem = std::make_shared<RealFileSystem>(container.get());
    container->paths = std::make_shared<Paths>(container.get());
    const QString path = PresetHelper::revertFilePath(container.get());
    ASSERT_TRUE(path.startsWith(home.path())) << "the revert file stays in the test's home";
    const auto write = [&path](const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QByteArray preset = R"({"name": "AutomaticRevertSnapshot", "extensions": {"xdebug": true}, "configuration": {}})";
    struct Case
    {
        const char* name;
        std::function<void()> make;
        bool read; // false: the file could not be read, true: it was read and holds no preset
        bool asAnotherUser = false;
    };
    const std::vector<Case> cases = {
        {"corrupt JSON", [&] { write("{\"name\": \"half a pre"); }, true},
        {"JSON that is no preset", [&] { write("[]"); }, true},
        {"mode 000", [&] { write(preset); ::chmod(QFile::encodeName(path).constData(), 0); }, false, true},
        {"a file over 64 MiB", [&path] { putInPlace(Fault::oversized, path); }, false},
        {"a FIFO", [&path] { putInPlace(Fault::fifo, path); }, false},
        {"a link to /dev/zero", [&path] { putInPlace(Fault::device, path); }, false},
        {"a folder", [&path] { putInPlace(Fault::folder, path); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        struct stat before;
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        PresetHelper::setRollbackPreset(Preset{});
        Log::Capture log;
        if (c.asAnotherUser)
            asAnotherUser([&] { PresetHelper::loadRollbackPresetFromFile(container.get()); });
        else // as the launch loads it: read on the blocking pool
            kwtest::runTask(PresetHelper::loadRollbackPresetInBackground(container.get()));
        EXPECT_FALSE(PresetHelper::rollbackPreset());
        const QString said = c.read ? QStringLiteral("` holds no preset (") : QStringLiteral("` could not be read (");
        EXPECT_TRUE(log.contains(QStringLiteral("The preset revert file `") + path + said))
            << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains(c.read ? QStringLiteral("it was removed and no revert is offered.")
                                        : QStringLiteral("it is kept as it is and no revert is offered.")))
            << log.lines().join('\n').toStdString();
        struct stat after;
        const bool kept = ::lstat(QFile::encodeName(path).constData(), &after) == 0;
        EXPECT_EQ(kept, !c.read);
        if (kept) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "what stood there is left as it was";
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
    // A file that reads and holds a preset is offered as before.
    write(preset);
    PresetHelper::loadRollbackPresetFromFile(container.get());
    ASSERT_TRUE(PresetHelper::rollbackPreset());
    EXPECT_EQ(PresetHelper::rollbackPreset()->extensions.value(QStringLiteral("xdebug")), true);
    PresetHelper::setRollbackPreset(std::nullopt);
}

TEST(UserFileFaults, SettingsChangesAreWrittenOffTheCallersThreadAndNothingIsLostAtQuit)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    QThread* writer = nullptr;
    UserDefaultsOnSettings::setWriteObserverForTesting([&writer] { writer = QThread::currentThread(); });
    {
        UserDefaultsOnSettings defaults(file);
        defaults.set(QStringLiteral("flag"), true);
        defaults.sync();
        defaults.set(QStringLiteral("count"), 7);
        defaults.sync();
        // Gone right after the change, as at a normal quit.
    }
    UserDefaultsOnSettings::setWriteObserverForTesting({});
    ASSERT_NE(writer, nullptr);
    EXPECT_NE(writer, QThread::currentThread());
    UserDefaultsOnSettings next(file);
    EXPECT_TRUE(next.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(next.integerForKey(QStringLiteral("count")), 7);

}

TEST(UserFileFaults, AValueStoredWithoutAWriteReachesTheFileAndAStaleLockGoesFirst)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("defaults.ini"));
    const QString lock = file + QStringLiteral(".lock");
    // The lock file a write leaves when it is killed, as QSettings writes it, naming this very
    // process (the killed writer's number used again by a later start).
    QByteArray stale;
    {
        QLockFile taken(lock);
        ASSERT_TRUE(taken.tryLock(0));
        QFile written(lock);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        stale = written.readAll();
    }
    QFile left(lock);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write(stale);
    left.close();

    const auto stored = [&file](const char* key) { return QSettings(file, QSettings::IniFormat).value(QString::fromLatin1(key)); };
    UserDefaultsOnSettings defaults(file);
    EXPECT_FALSE(QFile::exists(lock)) << "the stale lock is still there";
    // Stored as the domain list stores its sidebar and columns: nobody asks for a write.
    defaults.set(QStringLiteral("sidebar_collapsed"), true);
    defaults.set(QStringLiteral("columns"), QStringLiteral("AAAA"));
    EXPECT_TRUE(kwtest::spinUntil([&] { return stored("columns") == QStringLiteral("AAAA"); }, 20000));
    EXPECT_TRUE(stored("sidebar_collapsed").toBool());
    defaults.remove(QStringLiteral("columns"));
    EXPECT_TRUE(kwtest::spinUntil([&] { return !stored("columns").isValid(); }, 20000));
    EXPECT_FALSE(QFile::exists(lock));
}

TEST(UserFileFaults, ASettingsFileThatCannotBeWrittenIsLoggedAndTheUserToldOnce)
{
    QTemporaryDir dir;
    // The file's folder is a file: nothing can be written there, even by root.
    QFile blocker(dir.filePath(QStringLiteral("karstwell")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString file = dir.filePath(QStringLiteral("karstwell/defaults.ini"));
    AlertRecorder alerts;
    Log::Capture log;
    UserDefaultsOnSettings defaults(file);
    defaults.set(QStringLiteral("flag"), true);
    defaults.sync();
    EXPECT_TRUE(kwtest::spinUntil([&] { return !alerts.titles.isEmpty(); }, 60000));
    defaults.set(QStringLiteral("flag"), false);
    defaults.sync();
    defaults.flush();
    kwtest::spinFor(50);
    ASSERT_EQ(alerts.titles.size(), 1) << "told once";
    EXPECT_EQ(alerts.titles.first(), QStringLiteral("Karstwell cannot save its settings"));
    EXPECT_TRUE(alerts.descriptions.first().contains(QStringLiteral("is not a folder, so nothing can be written in it"))) << alerts.descriptions.first().toStdString();
    EXPECT_FALSE(defaults.lastFailure().isEmpty());
    EXPECT_EQ(log.lines().filter(QStringLiteral("The settings could not be saved (")).size(), 1)
        << log.lines().join('\n').toStdString();
    // The session goes on with its values in memory.
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("flag")));
}

TEST(UserFileFaults, ASettingsFileThatCannotBeReadIsReportedAndNotWrittenOver)
{
    for (const Fault fault : allFaults) {
        SCOPED_TRACE(faultName(fault));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("defaults.ini"));
        putInPlace(fault, file);
        AlertRecorder alerts;
        Log::Capture log;
        {
            UserDefaultsOnSettings defaults(file); // a FIFO read would block here for good
            defaults.set(QStringLiteral("flag"), true);
            defaults.sync();
            EXPECT_TRUE(defaults.boolForKey(QStringLiteral("flag")));
            EXPECT_TRUE(kwtest::spinUntil([&] { return !alerts.titles.isEmpty(); }, 60000));
        }
        kwtest::spinFor(20);
        EXPECT_EQ(alerts.titles.size(), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("The settings could not be read ("))) << log.lines().join('\n').toStdString();
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode) && fault != Fault::oversized) << "what stood there is left as it was";
    }
}

} // namespace
