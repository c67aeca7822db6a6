/*
 * Finds outside applications by name and opens folders with them, by two routes: a test shell
 * receives `open` command lines, while otherwise the platform's look-up and launch go through
 * runBlocking. The constructor cleans the name and then looks for a bundle; that path is the
 * fallback for both the installed check and the launch. Detection turns the built-in list and the
 * user's own names into candidates and puts both through the same one-by-one check.
 */
#include "ui/Application.h"

#include "core/Container.h"
#include "core/DebugText.h"
#include "core/Log.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Tilde.h"
#include "core/process/Detached.h"
#include "core/process/RunBlocking.h"
#include "core/process/ShellProtocol.h"
#include "core/process/ShellQuote.h"
#include "core/settings/Preferences.h"
#include "core/testing/TestableShell.h"
#include "platform/Opener.h"

#include <QPointer>

namespace {
// Picks the route for isInstalled and open. The cast gives null for another kind of shell and for
// an empty shell pointer, so those take the platform route.
bool isTestableShell(Container* container)
{
    return container && dynamic_cast<TestableShell*>(container->shell.get());
}
} // namespace

Application::Application(Container* container, const QString& name, AppType type, QObject* parent)
    : QObject(parent), container(container), name(cleanName(name)), type(type)
{
    // Runs once container and the cleaned name are set, since detectPath reads both. The result is
    // a snapshot that isInstalled and open reuse.
    path = detectPath();
}

QString Application::cleanName(const QString& name)
{
    // Characters are dropped, not escaped: `My$App;` becomes `MyApp`. Spaces and single quotes
    // stay, so the command lines below still have to quote the name.
    static const QString filtered = QStringLiteral("\"\\`$;|&!#");
    QString kept;
    for (const QChar c : name)
        if (!filtered.contains(c))
            kept += c;
    return kept;
}

std::optional<QString> Application::detectPath() const
{
    if (!container || !container->filesystem)
        return std::nullopt;
    // The system-wide folder is tried first and wins when the bundle is in both places.
    const QString system = QStringLiteral("/Applications/") + name + QStringLiteral(".app");
    if (container->filesystem->directoryExists(system))
        return system;
    const QString own = replacingTilde(QStringLiteral("~/Applications/") + name + QStringLiteral(".app"));
    if (container->filesystem->directoryExists(own))
        return own;
    return std::nullopt;
}

QCoro::Task<bool> Application::isInstalled()
{
    // The look-up lambda works on its own copy of the name, so it does not reach into this object.
    const QString appName = name;
    bool installed = false;
    try {
        if (isTestableShell(container)) {
            // A described machine answers the open tool's look-up, with the name as one word.
            const ShellRun run = co_await container->shell->attach(
                QStringLiteral("/usr/bin/open -Ra ") + shellQuote(appName), {}, 2s);
            // Only the error output decides here: any text in it means not installed.
            installed = run.output.err.isEmpty();
        } else {
            auto lookUp = [appName] { return platform::findApplication(appName).has_value(); };
            const bool found = co_await runBlocking(std::move(lookUp));
            // A bundle seen at construction also counts, so an application the platform look-up
            // misses is still reported.
            installed = found || path.has_value();
        }
    } catch (const std::exception& error) {
        Log::warn(QStringLiteral("Could not determine whether `%1` is installed: %2")
                      .arg(appName, QString::fromUtf8(error.what())));
        co_return false;
    }
    co_return installed;
}

QCoro::Task<QString> Application::open(QString argument)
{
    if (isTestableShell(container)) {
        // Name and argument are quoted separately, so each stays one word even with a space in it,
        // as in Sublime Text.
        const ShellOutput output = co_await container->shell->pipe(QStringLiteral("/usr/bin/open -a ") + shellQuote(name) +
                                                                   QLatin1Char(' ') + shellQuote(argument));
        co_return output.out;
    }
    // The folder goes to the application as one argument; no shell is involved.
    const QString appName = name;
    const std::optional<QString> bundle = path;
    auto start = [appName, bundle, argument] {
        const std::optional<QString> found = platform::findApplication(appName);
        // The target is, in this order, what the platform finds now, the bundle found at
        // construction, or the bare name.
        const QString target = found ? *found : bundle.value_or(appName);
        return platform::openWithApplication(target, {argument});
    };
    if (!co_await runBlocking(std::move(start)))
        Log::warn(QStringLiteral("Could not open %1 with `%2`").arg(debugText(argument), appName));
    // This route has no output to hand back, so the result is empty whether or not the launch
    // worked; a failure shows only in the log.
    co_return QString();
}

void Application::openWithArg(const QString& argument)
{
    // open takes its argument by value, so the coroutine keeps its own copy after this function
    // has returned.
    detach(open(argument), "Opening with an application");
}

const QList<std::pair<QString, Application::AppType>>& Application::builtIn()
{
    static const QList<std::pair<QString, AppType>> list{
        {QStringLiteral("PhpStorm"), AppType::ide},          {QStringLiteral("WebStorm"), AppType::ide},
        {QStringLiteral("Visual Studio Code"), AppType::editor}, {QStringLiteral("VSCodium"), AppType::editor},
        {QStringLiteral("Sublime Text"), AppType::editor},   {QStringLiteral("Zed"), AppType::editor},
        {QStringLiteral("Sublime Merge"), AppType::git_gui}, {QStringLiteral("Tower"), AppType::git_gui},
        {QStringLiteral("SourceTree"), AppType::git_gui},    {QStringLiteral("iTerm"), AppType::terminal},
        {QStringLiteral("Ghostty"), AppType::terminal},      {QStringLiteral("Ray"), AppType::devtool},
    };
    return list;
}

namespace {
// The list is taken by value: the coroutine then holds the shared pointers itself, which keeps
// each candidate alive while its check is suspended.
QCoro::Task<QList<std::shared_ptr<Application>>> installedOf(QList<std::shared_ptr<Application>> candidates)
{
    QList<std::shared_ptr<Application>> installed;
    // One after the other: each look-up may take its whole time-out.
    for (const auto& candidate : candidates)
        if (co_await candidate->isInstalled())
            installed << candidate;
    co_return installed;
}
} // namespace

QCoro::Task<QList<std::shared_ptr<Application>>> Application::detectPresetApplications(Container* container)
{
    QList<std::shared_ptr<Application>> candidates;
    for (const auto& [name, type] : builtIn())
        candidates << std::make_shared<Application>(container, name, type);
    co_return co_await installedOf(candidates);
}

QCoro::Task<QList<std::shared_ptr<Application>>> Application::detectApplications(Container* container)
{
    Log::info(QStringLiteral("Detecting applications..."));
    QList<std::shared_ptr<Application>> detected = co_await detectPresetApplications(container);
    QStringList userNames;
    // A missing container, missing preferences or an unset list all give no user names, and just
    // the built-in ones remain.
    if (container && container->preferences)
        userNames = container->preferences->customPreferences().scanApps.value_or(QStringList());
    QList<std::shared_ptr<Application>> user;
    // User names are not compared with the built-in ones, so an installed application named in
    // both is listed twice.
    for (const QString& name : std::as_const(userNames))
        user << std::make_shared<Application>(container, name, AppType::user_supplied);
    detected << co_await installedOf(user);
    QStringList names;
    for (const auto& app : std::as_const(detected))
        names << app->name;
    Log::info(QStringLiteral("Detected applications: ") + quotedList(names));
    co_return detected;
}
