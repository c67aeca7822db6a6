#pragma once

#include "core/testing/TestableConfiguration.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <memory>
#include <optional>

class Container;
class TestableFileSystem;

// Makes a container hold the doubles a test configuration describes. The program's entry calls
// loadForLaunch right after binding; tests call read and apply directly.
class TestableConfigurationLoader
{
public:
    static inline const QString environmentVariable = QStringLiteral("KARSTWELL_TEST_CONFIGURATION");
    static inline const QString argumentPrefix = QStringLiteral("--configuration:");
    // The home folder of the described machine; "~" in the document's file paths stands for it.
    static inline const QString homeDirectory = QStringLiteral("/Users/user");
    // The demonstration machine shipped with the program.
    static inline const QString demoMachine = QStringLiteral(":/demo-machine.json");

    // The document named for this launch: the text after the first "--configuration:" argument,
    // else the environment variable's value; absent when neither names one (an empty name
    // counts as none).
    static std::optional<QString> location(const QStringList& arguments,
                                           const QProcessEnvironment& environment);

    // How the shell answers are read: decoded with the rest, or only cut apart and decoded when
    // the shell asks (TestableConfiguration::fromJsonDocumentDeferringAnswers), which suits the
    // documents shipped with the program.
    enum class Answers
    {
        decoded,
        deferred,
    };

    // Reads and checks the document at a path (a leading "~/" is the real home folder; ":/" names
    // a compiled-in resource). Throws TestableConfigurationError, also when the file cannot be read
    // or is not a regular file (a FIFO, a device).
    static TestableConfiguration read(const QString& location, Answers answers = Answers::decoded);
    // The largest file read() accepts.
    static constexpr qint64 maximumSize = 64 * 1024 * 1024;

    // Starts read(location, answers) on a thread of its own, so that it overlaps the rest of the
    // start; the next read() of the same location and answers takes its result (or its error), any
    // other reads anew. A newer read-ahead replaces one not taken.
    static void readAhead(const QString& location, Answers answers = Answers::decoded);
    // Waits for a read-ahead not taken and drops it.
    static void dropReadAhead();
    // Waits for a read-ahead not taken to end, leaving it to be taken.
    static void waitForReadAhead();

    // Replaces the container's machine with the described one: system context, in-memory file
    // system (home folder above), Paths, scripted shell, command double, web double; then the
    // preference overrides (when the container has preferences), the statistics overrides (in
    // the in-memory store) and App.features. When the container records commands (it was bound
    // with trackCommands), the shell and command doubles record into its history too.
    // Statistics read the in-memory store only while the application's container holds the
    // in-memory file system, so apply to the application's container.
    static void apply(const TestableConfiguration& configuration, Container& container);
    // read(location, answers), then apply; a read-ahead that is taken has made the file system.
    static void load(const QString& location, Answers answers, Container& container);

    enum class Outcome
    {
        none,    // no test configuration named: the container is left alone
        applied, // the container holds the described machine
        failed,  // named but unreadable: reported in the log, nothing applied
    };
    static Outcome loadForLaunch(Container& container, const QStringList& arguments,
                                 const QProcessEnvironment& environment);

    // The described change of the PHP installation has happened: its command answers join the
    // container's command double (replacing answers for the same commands). Nothing happens
    // when the container's command runner is not the double.
    static void applyPhpInstallationChange(const TestableConfiguration::PhpInstallationChange& change,
                                           Container& container);

    TestableConfigurationLoader() = delete;

private:
    // apply, with the file system made already unless it is null.
    static void applyTo(const TestableConfiguration& configuration, std::shared_ptr<TestableFileSystem> filesystem,
                        Container& container);
};
