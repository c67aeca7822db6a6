#include "UpdateFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<bool> failingWrites{false};
char failingFolder[4096];
size_t failingFolderLength = 0;
} // namespace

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
