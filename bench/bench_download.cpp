// Downloading and verifying a 200 MB release archive from a local https server (Python's file
// server over TLS), against curl fetching the same file from the same server in the same run (to
// a file, the floor, and to /dev/null) and against copying it with cp; with the process's peak
// resident memory, which must stay flat whatever the archive's size.
#include "BenchMain.h"
#include "KwAppUpdater/FileDownloader.h"
#include "KwAppUpdater/TestTrust.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

namespace {

// The LL suffix keeps the product in 64 bits: 200 * 1,048,576 = 209,715,200 bytes. The archive's
// making, the check of the finished download and the reported rates take their size from here,
// while the 200MB in the benchmark names is separate text.
constexpr qint64 kArchiveBytes = 200LL * 1024 * 1024;

struct Server
{
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
    bool ready = false;

    // Returning early leaves ready false, which the download and curl benchmarks check before they
    // start.
    Server()
    {
        auto run = [this](const QStringList& arguments) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(arguments.first(), arguments.mid(1));
            p.waitForFinished(120000);
            return p.exitCode() == 0;
        };
        if (!run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1",
                  "-addext", "subjectAltName=IP:127.0.0.1"}) ||
            !run({"dd", "if=/dev/zero", "of=release.zip", "bs=1M",
                  QString::number(kArchiveBytes >> 20).prepend("count="), "status=none"}))
            return;
        // Listening on port 0 lets the system pick a free port. The probe has to close before
        // Python starts, or Python could not bind the same port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        process.setWorkingDirectory(dir.path());
        // Python's file server over TLS: it sends the length and closes, as a release host does.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start("python3",
                      {"-c",
                       "import http.server, ssl, sys\n"
                       "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
                       "    def log_message(self, *args): pass\n"
                       "server = http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Quiet)\n"
                       "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                       "context.load_cert_chain('cert.pem', 'key.pem')\n"
                       "server.socket = context.wrap_socket(server.socket, server_side=True)\n"
                       "server.serve_forever()\n",
                       QString::number(port)});
        // Python needs a moment before it listens. Each of the 100 tries waits at most 100 ms and
        // then pauses 50 ms, so this gives up after about 15 seconds.
        for (int i = 0; i < 100 && !ready; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            ready = socket.waitForConnected(100);
            if (!ready)
                QThread::msleep(50);
        }
        // The certificate is self-signed, so the downloader has to be told of it before the first
        // download; curl gets the same file through --cacert.
        KwAppUpdater::trustCertificatesForTesting(dir.filePath("cert.pem"));
    }
    ~Server()
    {
        // serve_forever() does not return by itself. The process is gone before dir, the first
        // member and so the last destroyed, removes the folder it serves from.
        process.kill();
        process.waitForFinished();
    }
};

Server& server()
{
    // Made on the first call and kept for later ones, so the benchmarks share one archive and one
    // port.
    static Server instance;
    return instance;
}

double peakResidentMegabytes()
{
    // The figure is a high-water mark for the whole process so far and leaves out child processes
    // such as Python and curl. Linux counts it in kilobytes, so 51,200 becomes 50.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

template <typename T> T wait(QCoro::Task<T> task)
{
    std::optional<T> value;
    QEventLoop loop;
    // The lambda is a temporary that dies at the end of this statement while its coroutine may
    // still be suspended. It therefore captures nothing and takes everything as parameters, which
    // the coroutine frame keeps.
    auto waiter = [](QCoro::Task<T> t, std::optional<T>* out, QEventLoop* l) -> QCoro::Task<> {
        try {
            T value = co_await std::move(t);
            out->emplace(std::move(value));
        } catch (const KwAppUpdater::DownloadError& error) {
            std::fprintf(stderr, "download failed (%d, %d): %s\n", int(error.kind), error.status,
                         error.what());
        }
        l->quit();
    }(std::move(task), &value, &loop);
    // A task that finished without suspending has already set the value; its quit() came before
    // exec() and would not end a loop entered now.
    if (!value)
        loop.exec();
    return value.value_or(T{});
}

void BM_DownloadAndVerify200MB(benchmark::State& state)
{
    Server& s = server();
    if (!s.ready) {
        state.SkipWithError("the local https server did not start");
        return;
    }
    const QString destination = s.dir.filePath("downloaded.zip");
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/release.zip").arg(s.port));
    for (auto _ : state) {
        KwAppUpdater::FileDownloader downloader(nullptr);
        const auto result =
            wait(downloader.download(url, destination, std::chrono::seconds(30), std::chrono::seconds(900)));
        // After a DownloadError wait() returns a default result, so the byte count is what reveals
        // the failure here.
        if (result.bytes != kArchiveBytes) {
            state.SkipWithError("the download did not complete");
            return;
        }
        benchmark::DoNotOptimize(result.sha256);
    }
    state.SetBytesProcessed(state.iterations() * kArchiveBytes);
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_DownloadAndVerify200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// curl over the same https server: to a file beside the download (the same work without the
// hash), and to /dev/null (the transfer alone).
void curlFetch(benchmark::State& state, const QString& output)
{
    Server& s = server();
    if (!s.ready) {
        state.SkipWithError("the local https server did not start");
        return;
    }
    const QString url = QStringLiteral("https://127.0.0.1:%1/release.zip").arg(s.port);
    for (auto _ : state) {
        QProcess curl;
        // With --fail an HTTP error gives a non-zero exit code instead of a saved error page.
        // Starting the curl process is part of the measured time.
        curl.start("curl", {"--silent", "--fail", "--cacert", s.dir.filePath("cert.pem"), "--output", output, url});
        if (!curl.waitForFinished(-1) || curl.exitCode() != 0) {
            state.SkipWithError("curl is missing or its download failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kArchiveBytes);
}

void BM_CurlToFile200MB(benchmark::State& state)
{
    curlFetch(state, server().dir.filePath("curl.zip"));
}
BENCHMARK(BM_CurlToFile200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlToDevNull200MB(benchmark::State& state)
{
    curlFetch(state, QStringLiteral("/dev/null"));
}
BENCHMARK(BM_CurlToDevNull200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CopyWithCp200MB(benchmark::State& state)
{
    Server& s = server();
    for (auto _ : state) {
        QProcess cp;
        cp.start("cp", {s.dir.filePath("release.zip"), s.dir.filePath("copied.zip")});
        cp.waitForFinished(-1);
    }
    state.SetBytesProcessed(state.iterations() * kArchiveBytes);
}
BENCHMARK(BM_CopyWithCp200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The names must match the reported ones, where Iterations(3) and UseRealTime() add the
    // suffixes, so a changed registration needs a change here too. The goals compare rates: if
    // curl writes its file at 400 MB/s, 0.75 asks for at least 300 MB/s from the downloader.
    return runBenchmarks(argc, argv,
                         {{"BM_DownloadAndVerify200MB/iterations:3/real_time", "BM_CurlToFile200MB/iterations:3/real_time", 0.75},
                          {"BM_DownloadAndVerify200MB/iterations:3/real_time", "BM_CurlToDevNull200MB/iterations:3/real_time", 0.6}});
}
