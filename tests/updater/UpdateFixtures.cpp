#include "UpdateFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<bool> failingWrites{false};
char failingFolder[4096];
size_t failingFolderLength = 0;

std::atomic<bool> recordingSyncs{false};
QMutex syncLock;
QStringList syncLines;
QByteArray syncFolder;
} // namespace

// The program's own fsync(2): noted below one folder while a SyncRecorder lives.
extern "C" int fsync(int fd)
{
    if (recordingSyncs.load(std::memory_order_acquire)) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0) {
            const QByteArray path(target, n);
            QMutexLocker lock(&syncLock);
            if (path == syncFolder || path.startsWith(syncFolder + '/'))
                syncLines << QStringLiteral("sync ") + QString::fromLocal8Bit(path);
        }
    }
    return int(syscall(SYS_fsync, fd));
}

// The program's own write(2): a full disk below one folder while a FullDiskBelow lives.
extern "C" ssize_t write(int fd, const void* buffer, size_t count)
{
    if (failingWrites.load(std::memory_order_acquire)) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0 && size_t(n) > failingFolderLength &&
            std::memcmp(target, failingFolder, failingFolderLength) == 0) {
            errno = ENOSPC;
            return -1;
        }
    }
    return syscall(SYS_write, fd, buffer, count);
}

namespace updatetest {

FullDiskBelow::FullDiskBelow(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QFileInfo(folder).canonicalFilePath() + u'/');
    failingFolderLength = std::min(size_t(path.size()), sizeof failingFolder - 1);
    std::memcpy(failingFolder, path.constData(), failingFolderLength);
    failingWrites.store(true, std::memory_order_release);
}

FullDiskBelow::~FullDiskBelow()
{
    failingWrites.store(false, std::memory_order_release);
}

bool FullDiskBelow::works()
{
    static const bool answer = [] {
        QTemporaryDir dir;
        bool failed = false;
        {
            FullDiskBelow full(dir.path());
            // QFile writes through Qt's library, so this sees whether libraries reach our write(2).
            QFile file(dir.filePath(QStringLiteral("probe")));
            file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            failed = file.write("x", 1) != 1;
        }
        return failed;
    }();
    return answer;
}

SyncRecorder::SyncRecorder(const QString& folder)
{
    QMutexLocker lock(&syncLock);
    syncLines.clear();
    syncFolder = QFile::encodeName(QFileInfo(folder).canonicalFilePath());
    recordingSyncs.store(true, std::memory_order_release);
}

SyncRecorder::~SyncRecorder()
{
    recordingSyncs.store(false, std::memory_order_release);
}

void SyncRecorder::note(const QString& line)
{
    QMutexLocker lock(&syncLock);
    syncLines << line;
}

QStringList SyncRecorder::lines() const
{
    QMutexLocker lock(&syncLock);
    return syncLines;
}

namespace {

// useradd and its kin wait for no lock of the account files: a test beside this one may hold it.
bool runAccountTool(const QString& tool, const QStringList& arguments)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QString output;
        const int code = run(QStringLiteral("/usr/sbin/") + tool, arguments, &output);
        if (code == 0)
            return true;
        if (!output.contains(QStringLiteral("lock")))
            return false;
        QThread::msleep(100);
    }
    return false;
}

long idOf(const QString& database, const QString& name)
{
    QString output;
    if (run(QStringLiteral("getent"), {database, name}, &output) != 0)
        return -1;
    return output.trimmed().section(u':', 2, 2).toLong();
}

} // namespace

ThrowawayAccounts::~ThrowawayAccounts()
{
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
        runAccountTool(it->first ? QStringLiteral("userdel") : QStringLiteral("groupdel"), {it->second});
}

long ThrowawayAccounts::addGroup(const QString& name)
{
    if (!runAccountTool(QStringLiteral("groupadd"), {name}))
        return -1;
    m_made.push_back({false, name});
    return idOf(QStringLiteral("group"), name);
}

long ThrowawayAccounts::addUser(const QString& name, const QString& primaryGroup)
{
    if (!runAccountTool(QStringLiteral("useradd"), {QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                                                    QStringLiteral("/usr/sbin/nologin"), QStringLiteral("--gid"),
                                                    primaryGroup, name}))
        return -1;
    m_made.push_back({true, name});
    return idOf(QStringLiteral("passwd"), name);
}

void ThrowawayAccounts::removeUser(const QString& name)
{
    for (auto it = m_made.begin(); it != m_made.end(); ++it)
        if (it->first && it->second == name) {
            runAccountTool(QStringLiteral("userdel"), {name});
            m_made.erase(it);
            return;
        }
}

int runAs(long uid, long gid, const QString& program, const QStringList& arguments, QString* output,
          const QStringList& environment, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(uid),
                                                         QStringLiteral("--regid=%1").arg(gid),
                                                         QStringLiteral("--clear-groups"), program} +
                                                 arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

BindfsMount::BindfsMount(const QString& source, const QString& mountPoint) : m_mountPoint(mountPoint)
{
    if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty()) {
        m_why = QStringLiteral("bindfs is not installed (scripts/setup.sh installs it)");
        return;
    }
    QDir().mkpath(source);
    QDir().mkpath(mountPoint);
    QString output;
    if (run(QStringLiteral("bindfs"), {source, mountPoint}, &output) != 0) {
        m_why = QStringLiteral("bindfs could not mount (FUSE needs /dev/fuse and, here, root): ") + output;
        return;
    }
    m_mounted = true;
    // The file system this is for: one that will not exchange.
    const QByteArray a = QFile::encodeName(mountPoint + QStringLiteral("/.probe-a"));
    const QByteArray b = QFile::encodeName(mountPoint + QStringLiteral("/.probe-b"));
    ::mkdir(a.constData(), 0700);
    ::mkdir(b.constData(), 0700);
    const bool exchanged = renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0;
    ::rmdir(a.constData());
    ::rmdir(b.constData());
    if (exchanged)
        m_why = QStringLiteral("this bindfs exchanges paths in one step");
}

