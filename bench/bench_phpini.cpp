// How long the php.ini model takes for a whole detection: thirteen PHP versions, each with a
// php.ini of about 2,000 lines, split, scanned for extension lines and parsed into sections.
// The floor is PHP's own parse_ini_string on the same text, timed inside php in the same run
// (when php is installed); goal: the model within 1.5x of it (ratio of the rates >= 0.67).

#include "BenchMain.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>

namespace {

constexpr int versionsPerDetection = 13;
constexpr int linesPerFile = 2000;

// Debian's development php.ini when it is there (it is the size of Homebrew's), padded with
// extension and conf.d-style lines; a synthetic file of the same shape otherwise.
QString sampleIni()
{
    QStringList lines;
    QFile shipped(QStringLiteral("/usr/lib/php/8.2/php.ini-development"));
    if (shipped.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(shipped.readAll()).split(QLatin1Char('\n'));
    int n = 0;
    while (lines.size() < linesPerFile) {
        switch (n % 4) {
        case 0: lines << QStringLiteral("; A comment line that explains the setting below it, as php.ini does"); break;
        case 1: lines << QStringLiteral("setting_%1 = %1M ; with a trailing comment").arg(n); break;
        case 2: lines << QStringLiteral(";extension=\"/opt/homebrew/lib/php/pecl/20230831/ext%1.so\"").arg(n); break;
        default: lines << QStringLiteral("[Section%1]").arg(n); break;
        }
        ++n;
    }
    lines = lines.mid(0, linesPerFile);
    return lines.join(QLatin1Char('\n'));
}

void BM_DetectionWorthOfPhpIniFiles(benchmark::State& state)
{
    const QString text = sampleIni();
    qint64 extensions = 0;
    for (auto _ : state) {
        for (int v = 0; v < versionsPerDetection; ++v) {
            PhpConfigurationFile file(nullptr, PhpConfigurationFile::Snapshot{
                                                   QStringLiteral("/opt/homebrew/etc/php/8.%1/php.ini").arg(v), text});
            benchmark::DoNotOptimize(file.get(QStringLiteral("memory_limit")));
            extensions += file.extensions.size();
        }
    }
    benchmark::DoNotOptimize(extensions);
    state.SetItemsProcessed(state.iterations() * versionsPerDetection);
    state.counters["lines_per_file"] = linesPerFile;
    // Seconds per file (Google Benchmark prints it scaled, e.g. "us").
    state.counters["time_per_file"] = benchmark::Counter(
        static_cast<double>(state.iterations() * versionsPerDetection),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectionWorthOfPhpIniFiles)->Unit(benchmark::kMillisecond);

// PHP parses the same text `parses` times in one process and reports the processor time it took
// (as the model's runs count theirs: a loaded machine slows both alike); the process's start is
// not part of the time.
void BM_PhpParseIniStringFloor(benchmark::State& state)
{
    const QString php = QStandardPaths::findExecutable(QStringLiteral("php"));
    if (php.isEmpty()) {
        state.SkipWithError("php is not installed");
        return;
    }
    QTemporaryFile file;
    if (!file.open()) {
        state.SkipWithError("no temporary file");
        return;
    }
    file.write(sampleIni().toUtf8());
    file.flush();
    static const QString code = QStringLiteral(
        "$t = file_get_contents($argv[1]); $n = (int)$argv[2];"
        "if (parse_ini_string($t, false, INI_SCANNER_NORMAL) === false) { echo 'unreadable'; exit(1); }"
        "for ($i = 0; $i < 50; ++$i) parse_ini_string($t, false, INI_SCANNER_NORMAL);"
        "$cpu = function () { $u = getrusage();"
        "  return ($u['ru_utime.tv_sec'] + $u['ru_stime.tv_sec']) * 1e9 + ($u['ru_utime.tv_usec'] + $u['ru_stime.tv_usec']) * 1e3; };"
        "$s = $cpu(); for ($i = 0; $i < $n; ++$i) $r = parse_ini_string($t, false, INI_SCANNER_NORMAL);"
        "echo $cpu() - $s;");
    constexpr int parses = 400;
    qint64 files = 0;
    for (auto _ : state) {
        QProcess process;
        process.start(php, {QStringLiteral("-n"), QStringLiteral("-r"), code, file.fileName(), QString::number(parses)});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("php did not parse the text");
            return;
        }
        bool ok = false;
        const double ns = QString::fromLatin1(process.readAllStandardOutput()).trimmed().toDouble(&ok);
        if (!ok || ns <= 0) {
            state.SkipWithError("php gave no time");
            return;
        }
        state.SetIterationTime(ns / 1e9);
        files += parses;
    }
    state.SetItemsProcessed(files);
    state.counters["time_per_file"] =
        benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PhpParseIniStringFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ExtensionLineScanOnly(benchmark::State& state)
{
    const QStringList lines = sampleIni().split(QLatin1Char('\n'));
    for (auto _ : state) {
        int found = 0;
        for (const QString& line : lines)
            found += PhpExtension::isExtensionLine(line) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["time_per_line"] = benchmark::Counter(static_cast<double>(state.iterations() * lines.size()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExtensionLineScanOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Files per second against PHP's: at or above 0.67, the model takes at most 1.5x PHP's time.
    return runBenchmarks(argc, argv, {{"BM_DetectionWorthOfPhpIniFiles", "BM_PhpParseIniStringFloor/iterations:5/manual_time", 1.0 / 1.5}});
}
