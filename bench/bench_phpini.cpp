// How long the php.ini model takes for a whole detection: thirteen PHP versions, each with a
// php.ini of about 2,000 lines, split, scanned for extension lines and parsed into sections.

#include "BenchMain.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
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
    state.counters["lines_per_file"] = linesPerFile;
    // Seconds per file (Google Benchmark prints it scaled, e.g. "us").
    state.counters["time_per_file"] = benchmark::Counter(
        static_cast<double>(state.iterations() * versionsPerDetection),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectionWorthOfPhpIniFiles)->Unit(benchmark::kMillisecond);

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
    return runBenchmarks(argc, argv);
}
