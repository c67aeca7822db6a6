/*
 * Builds a Homebrew machine in memory from a testable file system, shell and command, and makes
 * its container the application's for as long as the machine lives. Setting up a PHP or Valet
 * means two things done in step: files are placed so that they are found, and answers are
 * registered under the very line or command that will be run. The larger methods do both through
 * the small ones, and must be called before the code under test asks.
 */
#include "FakePhpMachine.h"

#include "core/files/Paths.h"
#include "core/process/ShellQuote.h"
#include "core/settings/Stats.h"
#include "php/installations/PhpEnvironments.h"
#include "valet/Valet.h"

namespace kwtest {

// Only describes an installation; it reaches the machine through addPhp. Version "8.4" with patch
// 3 gives "8.4.3" as the output of php-config and inside that of php -v, while the ini paths and
// the opcache line use the short "8.4".
FakePhp FakePhp::healthy(const QString& version, int patch)
{
    const QString full = version + QStringLiteral(".%1").arg(patch);
    FakePhp php;
    php.version = version;
    php.phpConfigOutput = full;
    php.healthOutput = QStringLiteral("PHP %1 (cli) (built: Jan 10 2025 10:00:00) (NTS)\n"
                                      "Copyright (c) The PHP Group\nZend Engine v4.3.0")
                           .arg(full);
    const QString etc = QStringLiteral("/opt/homebrew/etc/php/") + version;
    php.iniFiles = {{etc + QStringLiteral("/php.ini"), QStringLiteral("[PHP]\nmemory_limit = 128M\n")},
                    {etc + QStringLiteral("/conf.d/ext-opcache.ini"),
                     QStringLiteral("[opcache]\nzend_extension=\"/opt/homebrew/opt/php@%1/lib/php/opcache.so\"\n")
                         .arg(version)}};
    return php;
}

FakePhpMachine::FakePhpMachine(const QString& prefix) : prefix(prefix)
{
    fs = std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/Users/jane"));
    fs->createIntermediateDirectories(opt());
    fs->createIntermediateDirectories(bin());
    // The shell is given the same file system as the container, so both work on one machine; fs
    // therefore has to be made first.
    shell = std::make_shared<TestableShell>(QHash<QString, BatchFakeShellOutput>{}, false, TestableShell::defaultPath,
                                            fs);
    command = std::make_shared<TestableCommand>();

    container = std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh"));
    // The prefix is settled before Paths is built below. /opt/homebrew is Homebrew's usual place
    // on arm64, so it needs no override.
    if (prefix != QStringLiteral("/opt/homebrew"))
        container->homebrewPrefixOverride = prefix;
    container->filesystem = fs;
    container->paths = std::make_shared<Paths>(container.get());
    container->shell = shell;
    container->command = command;
    // Valet and the PHP environments are built from the container, so they come after its file
    // system, paths, shell and command have been replaced.
    container->valet = std::make_shared<Valet>(container.get());
    container->phpEnvs = std::make_shared<PhpEnvironments>(container.get());
    m_scope = new App::ScopedContainer(container);
    Stats::resetInMemoryStoreForTesting();
}

FakePhpMachine::~FakePhpMachine()
{
    // Deleted before the members are destroyed, so the container is still there when it stops
    // being the application's.
    delete m_scope;
}

void FakePhpMachine::addFile(const QString& path, const QString& content)
{
    fs->write(path, content, true);
}

void FakePhpMachine::addExecutable(const QString& path, const QString& content)
{
    fs->write(path, content, true);
    fs->makeExecutable(path);
}

void FakePhpMachine::answerShell(const QString& line, const QString& out, const QString& err)
{
    shell->setExpectation(line, BatchFakeShellOutput::instant(out, err));
}

// The key is made by commandLine from the path and the arguments, so the arguments must be the
// ones the program passes, in the same order.
void FakePhpMachine::answerCommand(const QString& path, const QStringList& arguments, const QString& output)
{
    command->setOutput(TestableCommand::commandLine(path, arguments), output);
}

// The pattern keeps a slash, a run without spaces and ".ini", so of a line "Loaded Configuration
// File: /opt/homebrew/etc/php/8.4/php.ini" only the path remains.
QString FakePhpMachine::iniListingLine(const QString& php)
{
    return shellQuote(php) + QStringLiteral(" --ini | grep -E -o '(/[^ ]+\\.ini)'");
}

void FakePhpMachine::addPhp(const FakePhp& php)
{
    const QString folder = opt() + QStringLiteral("/php@") + php.version + QStringLiteral("/bin");
    fs->createIntermediateDirectories(folder);
    // An absent output leaves out the executable as well as its answer, which is how an
    // installation with a missing binary is described.
    if (php.phpConfigOutput) {
        addExecutable(folder + QStringLiteral("/php-config"));
        answerCommand(folder + QStringLiteral("/php-config"), {QStringLiteral("--version")}, *php.phpConfigOutput);
    }
    if (php.healthOutput) {
        addExecutable(folder + QStringLiteral("/php"));
        answerCommand(folder + QStringLiteral("/php"), {QStringLiteral("-v")}, *php.healthOutput);
    }
    QStringList listing;
    for (const auto& [path, contents] : php.iniFiles) {
        addFile(path, contents);
        listing.append(path);
    }
    // Each path ends its own line; with no ini files the answer is empty and not a lone newline.
    answerShell(iniListingLine(folder + QStringLiteral("/php")), listing.isEmpty() ? QString() : listing.join('\n') + '\n');
}

// Fills the folder of the unversioned formula. Only the version question gets an answer here; php
// itself is placed without one.
void FakePhpMachine::addPlainPhp(const QString& phpConfigOutput)
{
    const QString folder = opt() + QStringLiteral("/php/bin");
    addExecutable(folder + QStringLiteral("/php"));
    addExecutable(folder + QStringLiteral("/php-config"));
    answerCommand(folder + QStringLiteral("/php-config"), {QStringLiteral("--version")}, phpConfigOutput);
}

void FakePhpMachine::linkPhp(const QString& phpConfigOutput, const QStringList& limits,
                             const QList<QPair<QString, QString>>& iniFiles)
{
    const QString php = bin() + QStringLiteral("/php");
    const QString phpConfig = bin() + QStringLiteral("/php-config");
    addExecutable(php);
    addExecutable(phpConfig);
    answerCommand(phpConfig, {QStringLiteral("--version")}, phpConfigOutput);
    // This order gives the limits their meaning: memory, upload, post. A list that is too short is
    // allowed, as value(i) yields an empty text for what is missing.
    const QStringList keys = {QStringLiteral("memory_limit"), QStringLiteral("upload_max_filesize"),
                              QStringLiteral("post_max_size")};
    for (int i = 0; i < keys.size(); ++i)
        answerCommand(php, {QStringLiteral("-r"), QStringLiteral("echo ini_get($argv[1]);"), QStringLiteral("--"), keys[i]},
                      limits.value(i));
    QStringList listing;
    for (const auto& [path, contents] : iniFiles) {
        addFile(path, contents);
        listing.append(path);
    }
    answerShell(iniListingLine(php), listing.join('\n') + '\n');
}

void FakePhpMachine::installValet(const QString& version)
{
    addExecutable(bin() + QStringLiteral("/valet"));
    // The path is spelled out in full, so it must stay in line with the home folder given to the
    // file system in the constructor.
    fs->createIntermediateDirectories(QStringLiteral("/Users/jane/.config/valet"));
    answerShell(QStringLiteral("valet --version"), QStringLiteral("Laravel Valet ") + version + '\n');
}

} // namespace kwtest
