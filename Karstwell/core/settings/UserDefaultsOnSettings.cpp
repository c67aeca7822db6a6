#include "core/settings/UserDefaultsOnSettings.h"

#include "KwAlert/KwAlert.h"
#include "core/Log.h"
#include "core/files/RegularFile.h"
#include "core/settings/Localization.h"
#include "platform/PrivateFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <csignal>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

struct UserDefaultsOnSettings::State
{
    QString file;
    mutable std::mutex lock;
    std::condition_variable idle;
    std::condition_variable wake;
    QVariantMap values;
    quint64 changes = 0; // counts every change
    quint64 written = 0; // the change count the file holds
    bool writing = false;
    bool urgent = false; // a write was asked for: the writer does not wait for more changes
    bool loadedWell = true; // false: the file could not be read; it is not written over
    QString failure;
    bool userTold = false;
};

namespace {

std::mutex observerLock;
std::function<void()>& writeObserver()
{
    static std::function<void()> observer;
    return observer;
}

QThreadPool& writerPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        // One write at a time per store (its `writing` mark keeps them in order); a store that
        // waits for more changes does not hold another store's write back.
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(2000);
        return p;
    }();
    return *pool;
}

// Why the file cannot be read or written, in words for the log and the user.
QString reasonFor(const QString& file, bool reading)
{
    const QByteArray native = QFile::encodeName(file);
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("`%1` is a folder").arg(file);
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("`%1` is not a regular file").arg(file);
        if (::access(native.constData(), reading ? R_OK : W_OK) != 0)
            return QStringLiteral("`%1` cannot be %2").arg(file, reading ? QStringLiteral("read") : QStringLiteral("written"));
    }
    const QString folder = QFileInfo(file).absolutePath();
    struct stat folderStat;
    if (!reading && ::stat(QFile::encodeName(folder).constData(), &folderStat) == 0 && !S_ISDIR(folderStat.st_mode))
        return QStringLiteral("`%1` is not a folder, so nothing can be written in it").arg(folder);
    if (!reading && ::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return QStringLiteral("its folder `%1` cannot be written").arg(folder);
    struct statvfs vfs;
    if (!reading && ::statvfs(QFile::encodeName(folder).constData(), &vfs) == 0 && vfs.f_bavail == 0)
        return QStringLiteral("the disk holding `%1` is full").arg(folder);
    return reading ? QStringLiteral("`%1` could not be read").arg(file) : QStringLiteral("`%1` could not be written").arg(file);
}

// Once per store, on the main thread: the alert that says so.
void tellTheUser(const std::shared_ptr<UserDefaultsOnSettings::State>& state, const QString& reason)
{
    {
        std::scoped_lock lock(state->lock);
        if (state->userTold)
            return;
        state->userTold = true;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [reason] {
            try {
                KwAlert()
                    .withInformation(localized(QStringLiteral("alert.settings_not_saved.title")),
                                     localized(QStringLiteral("alert.settings_not_saved.subtitle")),
                                     localized(QStringLiteral("alert.settings_not_saved.description")).arg(reason))
                    .withPrimary(localized(QStringLiteral("generic.ok")))
                    .show(KwAlertUrgency::bringToFront);
            } catch (const std::exception& e) {
                Log::warn(QStringLiteral("The settings alert could not be shown: ") + QString::fromUtf8(e.what()));
            }
        },
        Qt::QueuedConnection);
}

// Reads the file, refusing what is not a regular file (a FIFO would block the read for good).
void load(const std::shared_ptr<UserDefaultsOnSettings::State>& state)
{
    // A folder an earlier version left open to others is closed before the file is read.
    const QString folder = QFileInfo(state->file).absolutePath();
    if (QFileInfo(folder).isDir())
        platform::makePrivateFolder(folder);
    struct stat st;
    if (::stat(QFile::encodeName(state->file).constData(), &st) != 0)
        return; // none yet: written at the first change
    QString problem;
    if (!S_ISREG(st.st_mode) || st.st_size > 64 * 1024 * 1024) {
        problem = S_ISREG(st.st_mode) ? QStringLiteral("`%1` is larger than 64 MiB").arg(state->file)
                                      : reasonFor(state->file, true);
    } else {
        QSettings settings(state->file, QSettings::IniFormat);
        if (settings.status() == QSettings::NoError) {
            for (const QString& key : settings.allKeys())
                state->values.insert(key, settings.value(key));
            return;
        }
        problem = settings.status() == QSettings::FormatError ? QStringLiteral("`%1` is not a settings file").arg(state->file)
                                                               : reasonFor(state->file, true);
    }
    state->loadedWell = false;
    state->failure = problem;
    Log::err(QStringLiteral("The settings could not be read (") + problem +
             QStringLiteral("); this session's changes are kept in memory only."));
    tellTheUser(state, problem);
}

// Writes what the store holds now; on the writing thread.
void writeOnce(const std::shared_ptr<UserDefaultsOnSettings::State>& state)
{
    QVariantMap values;
    quint64 changes = 0;
    {
        std::scoped_lock lock(state->lock);
        values = state->values;
        changes = state->changes;
    }
    {
        std::scoped_lock lock(observerLock);
        if (writeObserver())
            writeObserver()();
    }
    // The settings can hold what the user typed: their folder is the user's alone (made 0700, or
    // narrowed to it) before the file is made in it.
    QString problem;
    if (const QString folder = platform::makePrivateFolder(QFileInfo(state->file).absolutePath()); !folder.isEmpty()) {
        problem = reasonFor(state->file, false);
        if (problem == QStringLiteral("`%1` could not be written").arg(state->file))
            problem = folder;
    } else {
        QSettings settings(state->file, QSettings::IniFormat);
        settings.clear();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        if (settings.status() != QSettings::NoError)
            problem = reasonFor(state->file, false);
    }
    bool firstFailure = false;
    {
        std::scoped_lock lock(state->lock);
        state->written = changes;
        firstFailure = !problem.isEmpty() && state->failure.isEmpty();
        state->failure = problem;
    }
    if (firstFailure) {
        Log::err(QStringLiteral("The settings could not be saved (") + problem + QStringLiteral(")."));
        tellTheUser(state, problem);
    }
}

