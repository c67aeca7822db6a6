#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <utility>
#include <vector>

namespace updatetest {

// Runs a program to its end; its exit code, or -1 when it did not end in time.
int run(const QString& program, const QStringList& arguments, QString* output = nullptr,
        int timeoutMs = 60000);

// A fresh Ed25519 signing key (openssl PEM) in the folder; its public key in base64.
struct SigningKey
{
    QString pemPath;
    QString publicKeyBase64;
    static SigningKey make(const QString& folder);
};

// The signature the release script would give this release, in base64.
QString sign(const SigningKey& key, const QString& identifier, const QString& version, const QString& build,
             const QString& sha256Hex);

// Writes an application bundle: Contents/Info.json and the program Contents/MacOS/<executable>.
// The program is a copy of `programSource` when given, else a shell script with `script`.
void makeBundle(const QString& bundlePath, const QString& identifier, const QString& version,
                const QString& build, const QString& script, const QString& programSource = QString());

// The release the script builds: the archive and the cask file's text.
struct Release
{
    QString archivePath;
    QString caskPath;
    QString caskText;
};
Release makeRelease(const QString& bundle, const SigningKey& key, const QString& version,
                    const QString& build, const QString& urlBase, const QString& outFolder,
                    const QString& identifier = QStringLiteral("com.orlundt.karstwell"));

// A zip archive with hand-made entries: (name, content) files, stored as they are; links given as
// ("link:" + name, target); ("zeros:" + name, size in decimal) a deflated file of that many zero bytes.
void makeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries);

QByteArray readFile(const QString& path);

// Every file below a bundle, hidden ones too, by its path inside the bundle.
QMap<QString, QByteArray> snapshot(const QString& bundle);
// Flips one bit of the first copy of `marker` in the file (an entry's stored data).
void corrupt(const QString& path, const QByteArray& marker);

// While it lives, every write(2) to a file below the folder fails as on a full disk (ENOSPC).
// The test program interposes write(2) itself, so what libarchive writes fails too.
class FullDiskBelow
{
public:
    explicit FullDiskBelow(const QString& folder);
    ~FullDiskBelow();
    // Whether the interposition reaches shared libraries in this build (it is checked once).
    static bool works();
};
void writeFile(const QString& path, const QByteArray& content);

// While it lives, every fsync(2) of a file or folder below the folder is noted, in order, as
// "sync <path>", between the lines a test notes itself (`note`). The test program interposes
// fsync(2) itself, as it does write(2).
class SyncRecorder
{
public:
    explicit SyncRecorder(const QString& folder);
    ~SyncRecorder();
    static void note(const QString& line);
    QStringList lines() const;
};

// Local accounts and groups made for one test with useradd and groupadd (root only), removed
// again with the object, the last made first.
class ThrowawayAccounts
{
public:
    ThrowawayAccounts() = default;
    ~ThrowawayAccounts();
    ThrowawayAccounts(const ThrowawayAccounts&) = delete;
    ThrowawayAccounts& operator=(const ThrowawayAccounts&) = delete;
    // A new group; its id, or -1 when it could not be made.
    long addGroup(const QString& name);
    // A new account without a home or a login, whose primary group is the named one; its id or -1.
    long addUser(const QString& name, const QString& primaryGroup);
    void removeUser(const QString& name);

private:
    std::vector<std::pair<bool, QString>> m_made; // (is a user, name)
};

// Runs a program as another user (setpriv, no supplementary groups); its exit code, or -1.
int runAs(long uid, long gid, const QString& program, const QStringList& arguments, QString* output = nullptr,
          const QStringList& environment = {}, int timeoutMs = 60000);

// A FUSE view of a folder through bindfs, a file system that refuses to exchange two paths in one
// step (RENAME_EXCHANGE), as FUSE and NFS do. Unmounted when it goes.
class BindfsMount
{
public:
    BindfsMount(const QString& source, const QString& mountPoint);
    ~BindfsMount();
    // Mounted, and the exchange is refused there; else why not.
    bool ready() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }

private:
    QString m_mountPoint;
    bool m_mounted = false;
    QString m_why;
};

} // namespace updatetest
