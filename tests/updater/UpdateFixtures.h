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

} // namespace updatetest
