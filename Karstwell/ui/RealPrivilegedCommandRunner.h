#pragma once

#include "core/process/PrivilegedCommandRunner.h"

#include <memory>
#include <optional>

class Container;
class PrivilegedCommandApprovalPresenting;

// Runs approved lines as root, off the main thread, on the road this system has:
// - Linux: the program's approval window shows the exact line; once approved, polkit's pkexec
//   asks for the administrator and runs "/bin/sh -c <line>" with USER and SUDO_USER naming the
//   user;
// - macOS: the system's AppleScript prompt asks and runs it, after exporting USER;
// - a described machine (a test configuration, or the demo machine a computer without Homebrew
//   runs on), a test run: the approved line goes to the container's shell, which is then the
//   machine's scripted double (it answers the exact line). Nothing runs as root; with the real
//   shell in the container the line is refused.
class RealPrivilegedCommandRunner : public PrivilegedCommandRunner
{
public:
    enum class Road { scripted, pkexec, osascript };

    explicit RealPrivilegedCommandRunner(Container* container = nullptr,
                                         std::shared_ptr<PrivilegedCommandApprovalPresenting> presenter = nullptr,
                                         std::optional<Road> road = std::nullopt);

    Road road() const;

protected:
    bool runsOnThisComputer() const override { return road() != Road::scripted; }
    QCoro::Task<bool> approve(PrivilegedCommandReason reason, QString line) override;
    QCoro::Task<QString> execute(QString line, PrivilegedCommandReason reason) override;

private:
    QCoro::Task<QString> runScripted(QString line);
    // The container's shell is a double, and something answers the approval.
    bool scriptedRoadAvailable() const;
    // The container holds a described machine (its disk is in memory), not this computer.
    bool onDescribedMachine() const;
    // The user's login name, handed to root as USER (Valet reads whose files to set up from it);
    // throws PrivilegedLineRefused, naming why, when there is none that can be handed on.
    QString userName() const;

    Container* m_container;
    std::shared_ptr<PrivilegedCommandApprovalPresenting> m_presenter;
    std::optional<Road> m_road;
    bool m_answersInTests = false;
};
