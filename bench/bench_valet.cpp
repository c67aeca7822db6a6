// Times a scan of a Valet home on disk: parked sites (each with a composer.json and a
// certificate) and a tenth as many proxies, read through the program's own file system, at 100 to
// 10,000 sites. Every iteration has a new Valet record, scanner and sites; the program keeps
// nothing of a scan for the next one, so every scan is as cold as the first (the operating
// system's file cache stays warm after the first).
//
// The floor is the same scan of the same home with its certificates already known: every
// certificate file holds Base64 of as many bytes, which the reader refuses at their first byte,
// so the scan does every read and decode but the certificate walk. The ratios printed at the end
// put the scan beside that floor, and the time per site at 10,000 sites beside that at 100 and
// at 1,000.
//
// Main-thread time is the main thread's CPU time inside event dispatch (every resumption after a
// read on the pool arrives as an event) plus the synchronous start up to the first wait; the
// longest slice is the longest of those in wall time (longest_slice_ms), with its CPU time beside
// it (longest_slice_cpu_ms).

#include "BenchMain.h"
#include "TimedApplication.h"
#include "app/App.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/files/RealFileSystem.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/CertificateFields.h"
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
#include <QSslCertificate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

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
        der[serial + 7 + 5] = static_cast<char>(number >> 16);
        der[serial + 7 + 6] = static_cast<char>(number >> 8);
        der[serial + 7 + 7] = static_cast<char>(number & 0xff);
    }
    return der;
}

QByteArray pemOf(const QByteArray& der)
{
    const QByteArray base64 = der.toBase64();
    QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
    for (qsizetype i = 0; i < base64.size(); i += 64)
        pem += base64.mid(i, 64) + "\n";
    return pem + "-----END CERTIFICATE-----\n";
}

const QByteArray& siteCertificate()
{
    static const QByteArray der = [] {
        QTemporaryDir dir;
        return certificate(dir.path());
    }();
    return der;
}

// A Valet home with the given number of sites and a tenth as many proxies. Its certificate folder
// holds the real certificates or, for the floor, files of the same size that are not certificates.
struct ValetHome
{
    explicit ValetHome(int sites) : sites(sites)
    {
        const QString home = dir.path();
        const QByteArray der = siteCertificate();
        write(home + QStringLiteral("/.config/valet/config.json"),
              QStringLiteral(R"({"tld": "test", "paths": ["%1/Sites"]})").arg(home).toUtf8());
        for (int i = 0; i < sites; ++i) {
            const QString name = QStringLiteral("site%1").arg(i, 5, 10, QLatin1Char('0'));
            write(
                home + QStringLiteral("/Sites/") + name + QStringLiteral("/composer.json"),
                R"({"name": "acme/site", "require": {"php": "^8.2", "laravel/framework": "^11.0", "guzzlehttp/guzzle": "^7.8"},
                      "require-dev": {"phpunit/phpunit": "^11.0"}, "config": {"sort-packages": true}})");
            const QString file = name + QStringLiteral(".test.crt");
            write(certificates() + file, pemOf(variant(der, i)));
            write(home + QStringLiteral("/floor/") + file, pemOf(QByteArray(der.size(), '\0')));
        }
        for (int i = 0; i < sites / 10; ++i)
            write(home + QStringLiteral("/.config/valet/Nginx/proxy%1.test").arg(i),
                  QStringLiteral(
                      "server {\n    location / {\n        proxy_pass http://127.0.0.1:%1;\n    }\n}\n")
                      .arg(3000 + i)
                      .toUtf8());
    }

    QString certificates() const { return dir.path() + QStringLiteral("/.config/valet/Certificates/"); }

    // Puts the real certificates, or the floor's files, where Valet keeps them.
    void useFloor(bool floor)
    {
        if (floor == floorInPlace)
            return;
        const QString aside = dir.path() + QStringLiteral("/aside");
        QDir().rename(certificates(), aside);
        QDir().rename(dir.path() + QStringLiteral("/floor"), certificates());
        QDir().rename(aside, dir.path() + QStringLiteral("/floor"));
        floorInPlace = floor;
    }

    QTemporaryDir dir;
    int sites;
    bool floorInPlace = false;
};

// One home per size, made on first use and kept for the run.
ValetHome& home(int sites)
{
    static std::map<int, std::unique_ptr<ValetHome>> homes;
    auto& made = homes[sites];
    if (!made)
        made = std::make_unique<ValetHome>(sites);
    qputenv("HOME", made->dir.path().toLocal8Bit());
    return *made;
}