// Writes until the file holds the latest change; on the writing thread. Unless a write was asked
// for, it first waits a little for more changes (a column dragged wider changes it many times).
void writeUntilCurrent(const std::shared_ptr<UserDefaultsOnSettings::State>& state)
{
    {
        std::unique_lock lock(state->lock);
        state->wake.wait_for(lock, UserDefaultsOnSettings::writeDelay, [&] { return state->urgent; });
    }
    for (;;) {
        writeOnce(state);
        std::scoped_lock lock(state->lock);
        if (state->written == state->changes) {
            state->writing = false;
            state->urgent = false;
            state->idle.notify_all();
            return;
        }
    }
}

// `now`: somebody asked for the write (sync, flush, the quit); else it is a change that the
// writer takes within writeDelay.
void requestWrite(const std::shared_ptr<UserDefaultsOnSettings::State>& state, bool now)
{
    {
        std::scoped_lock lock(state->lock);
        if (!state->loadedWell || state->written == state->changes)
            return;
        if (now) {
            state->urgent = true;
            state->wake.notify_all();
        }
        if (state->writing)
            return;
        state->writing = true;
    }
    writerPool().start([state] { writeUntilCurrent(state); });
}

// A write that was killed leaves QSettings' lock file beside the settings. A lock whose process is
// gone, or that names this very process (its number used again), is nobody's; were it left, the
// next write would wait until the lock counts as old. It goes before anything is written. A lock
// of another live process, or of another machine sharing the home folder, stays.
void removeStaleLock(const QString& file)
{
    const QString lock = file + QStringLiteral(".lock");
    QString problem;
    const std::optional<QByteArray> bytes = readRegularFile(lock, 4096, &problem);
    if (!bytes)
        return; // none (or not a lock file of QSettings': nothing of ours to remove)
    const QList<QByteArray> lines = bytes->split('\n');
    bool isNumber = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&isNumber);
    const QString host = QString::fromUtf8(lines.value(2).trimmed());
    if (isNumber && pid > 0) {
        if (!host.isEmpty() && host != QSysInfo::machineHostName())
            return;
        const bool gone = ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        if (!gone && pid != ::getpid())
            return;
    }
    if (::unlink(QFile::encodeName(lock).constData()) == 0)
        Log::info(QStringLiteral("Removed the settings' stale lock file `") + lock +
                  QStringLiteral("`, left by a write that did not end."));
}

} // namespace

UserDefaultsOnSettings::UserDefaultsOnSettings()
    : UserDefaultsOnSettings(QDir::homePath() + QStringLiteral("/.config/karstwell/defaults.ini"))
{
}

UserDefaultsOnSettings::UserDefaultsOnSettings(const QString& iniFile) : m_state(std::make_shared<State>())
{
    m_state->file = iniFile;
    removeStaleLock(iniFile);
    load(m_state);
    // A normal quit writes what is still pending before the process ends.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        const std::weak_ptr<State> weak = m_state;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak] {
            if (const std::shared_ptr<State> state = weak.lock()) {
                requestWrite(state, true);
                std::unique_lock lock(state->lock);
                state->idle.wait(lock, [&] { return !state->writing; });
            }
        });
    }
}

UserDefaultsOnSettings::~UserDefaultsOnSettings()
{
    flush();
}

std::optional<QVariant> UserDefaultsOnSettings::storedValue(const QString& key) const
{
    std::scoped_lock lock(m_state->lock);
    const auto it = m_state->values.constFind(key);
    if (it == m_state->values.constEnd())
        return std::nullopt;
    return *it;
}

void UserDefaultsOnSettings::set(const QString& key, const QVariant& value)
{
    {
        std::scoped_lock lock(m_state->lock);
        if (value.isValid())
            m_state->values.insert(key, value);
        else
            m_state->values.remove(key);
        ++m_state->changes;
    }
    // Written whether or not the caller asks: a crash or a kill loses at most writeDelay.
    requestWrite(m_state, false);
}

void UserDefaultsOnSettings::remove(const QString& key)
{
    {
        std::scoped_lock lock(m_state->lock);
        if (m_state->values.remove(key) == 0)
            return;
        ++m_state->changes;
    }
    requestWrite(m_state, false);
}

void UserDefaultsOnSettings::sync()
{
    requestWrite(m_state, true);
}

void UserDefaultsOnSettings::flush()
{
    requestWrite(m_state, true);
    std::unique_lock lock(m_state->lock);
    m_state->idle.wait(lock, [this] { return !m_state->writing; });
}

QString UserDefaultsOnSettings::fileName() const
{
    return m_state->file;
}

QString UserDefaultsOnSettings::lastFailure() const
{
    std::scoped_lock lock(m_state->lock);
    return m_state->failure;
}

void UserDefaultsOnSettings::setWriteObserverForTesting(std::function<void()> observer)
{
    std::scoped_lock lock(observerLock);
    writeObserver() = std::move(observer);
}
