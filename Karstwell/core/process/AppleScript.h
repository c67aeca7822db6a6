#pragma once

#include <QString>
#include <QStringList>

// Runs shell lines with administrator rights through the system's AppleScript interpreter, which
// shows the administrator prompt. Every operation blocks its thread until the interpreter exits
// (including the time the prompt is open): call them off the main thread. Failures throw
// AdminPrivilegeError. Under tests and test configurations nothing is run.
class AppleScript
{
public:
    // Escapes a line for the inside of a double-quoted AppleScript string.
    static QString escape(const QString& line);
    // do shell script "<escaped line>" with administrator privileges
    static QString administratorSource(const QString& line);
    // The administrator source of the line, run after exporting USER and a fixed PATH. The user
    // name and the PATH addition go in as quoted shell words.
    static QString runAsAdministratorSource(const QString& line, const QString& user, const QString& path);

    // Runs the source and returns its trimmed standard output.
    static QString run(const QString& source);
    static QString runAsAdministrator(const QString& line, const QString& user, const QString& path);

    // True when real runs are refused: a test run, or a test configuration in the environment
    // (KARSTWELL_TEST_CONFIGURATION) or the launch arguments ("--configuration:...").
    static bool isRefused();
    static bool isRefusedFor(const QStringList& launchArguments);

    // For tests: the interpreter to start in place of /usr/bin/osascript (empty: the real one).
    static void setInterpreterForTesting(const QString& path);
    static QString interpreter();

    AppleScript() = delete;
};
