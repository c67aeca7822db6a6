#pragma once

#include "../homebrew/RecordingShell.h"
#include "app/App.h"
#include "core/AlertableError.h"
#include "core/files/Paths.h"
#include "core/process/PrivilegedCommandRunner.h"
#include "core/settings/Localization.h"
#include "core/settings/Preferences.h"
#include "support/InMemoryMachine.h"
#include "support/RunTask.h"
#include "ui/OutputLine.h"

#include "valet/Valet.h"
#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>

#include <QList>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace kwtest {

// A recording shell whose PATH a test sets.
struct OnboardingShell : RecordingShell
{
    QString path = QStringLiteral("/opt/homebrew/bin:/usr/bin:/bin");
    QString PATH() override { return path; }
};

// Records the administrator lines and answers each in turn: approved or denied. The lines name
// the described Mac's paths, not this computer's.
struct RecordingPrivilegedRunner : PrivilegedCommandRunner
{
    QStringList lines;
    QList<PrivilegedCommandReason> reasons;
    QList<bool> denials; // one per call; missing entries approve
    int delayMs = 0;     // how long each prompt stays open
    // How an approved line ends when it does not succeed (as the administrator road reports it).
    std::optional<AdminPrivilegeError> failure;

protected:
    bool runsOnThisComputer() const override { return false; }
    // The road's own checks run around these, as for every runner.
    QCoro::Task<bool> approve(PrivilegedCommandReason reason, QString line) override
    {
        if (delayMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delayMs);
            co_await timer;
        }
        lines << line;
        reasons << reason;
        const int call = lines.size() - 1;
        co_return !(call < denials.size() && denials[call]);
    }
    QCoro::Task<QString> execute(QString, PrivilegedCommandReason) override
    {
        if (failure)
            throw *failure;
        co_return QString();
    }
};

// Jane's Mac for the wizard: nothing installed until a test says so, a recording shell and a
// recording administrator prompt, installed as the application's container.
struct OnboardingMachine : InMemoryMachine
{
    OnboardingMachine()
        : recorder(std::make_shared<OnboardingShell>()),
          privileged(std::make_shared<RecordingPrivilegedRunner>()), scope(container)
    {
        container->shell = recorder;
        container->privilegedCommandRunner = privileged;
        container->preferences = std::make_shared<Preferences>(container.get());
        container->valet = std::make_shared<Valet>(container.get());
    }

    void installDeveloperTools()
    {
        recorder->answer(QStringLiteral("/usr/bin/xcode-select -p"),
                         QStringLiteral("/Library/Developer/CommandLineTools\n"));
    }
    void installHomebrew() { fs->write(QStringLiteral("/opt/homebrew/bin/brew"), QString(), true); }
    void configurePath()
    {
        recorder->path = QStringLiteral("/opt/homebrew/bin:/Users/jane/.composer/vendor/bin:/usr/bin:/bin");
    }
    void installPhp() { fs->write(QStringLiteral("/opt/homebrew/bin/php"), QString(), true); }
    void installComposer() { fs->write(QStringLiteral("/opt/homebrew/bin/composer"), QString(), true); }
    void installValet()
    {
        fs->write(QStringLiteral("/opt/homebrew/bin/valet"), QString(), true);
        fs->createIntermediateDirectories(QStringLiteral("/Users/jane/.config/valet"));
    }
    void trustValet()
    {
        recorder->answer(QStringLiteral("cat /private/etc/sudoers.d/brew"),
                         QStringLiteral("Cmnd_Alias BREW = /opt/homebrew/bin/brew *\n"));
        recorder->answer(QStringLiteral("cat /private/etc/sudoers.d/valet"),
                         QStringLiteral("Cmnd_Alias VALET = /opt/homebrew/bin/valet *\n"));
    }
    void installEverything()
    {
        installDeveloperTools();
        installHomebrew();
        configurePath();
        installPhp();
        installComposer();
        installValet();
        trustValet();
    }

    std::shared_ptr<OnboardingShell> recorder;
    std::shared_ptr<RecordingPrivilegedRunner> privileged;
    App::ScopedContainer scope;
};

inline QStringList texts(const QList<OutputLine>& lines)
{
    QStringList out;
    for (const OutputLine& line : lines)
        out << line.text;
    return out;
}

inline QString notResolved()
{
    return QStringLiteral("\n") + localized(QStringLiteral("onboarding_wizard.output.step_not_resolved"));
}

} // namespace kwtest
