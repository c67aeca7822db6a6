#pragma once

#include "app/App.h"
#include "core/Container.h"
#include "core/testing/TestableCommand.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"

#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

namespace kwtest {

// One PHP version Homebrew installed, as its tools answer.
struct FakePhp
{
    QString version; // major.minor, the "php@" entry of the opt folder
    // What php-config --version prints; absent: no php-config.
    std::optional<QString> phpConfigOutput;
    // What php -v prints; absent: no php executable.
    std::optional<QString> healthOutput;
    // The files the --ini listing names, with their contents.
    QList<QPair<QString, QString>> iniFiles;

    // A healthy installation of the given major.minor with the given patch.
    static FakePhp healthy(const QString& version, int patch = 0);
};

// A Homebrew machine of the in-memory doubles: files, shell answers and command answers, all
// from tables. The container is not bound; it holds the doubles, Paths, Valet and PhpEnvironments,
// and is the application's container while the machine lives.
class FakePhpMachine
{
public:
    explicit FakePhpMachine(const QString& prefix = QStringLiteral("/opt/homebrew"));
    ~FakePhpMachine();

    QString prefix;
    QString opt() const { return prefix + QStringLiteral("/opt"); }
    QString bin() const { return prefix + QStringLiteral("/bin"); }

    std::shared_ptr<TestableFileSystem> fs;
    std::shared_ptr<TestableShell> shell;
    std::shared_ptr<TestableCommand> command;
    std::shared_ptr<Container> container;

    void addFile(const QString& path, const QString& content = QString());
    void addExecutable(const QString& path, const QString& content = QStringLiteral("#!/bin/sh"));
    void answerShell(const QString& line, const QString& out, const QString& err = QString());
    void answerCommand(const QString& path, const QStringList& arguments, const QString& output);

    // The opt entry php@<version> with its tools, answers and ini files.
    void addPhp(const FakePhp& php);
    // The plain php opt entry, standing for the given installation's binaries.
    void addPlainPhp(const QString& phpConfigOutput);
    // Links a version into the bin folder: php-config, php, the three limits and the ini listing.
    void linkPhp(const QString& phpConfigOutput, const QStringList& limits,
                 const QList<QPair<QString, QString>>& iniFiles);
    // Valet's command in the bin folder and its configuration folder; "valet --version" answers.
    void installValet(const QString& version);

    // The line that lists the ini files a php executable loads.
    static QString iniListingLine(const QString& php);

private:
    App::ScopedContainer* m_scope = nullptr;
};

} // namespace kwtest

#include "core/Log.h"

namespace kwtest {

// Captures the log at the info level for a scope (the default level would drop info lines).
class InfoLog
{
public:
    InfoLog() : m_previous(Log::shared().verbosity()) { Log::shared().setVerbosity(Log::Verbosity::info); }
    ~InfoLog() { Log::shared().setVerbosity(m_previous); }
    InfoLog(const InfoLog&) = delete;
    InfoLog& operator=(const InfoLog&) = delete;

    bool contains(const QString& text) const { return capture.contains(text); }
    QStringList lines() const { return capture.lines(); }
    // The lines that contain the text.
    QStringList matching(const QString& text) const { return capture.lines().filter(text); }

    Log::Capture capture;

private:
    Log::Verbosity m_previous;
};

} // namespace kwtest

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
