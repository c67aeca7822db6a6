// Times a scan of a Valet home on disk: 1,000 parked sites (each with a composer.json and a
// certificate) and 100 proxies, read through the program's own file system. Every iteration has a
// new Valet record, scanner and sites; "cold" also forgets the decoded certificates, a reload
// keeps them. The operating system's file cache stays warm after the first.
//
// Main-thread time is the time spent inside event dispatch on the main thread (every resumption
// after a read on the pool arrives as an event) plus the synchronous start up to the first wait.

#include "BenchMain.h"
#include "TimedApplication.h"
#include "app/App.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/CertificateValidator.h"
#include "valet/Valet.h"
#include "valet/ValetFavorites.h"
#include "valet/ValetSite.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

TimedApplication* app = nullptr;

void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

QByteArray certificate(const QString& folder)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-days"), QStringLiteral("365"),
         QStringLiteral("-subj"), QStringLiteral("/CN=site.test"), QStringLiteral("-set_serial"),
         QStringLiteral("0x1000000000000000"), QStringLiteral("-outform"), QStringLiteral("DER")});
    openssl.waitForFinished(30000);
    return openssl.readAllStandardOutput();
}

// The same certificate with another serial number, so that every site's bytes differ (nothing
// checks the signature when the dates are read).
QByteArray variant(QByteArray der, int number)
{
    // The serial follows the version: A0 03 02 01 02, then 02 08 and its eight bytes.
    const qsizetype serial = der.indexOf(QByteArray::fromHex("a00302010202 08"));
    if (serial >= 0) {
        der[serial + 7 + 6] = static_cast<char>(number >> 8);
        der[serial + 7 + 7] = static_cast<char>(number & 0xff);
    }
    const QByteArray base64 = der.toBase64();
    QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
    for (qsizetype i = 0; i < base64.size(); i += 64)
        pem += base64.mid(i, 64) + "\n";
    return pem + "-----END CERTIFICATE-----\n";
}

struct ValetHome
{
    ValetHome()
    {
        qputenv("HOME", dir.path().toLocal8Bit());
        const QString home = dir.path();
        const QByteArray der = certificate(home);
        write(home + QStringLiteral("/.config/valet/config.json"),
              QStringLiteral(R"({"tld": "test", "paths": ["%1/Sites"]})").arg(home).toUtf8());
        for (int i = 0; i < 1000; ++i) {
            const QString name = QStringLiteral("site%1").arg(i, 4, 10, QLatin1Char('0'));
            write(
                home + QStringLiteral("/Sites/") + name + QStringLiteral("/composer.json"),
                R"({"name": "acme/site", "require": {"php": "^8.2", "laravel/framework": "^11.0", "guzzlehttp/guzzle": "^7.8"},
                      "require-dev": {"phpunit/phpunit": "^11.0"}, "config": {"sort-packages": true}})");
            write(home + QStringLiteral("/.config/valet/Certificates/") + name + QStringLiteral(".test.crt"),
                  variant(der, i));
        }
        for (int i = 0; i < 100; ++i)
            write(home + QStringLiteral("/.config/valet/Nginx/proxy%1.test").arg(i),
                  QStringLiteral(
                      "server {\n    location / {\n        proxy_pass http://127.0.0.1:%1;\n    }\n}\n")
                      .arg(3000 + i)
                      .toUtf8());
    }
    QTemporaryDir dir;
};

QCoro::Task<> reload(Valet* valet, QEventLoop* loop)
{
    co_await valet->loadConfiguration();
    co_await valet->reloadSites();
    loop->quit();
}

void BM_ScanValetHome(benchmark::State& state)
{
    static ValetHome home;
    ValetFavorites::setLookup([] { return QStringList(); });
    qint64 mainNs = 0;
    qint64 wallNs = 0;
    qint64 longestNs = 0;
    qsizetype sites = 0;
    qsizetype proxies = 0;
    const bool cold = state.range(0) == 0;
    for (auto _ : state) {
        if (cold)
            CertificateValidator::forgetDecodedCertificates();
        auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
        container->filesystem = std::make_shared<RealFileSystem>(container.get());
        App::ScopedContainer scoped(container);
        container->paths = std::make_shared<Paths>(container.get());
        container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
        container->valet = std::make_shared<Valet>(container.get());
        app->reset();
        QEventLoop loop;
        QElapsedTimer wall;
        wall.start();
        auto task = reload(container->valet.get(), &loop);
        const qint64 startNs = wall.nsecsElapsed();
        loop.exec();
        wallNs += wall.nsecsElapsed();
        mainNs += startNs + app->busyNs;
        longestNs = std::max({longestNs, startNs, app->longestNs});
        sites = container->valet->sites.size();
        proxies = container->valet->proxies.size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sites"] = static_cast<double>(sites);
    state.counters["proxies"] = static_cast<double>(proxies);
    state.counters["wall_ms"] = static_cast<double>(wallNs) / n / 1e6;
    state.counters["main_thread_ms"] = static_cast<double>(mainNs) / n / 1e6;
    state.counters["per_site_us"] =
        static_cast<double>(wallNs) / n / 1e3 / static_cast<double>(std::max<qsizetype>(sites, 1));
    state.counters["longest_slice_ms"] = static_cast<double>(longestNs) / 1e6;
    ValetFavorites::setLookup({});
}

// The parts of one site's reading, one at a time.
void BM_SiteSnapshot(benchmark::State& state)
{
    static ValetHome home;
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    container->filesystem = std::make_shared<RealFileSystem>(container.get());
    App::ScopedContainer scoped(container);
    container->paths = std::make_shared<Paths>(container.get());
    const QString path = home.dir.path() + QStringLiteral("/Sites/site0001");
    for (auto _ : state) {
        CertificateValidator::forgetDecodedCertificates();
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(ValetSite::makeFileSnapshot(container.get(), QStringLiteral("site0001"),
                                                                 QStringLiteral("test"), path));
        else
            benchmark::DoNotOptimize(ValetSite::certificateState(container.get(), QStringLiteral("site0001"),
                                                                 QStringLiteral("test")));
    }
}

BENCHMARK(BM_SiteSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// 0: cold, every certificate decoded again; 1: a reload, the certificates seen before.
BENCHMARK(BM_ScanValetHome)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return runTimedBenchmarks(argc, argv, app);
}
