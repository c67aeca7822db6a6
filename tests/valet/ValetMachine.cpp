/*
 * Helpers shared by the Valet tests: they pull the names out of a site list, let queued work run,
 * and make certificates with the openssl command line tool. For a certificate, a small certificate
 * authority is set up in a temporary directory, where a fresh key signs its own request. The
 * caller gets just the PEM text, as the directory and the key go away with the QTemporaryDir.
 */
#include "ValetMachine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace kwtest {

QStringList siteNames(const QList<std::shared_ptr<ValetSite>>& sites)
{
    QStringList names;
    for (const auto& site : sites)
        names.append(site->name);
    return names;
}

void drainEvents(int milliseconds)
{
    // The timer ends a local loop, so the call blocks for about the given time while posted events
    // are delivered.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QString makeCertificate(const QString& commonName, const QString& notBefore, const QString& notAfter)
{
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
    };
    QDir(dir.path()).mkpath(QStringLiteral("db"));
    // The ca command records what it issues in this index and takes the next serial number from
    // the other file, so both must exist before it runs.
    write(QStringLiteral("db/index.txt"), QByteArray());
    write(QStringLiteral("db/serial"), "01\n");
    write(QStringLiteral("ca.cnf"),
          "[ ca ]\ndefault_ca = local\n[ local ]\ndatabase = db/index.txt\nserial = db/serial\n"
          "new_certs_dir = db\ndefault_md = sha256\npolicy = anything\nunique_subject = no\n"
          "[ anything ]\ncommonName = optional\norganizationName = optional\n");
    const auto run = [&](const QStringList& arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        openssl.start(QStringLiteral("openssl"), arguments);
        openssl.waitForFinished(30000);
        if (openssl.exitCode() != 0)
            ADD_FAILURE() << "openssl failed: " << openssl.readAllStandardError().toStdString();
    };
    // An empty name leaves the CN part out of the subject; the policy above marks commonName as
    // optional, so the request is signed all the same.
    const QString subject = commonName.isEmpty() ? QStringLiteral("/O=Laravel Valet")
                                                 : QStringLiteral("/O=Laravel Valet/CN=") + commonName;
    run({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
         QStringLiteral("request.csr"), QStringLiteral("-subj"), subject});
    // The ca command accepts both a start and an end date, so a certificate can be made that has
    // already expired.
    run({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-selfsign"),
         QStringLiteral("-config"), QStringLiteral("ca.cnf"), QStringLiteral("-keyfile"),
         QStringLiteral("key.pem"), QStringLiteral("-in"), QStringLiteral("request.csr"),
         QStringLiteral("-out"), QStringLiteral("cert.pem"), QStringLiteral("-startdate"), notBefore,
         QStringLiteral("-enddate"), notAfter, QStringLiteral("-notext")});
    QFile pem(dir.filePath(QStringLiteral("cert.pem")));
    pem.open(QIODevice::ReadOnly);
    return QString::fromLatin1(pem.readAll());
}

} // namespace kwtest
