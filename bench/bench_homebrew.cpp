// Decoding Homebrew's JSON (the services of `brew services info --json --all` for 40 services,
// `brew info --json` for the 13 PHP formulae), reading an extension tap of 500 formula files, and
// how much of one services reload runs on the main thread while the queries are out.
//
// Main-thread time is the main thread's CPU time inside event dispatch plus the synchronous start
// of the call; "longest_slice_ms" is the longest single stretch it was busy, in wall time, with
// its CPU time beside it ("longest_slice_cpu_ms").

#include "BenchMain.h"
#include "TimedApplication.h"
#include "app/App.h"
#include "core/testing/BatchFakeShellOutput.h"
#include "core/Container.h"
#include "core/files/Paths.h"
#include "core/settings/Preferences.h"
#include "core/process/ShellQuote.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsInMemory.h"
#include "homebrew/AutoDetectableServices.h"
#include "homebrew/BrewPhpExtension.h"
#include "php/formula/HomebrewPackage.h"
#include "homebrew/HomebrewService.h"
#include "homebrew/ServicesRegistry.h"
#include "homebrew/ValetServicesManager.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/Valet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

namespace {

// Null at start; main passes it to runTimedBenchmarks, and BM_ServicesReload dereferences it, so
// it has to point at the application before that benchmark runs.
TimedApplication* app = nullptr;

// The names follow the same scheme as the installed list in BM_ServicesReload: indexes 0 to 2 are
// the core names, index 3 gives "service3". Change both together, or the rows no longer match the
// services asked for.
QByteArray servicesDocument(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        const QString name = i < 3 ? QStringList{"php", "nginx", "dnsmasq"}[i] : QStringLiteral("service%1").arg(i);
        // The two moduli vary the rows independently: with 40 services, 14 are not running (0, 3,
        // ... 39) and 6 have the status "error" (0, 7, ... 35). The default QJsonValue() writes an
        // explicit null, so the decoder meets present but null keys rather than absent ones.
        array.append(QJsonObject{{"name", name},
                                 {"service_name", "homebrew.mxcl." + name},
                                 {"running", i % 3 != 0},
                                 {"loaded", true},
                                 {"schedulable", false},
                                 {"pid", 1000 + i},
                                 {"exit_code", 0},
                                 {"user", "root"},
                                 {"status", i % 7 == 0 ? "error" : "started"},
                                 {"file", "/Library/LaunchDaemons/homebrew.mxcl." + name + ".plist"},
                                 {"command", "/opt/homebrew/opt/" + name + "/bin/" + name},
                                 {"working_dir", "/opt/homebrew/var"},
                                 {"root_dir", QJsonValue()},
                                 {"log_path", "/opt/homebrew/var/log/" + name + ".log"},
                                 {"error_log_path", "/opt/homebrew/var/log/" + name + ".err.log"},
                                 {"interval", QJsonValue()},
                                 {"cron", QJsonValue()}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray packagesDocument()
{
    QJsonArray array;
    for (const char* v : {"8.6", "8.5", "8.4", "8.3", "8.2", "8.1", "8.0", "7.4", "7.3", "7.2", "7.1", "7.0", "5.6"}) {
        const QString version = QLatin1String(v);
        // A fresh list for each version; with 22 names and 13 versions the decoder sees 286
        // dependency strings.
        QJsonArray deps;
        for (const char* d : {"apr", "apr-util", "argon2", "aspell", "autoconf", "curl", "freetds", "gd", "gettext",
                              "gmp", "icu4c", "krb5", "libpq", "libsodium", "libzip", "oniguruma", "openldap",
                              "openssl@3", "pcre2", "sqlite", "tidy-html5", "unixodbc"})
            deps.append(QLatin1String(d));
        array.append(QJsonObject{
            {"name", "php@" + version},
            {"full_name", "mirelkin/php/php@" + version},
            {"tap", "mirelkin/php"},
            {"aliases", QJsonArray{"php@" + version}},
            {"desc", "General-purpose scripting language"},
            {"homepage", "https://www.php.net/"},
            {"versions", QJsonObject{{"stable", version + ".12"}, {"head", "HEAD"}, {"bottle", true}}},
            {"dependencies", deps},
            {"installed", QJsonArray{QJsonObject{{"version", version + ".12"}, {"used_options", QJsonArray()},
                                                 {"installed_as_dependency", false}, {"poured_from_bottle", true}}}},
            {"linked_keg", version + ".12"},
            {"caveats", "To enable PHP in Apache add the following to httpd.conf and restart Apache: ..."}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void BM_DecodeServices40(benchmark::State& state)
{
    // Built before the loop, so the timing covers decoding alone.
    const QByteArray document = servicesDocument(40);
    for (auto _ : state)
        benchmark::DoNotOptimize(HomebrewService::listFromJson(document));
    // Set once after the loop: the size of one document, not a sum over the iterations.
    state.counters["bytes"] = static_cast<double>(document.size());
}
BENCHMARK(BM_DecodeServices40)->Unit(benchmark::kMicrosecond);

void BM_DecodePackages13(benchmark::State& state)
{
    const QByteArray document = packagesDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(HomebrewPackage::listFromJson(document));
    state.counters["bytes"] = static_cast<double>(document.size());
}
BENCHMARK(BM_DecodePackages13)->Unit(benchmark::kMicrosecond);

// The fake environment for one benchmark. Members are destroyed in reverse order, so the scoped
// container goes while the container it was given still exists, and the in-memory defaults go
// last.
struct Machine
{
    Machine()
    {
        fs = std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/Users/jane"));
        // Shares fs with the container, so the shell and the code under test work on one set of
        // fake files. It starts with no expected lines; BM_ServicesReload adds its own.
        shell = std::make_shared<TestableShell>(QHash<QString, BatchFakeShellOutput>{}, true, TestableShell::defaultPath, fs);
        container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
        container->filesystem = fs;
        scoped = std::make_unique<App::ScopedContainer>(container);
        // The objects below receive a raw pointer, which takes no share in ownership: the
        // container owns them, and the member below keeps the container alive.
        container->paths = std::make_shared<Paths>(container.get());
        container->shell = shell;
        container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
        container->preferences = std::make_shared<Preferences>(container.get());
        container->valet = std::make_shared<Valet>(container.get());
        container->valet->setInstalled(true);
    }
    // A member initializer runs before the constructor's body, so these defaults are already in
    // place when Preferences is created.
    UserDefaults::Scoped defaults{std::make_shared<UserDefaultsInMemory>()};
    std::shared_ptr<TestableFileSystem> fs;
    std::shared_ptr<TestableShell> shell;
    std::shared_ptr<Container> container;
    std::unique_ptr<App::ScopedContainer> scoped;
};

void BM_ExtensionTapScan500(benchmark::State& state)
{
    Machine machine;
    const QString folder = machine.container->paths->tapPath() + "/mirelkin/homebrew-extensions/Formula/";
    const QStringList versions{"8.5", "8.4", "8.3", "8.2", "8.1", "8.0", "7.4", "7.3", "7.2", "7.1"};
    for (int i = 0; i < 500; ++i) {
        const QString version = versions[i % versions.size()];
        const QString name = QStringLiteral("ext%1").arg(i / versions.size());
        QString body = QStringLiteral("class Ext%1 < AbstractPhpExtension\n  desc \"An extension\"\n").arg(i);
        body += QStringLiteral("  depends_on \"mirelkin/extensions/igbinary@%1\"\n  depends_on \"pkgconf\" => :build\n").arg(version);
        for (int line = 0; line < 40; ++line)
            body += QStringLiteral("  # line %1 of the formula's build steps\n").arg(line);
        machine.fs->write(folder + name + "@" + version + ".rb", body + "end\n", true);
        // Gives 56 of the 500 formulae a receipt under the opt path, spread over all ten versions
        // because 9 and 10 share no factor.
        if (i % 9 == 0)
            machine.fs->write(machine.container->paths->optPath() + "/" + name + "@" + version + "/INSTALL_RECEIPT.json",
                              "{}", true);
    }
    int count = 0;
    for (auto _ : state) {
        const auto tap = BrewTapFormulae::read(machine.container.get(), "mirelkin/homebrew-extensions");
        // Reset in each pass, so the counter reports the formulae of one read instead of a running
        // total.
        count = 0;
        for (const auto& list : tap)
            count += static_cast<int>(list.size());
        benchmark::DoNotOptimize(count);
    }
    state.counters["formulae"] = count;
}
BENCHMARK(BM_ExtensionTapScan500)->Unit(benchmark::kMillisecond);

// Takes pointers to the caller's locals, which must outlive the coroutine. The flag matters when
// the reload finishes without suspending: quit() then reaches a loop that is not running and has
// no effect, and a later exec() would wait for good.
QCoro::Task<> reloadOnce(ServicesManager* manager, bool* done, QEventLoop* loop)
{
    co_await manager->reloadServicesStatus();
    *done = true;
    loop->quit();
}

// A reload of the 3 core services and 37 user services, each Homebrew answer taking the given
// milliseconds, as the real queries do.
void BM_ServicesReload(benchmark::State& state)
{
    Machine machine;
    // Converted before dividing, as integer division would turn 50 ms into 0 instead of 0.05 s.
    const double seconds = static_cast<double>(state.range(0)) / 1000.0;
    const QString brew = shellQuote(machine.container->paths->brew());
    QStringList installed{"php", "nginx", "dnsmasq"};
    for (int i = 3; i < 40; ++i)
        installed << QStringLiteral("service%1").arg(i);
    CustomPrefs prefs = CustomPrefs::empty();
    prefs.services = installed.mid(3);
    machine.container->preferences->setCustomPreferences(prefs);

    // Registers one delayed answer under the exact text of a command line, so quoting, spacing and
    // argument order must equal what the manager sends.
    const auto answer = [&](const QString& line, const QString& out) {
        BatchFakeShellOutput batch;
        batch.items.append(FakeShellOutput::delayed(Seconds(seconds), out));
        machine.shell->setExpectation(line, batch);
    };
    answer(brew + " list --formula", installed.join('\n') + '\n');
    QStringList core = installed.mid(0, 3);
    // Sorting is by text, so core becomes dnsmasq, nginx, php, and among the users service10 comes
    // before service3.
    core.sort();
    QStringList users = installed.mid(3);
    users.sort();
    answer(brew + " list --formula --full-name " + shellQuoteAll(core), core.join('\n') + '\n');
    answer(brew + " list --formula --full-name " + shellQuoteAll(users), users.join('\n') + '\n');
    // Both info queries get the full 40 rows, so each answer also holds services that only the
    // other query named.
    const QString all = QString::fromUtf8(servicesDocument(40));
    answer("sudo -n " + brew + " services info " + shellQuoteAll(core) + " --json", all);
    answer(brew + " services info " + shellQuoteAll(users) + " --json", all);

    // Created once, so later iterations reload a manager that already holds the previous result.
    ValetServicesManager manager(machine.container.get(), std::make_shared<ServicesRegistry>(machine.container.get()));
    qint64 mainNs = 0, wallNs = 0;
    LongestSlice longest;
    for (auto _ : state) {
        app->reset();
        QEventLoop loop;
        bool done = false;
        QElapsedTimer wall;
        wall.start();
        // Started right before the call, to catch the part of the coroutine that runs before its
        // first suspension.
        const SliceTimer call;
        auto task = reloadOnce(&manager, &done, &loop);
        const Slice start = call.elapsed();
        if (!done)
            loop.exec();
        wallNs += wall.nsecsElapsed();
        mainNs += start.cpuNs + app->busyNs;
        // The start and the longest dispatched event are separate stretches, so each competes for
        // the maximum on its own.
        longest.add(start);
        longest.add(app->longest.slice);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(manager.services().size());
    state.counters["wall_ms"] = static_cast<double>(wallNs) / n / 1e6;
    state.counters["main_thread_ms"] = static_cast<double>(mainNs) / n / 1e6;
    // A ratio of two totals, so the iteration count cancels out.
    state.counters["main_share_pct"] = 100.0 * static_cast<double>(mainNs) / static_cast<double>(wallNs);
    longest.report(state);
}
// Waiting for delayed answers uses almost no CPU time, so iterations are chosen by real time.
// Argument 0 shows the cost without added delay.
BENCHMARK(BM_ServicesReload)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runTimedBenchmarks(argc, argv, app);
}
