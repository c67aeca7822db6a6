#pragma once

#include "core/Durations.h"
#include "windows/doctor/Warning.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class BrewDiagnostics;
class Container;

// The configuration files each installed PHP version needs; the last check's missing ones.
class PhpConfigChecker
{
public:
    explicit PhpConfigChecker(Container* container) : container(container) {}

    Container* container;
    // Absolute paths, in the order tested.
    QStringList missing;

    // For every installed version: php.ini, php-fpm.conf and, with Valet installed, Valet's pool.
    // A path that is a directory counts as missing.
    void check();
};

// What the doctor needs of the layers above it; the program installs them. Without a count the
// Valet record's own expired domains count, without a rebuild the status menu rebuilds, and
// without the booting flag nothing is rebuilt after a check.
struct DoctorHooks
{
    // How many secured Valet domains have an expired certificate.
    std::function<int()> expiredCertificateCount;
    // Opens the domain list and asks it to renew those certificates; calls back after renewing.
    std::function<void(std::function<void()> afterRenewal)> renewExpiredCertificates;
    // Whether start-up has finished; the menu's doctor section is rebuilt only then.
    std::function<bool()> hasFinishedBooting;
    // Rebuilds the status menu (the status menu's own rebuild when absent).
    std::function<void()> rebuildMenu;

    static DoctorHooks& shared();
};

// The environment doctor: eight known problems, tested in a fixed order, published as the
// warnings that apply. Main thread; one for the whole run, made with the container.
class WarningManager : public QObject
{
    Q_OBJECT
public:
    // With publishEverythingAtOnce (a demonstration) every evaluation counts as a warning and no
    // test runs; the environment variable EXTREME_DOCTOR_MODE does the same.
    WarningManager(Container* container, bool publishEverythingAtOnce);
    ~WarningManager() override;

    Container* container;
    std::shared_ptr<BrewDiagnostics> brewDiagnostics;
    PhpConfigChecker phpConfigChecker;
    const QList<Warning>& evaluations() const { return m_evaluations; }

    // The evaluations whose test held at the last published evaluation, in evaluation order.
    const QList<Warning>& warnings() const { return m_warnings; }
    bool hasCompletedInitialEvaluation() const { return m_initialEvaluationCompleted; }

    // Reloads PATH and the taps, then evaluates. Of overlapping checks only the one started last
    // publishes, so a check that began before a fix cannot bring a fixed warning back.
    QCoro::Task<> checkEnvironment();

    // Runs a warning's fix. Fixes run one at a time, in the order asked for.
    QCoro::Task<> runFix(QUuid id);
    bool isFixing(QUuid id) const { return m_fixing.contains(id); }

    // The documentation links: fixed addresses.
    static const QString& helperBinariesPage();
    static const QString& appleSiliconPage();
    static const QString& xdebugModePage();
    static const QString& phpTapPage();

    // How long a probe may take before it counts as not showing the problem.
    static constexpr Seconds probeTimeout = 10s;
    // How long tapping or trusting a tap may take.
    static constexpr Seconds tapTimeout = 300s;

    // A machine-derived text (a shell, a path) placed into a paragraph: the doctor's paragraphs
    // are Markdown, so emphasis and code markers in it are made inert.
    static QString inert(const QString& text);

Q_SIGNALS:
    // After every publication of warnings or of the completed flag.
    void warningsChanged();
    // A fix started or ended.
    void fixingChanged();

private:
    QList<Warning> makeEvaluations();
    QCoro::Task<> evaluate(quint64 generation);
    void publish(QList<Warning> warnings);

    QCoro::Task<> fixHelperPath();
    QCoro::Task<> fixXdebugMode();
    QCoro::Task<> fixMissingTaps();
    QCoro::Task<> fixUntrustedTaps();
    QCoro::Task<> fixExpiredCertificates();

    QList<Warning> m_evaluations;
    QList<Warning> m_warnings;
    bool m_publishEverything;
    bool m_initialEvaluationCompleted = false;
    quint64 m_generation = 0;
    QSet<QUuid> m_fixing;
    bool m_fixRunning = false;
};