BindfsMount::~BindfsMount()
{
    if (!m_mounted)
        return;
    if (run(QStringLiteral("fusermount3"), {QStringLiteral("-u"), m_mountPoint}) != 0 &&
        run(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_mountPoint}) != 0)
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
}

void corrupt(const QString& path, const QByteArray& marker)
{
    QByteArray bytes = readFile(path);
    const qsizetype at = bytes.indexOf(marker);
    if (at < 0)
        return;
    bytes[at + marker.size() / 2] = char(bytes[at + marker.size() / 2] ^ 0x01);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

int run(const QString& program, const QStringList& arguments, QString* output, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

SigningKey SigningKey::make(const QString& folder)
{
    SigningKey key;
    key.pemPath = folder + QStringLiteral("/release-key.pem");
    run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                    QStringLiteral("ed25519"), QStringLiteral("-out"), key.pemPath});
    QString out;
    run(QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("openssl pkey -in \"$0\" -pubout -outform DER | tail -c 32 | base64"), key.pemPath},
        &out);
    key.publicKeyBase64 = out.trimmed();
    return key;
}

QString sign(const SigningKey& key, const QString& identifier, const QString& version, const QString& build,
             const QString& sha256Hex)
{
    QString out;
    run(QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("printf 'karstwell-release\\nidentifier=%s\\nversion=%s\\nbuild=%s\\nsha256=%s' "
                        "\"$1\" \"$2\" \"$3\" \"$4\" > \"$0.msg\" && "
                        "openssl pkeyutl -sign -rawin -inkey \"$0\" -in \"$0.msg\" | base64 -w0"),
         key.pemPath, identifier, version, build, sha256Hex.toLower()},
        &out);
    return out.trimmed();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void makeBundle(const QString& bundlePath, const QString& identifier, const QString& version,
                const QString& build, const QString& script, const QString& programSource)
{
    const QString name = QFileInfo(bundlePath).completeBaseName();
    const QJsonObject info{{QStringLiteral("CFBundleName"), name},
                           {QStringLiteral("CFBundleIdentifier"), identifier},
                           {QStringLiteral("CFBundleExecutable"), name},
                           {QStringLiteral("CFBundleShortVersionString"), version},
                           {QStringLiteral("CFBundleVersion"), build}};
    writeFile(bundlePath + QStringLiteral("/Contents/Info.json"), QJsonDocument(info).toJson());
    const QString program = bundlePath + QStringLiteral("/Contents/MacOS/") + name;
    QDir().mkpath(QFileInfo(program).absolutePath());
    QFile::remove(program);
    if (!programSource.isEmpty())
        QFile::copy(programSource, program);
    else
        writeFile(program, ("#!/bin/sh\n" + script + "\n").toUtf8());
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

Release makeRelease(const QString& bundle, const SigningKey& key, const QString& version,
                    const QString& build, const QString& urlBase, const QString& outFolder,
                    const QString& identifier)
{
    QString output;
    run(QStringLiteral("bash"),
        {QStringLiteral(KW_SOURCE_DIR "/scripts/make-release.sh"), QStringLiteral("--key"), key.pemPath,
         QStringLiteral("--version"), version, QStringLiteral("--build"), build, QStringLiteral("--url-base"),
         urlBase, QStringLiteral("--out"), outFolder, QStringLiteral("--bundle"), bundle,
         QStringLiteral("--identifier"), identifier},
        &output);
    Release release;
    release.archivePath = outFolder + QStringLiteral("/Karstwell-") + version + QStringLiteral(".zip");
    release.caskPath = outFolder + QStringLiteral("/karstwell.rb");
    release.caskText = QString::fromUtf8(readFile(release.caskPath));
    return release;
}

void makeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries)
{
    // Python's zipfile writes names and link entries exactly as given, which zip(1) refuses to.
    QString script = QStringLiteral("import sys, zipfile, stat\n"
                                    "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                    "args = sys.argv[2:]\n"
                                    "for i in range(0, len(args), 2):\n"
                                    "    name, data = args[i], args[i + 1]\n"
                                    "    if name.startswith('zeros:'):\n"
                                    "        z.writestr(name[6:], bytes(int(data)), zipfile.ZIP_DEFLATED)\n"
                                    "    elif name.startswith('link:'):\n"
                                    "        info = zipfile.ZipInfo(name[5:])\n"
                                    "        info.create_system = 3\n"
                                    "        info.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
                                    "        z.writestr(info, data)\n"
                                    "    else:\n"
                                    "        info = zipfile.ZipInfo(name)\n"
                                    "        info.create_system = 3\n"
                                    "        info.external_attr = ((stat.S_IFDIR | 0o755) if "
                                    "name.endswith('/') else (stat.S_IFREG | 0o755)) << 16\n"
                                    "        z.writestr(info, data)\n"
                                    "z.close()\n");
    QStringList arguments{QStringLiteral("-c"), script, path};
    for (const auto& [name, content] : entries)
        arguments << name << QString::fromUtf8(content);
    run(QStringLiteral("python3"), arguments);
}

QMap<QString, QByteArray> snapshot(const QString& bundle)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(bundle, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(bundle).relativeFilePath(path), readFile(path));
    }
    return files;
}

} // namespace updatetest
