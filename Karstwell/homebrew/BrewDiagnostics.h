#pragma once

#include <QCoroTask>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

class Container;

// Examines the Homebrew installation the program depends on: its taps and how nginx is served.
class BrewDiagnostics
{
public:
    explicit BrewDiagnostics(Container* container);

    // The program's shared instance, made on first use over the application's container.
    static BrewDiagnostics& shared();
    // For tests: drops the shared instance so that the next use makes a new one.
    static void resetSharedForTesting();

    Container* container;

    // The taps the last `brew tap` listed, one per line; copied out under the lock.
    QStringList installedTaps() const;
    void setInstalledTaps(QStringList taps);

    QStringList trustedTaps() const;
    void setTrustedTaps(QStringList taps);

    bool hasLoadedTrustedTaps = false;
    std::optional<bool> cachedSupportsTapTrust;

    // Runs `brew tap` and replaces installedTaps with its non-empty lines.
    QCoro::Task<> loadInstalledTaps();

    // Whether the nginx in Homebrew's bin folder links into the nginx-full formula.
    bool usesNginxFullFormula() const;

private:
    mutable std::mutex m_installedTapsLock;
    QStringList m_installedTaps;
    mutable std::mutex m_trustedTapsLock;
    QStringList m_trustedTaps;
};