QCoro::Task<> reload(Valet* valet, QEventLoop* loop)
{
    co_await valet->loadConfiguration();
    co_await valet->reloadSites();
    loop->quit();
}

// Arguments: the number of sites; 0 for the program's scan, 1 for the floor.
void BM_ScanValetHome(benchmark::State& state)
{
    ValetHome& valetHome = home(static_cast<int>(state.range(0)));
    valetHome.useFloor(state.range(1) == 1);
    ValetFavorites::setLookup([] { return QStringList(); });
    qint64 mainNs = 0;
    qint64 wallNs = 0;
    LongestSlice longest;
    qsizetype sites = 0;
    qsizetype proxies = 0;
    qsizetype secured = 0;
    for (auto _ : state) {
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
        const SliceTimer call;
        auto task = reload(container->valet.get(), &loop);
        const Slice start = call.elapsed();
        loop.exec();
        wallNs += wall.nsecsElapsed();
        mainNs += start.cpuNs + app->busyNs;
        longest.add(start);
        longest.add(app->longest.slice);
        sites = container->valet->sites.size();
        proxies = container->valet->proxies.size();
        secured = std::count_if(container->valet->sites.cbegin(), container->valet->sites.cend(),
                                [](const auto& site) { return site->certificateExpiryDate.has_value(); });
    }
    if (state.range(1) == 0 && secured != sites)
        state.SkipWithError("a site's certificate was not read");
    const double n = static_cast<double>(state.iterations());
    state.counters["sites"] = static_cast<double>(sites);
    state.counters["proxies"] = static_cast<double>(proxies);
    state.counters["wall_ms"] = static_cast<double>(wallNs) / n / 1e6;
    state.counters["main_thread_ms"] = static_cast<double>(mainNs) / n / 1e6;
    state.counters["per_site_us"] =
        static_cast<double>(wallNs) / n / 1e3 / static_cast<double>(std::max<qsizetype>(sites, 1));
    longest.report(state);
    ValetFavorites::setLookup({});
}

// The parts of one site's reading, one at a time: 0 the whole snapshot, 1 the certificate state.
void BM_SiteSnapshot(benchmark::State& state)
{
    ValetHome& valetHome = home(1000);
    valetHome.useFloor(false);
    auto container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    container->filesystem = std::make_shared<RealFileSystem>(container.get());
    App::ScopedContainer scoped(container);
    container->paths = std::make_shared<Paths>(container.get());
    const QString path = valetHome.dir.path() + QStringLiteral("/Sites/site00001");
    for (auto _ : state) {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(ValetSite::makeFileSnapshot(container.get(), QStringLiteral("site00001"),
                                                                 QStringLiteral("test"), path));
        else
            benchmark::DoNotOptimize(ValetSite::certificateState(container.get(), QStringLiteral("site00001"),
                                                                 QStringLiteral("test")));
    }
}

// One certificate's three values from its DER bytes: 0 the program's reader, 1 the TLS library's
// certificate object (for comparison; the program no longer uses it).
void BM_ReadCertificate(benchmark::State& state)
{
    const QByteArray der = variant(siteCertificate(), 7);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(CertificateFields::read(der));
        } else {
            const QSslCertificate certificate(der, QSsl::Der);
            benchmark::DoNotOptimize(certificate.subjectInfo(QSslCertificate::CommonName));
            benchmark::DoNotOptimize(certificate.expiryDate());
            benchmark::DoNotOptimize(certificate.effectiveDate());
        }
    }
}

BENCHMARK(BM_ReadCertificate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SiteSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanValetHome)
    ->ArgsProduct({{100, 1000, 5000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    const std::vector<BenchRatio> ratios = {
        // The scan beside the same scan with its certificates known.
        {"BM_ScanValetHome/1000/0/iterations:5/real_time", "BM_ScanValetHome/1000/1/iterations:5/real_time", 1.5,
         "wall_ms"},
        {"BM_ScanValetHome/10000/0/iterations:5/real_time", "BM_ScanValetHome/10000/1/iterations:5/real_time", 1.5,
         "wall_ms"},
        // The time per site stays flat from 100 sites to 10,000 (past the 4,096 the old cache held).
        {"BM_ScanValetHome/10000/0/iterations:5/real_time", "BM_ScanValetHome/100/0/iterations:5/real_time", 1.25,
         "per_site_us"},
        {"BM_ScanValetHome/10000/0/iterations:5/real_time", "BM_ScanValetHome/1000/0/iterations:5/real_time", 1.25,
         "per_site_us"},
    };
    return runTimedBenchmarks(argc, argv, app, ratios);
}
