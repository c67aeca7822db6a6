#pragma once

#include "core/Durations.h"

#include <QCoroTask>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

class Container;

// Examines the Homebrew installation the program depends on: its taps and their trust, how the
// program and nginx were installed, the PHP links and PHP-FPM set-up it repairs, and whether
// Homebrew's services JSON can be read. Reports only through log lines and results.
class BrewDiagnostics
{
public:
    explicit BrewDiagnostics(Container* container);

    // The container's own, made over it on first use (from any thread).
    static BrewDiagnostics& of(Container* container);

    Container* container;

    // The taps the last `brew tap` listed, one per line; copied out under the lock.
    QStringList installedTaps() const;
    void setInstalledTaps(QStringList taps);

    QStringList trustedTaps() const;
    void setTrustedTaps(QStringList taps);

    bool hasLoadedTrustedTaps = false;
    std::optional<bool> cachedSupportsTapTrust;

    // The taps the PHP versions and extensions come from.
    static const QStringList& requiredTaps();
    // A diagnostic listing that hangs (network, a lock) counts as empty after this long.
    static constexpr Seconds listingTimeout = 30s;

    // Runs `brew tap` and replaces installedTaps with its non-empty lines.
    QCoro::Task<> loadInstalledTaps();
    // Whether this Homebrew knows `brew trust`; asked once per instance.
    QCoro::Task<bool> checkTapTrustSupport();
    // Replaces trustedTaps with the tap names `brew trust --tap` lists.
    QCoro::Task<> loadTrustedTaps();
    // Required taps that are installed but not trusted; none when trust is not supported.
    QCoro::Task<QStringList> untrustedRequiredTaps();
    // Required taps the last listing did not name.
    QStringList missingRequiredTaps() const;
    // Trusts one of the required taps: the explicit step the user takes from the warnings.
    // Answers whether the tap is trusted afterwards.
    QCoro::Task<bool> trustTap(QString tap);

    bool installedThroughCask() const;
    // Whether the nginx in Homebrew's bin folder links into the nginx-full formula.
    bool usesNginxFullFormula() const;
    void logInstallationChannel() const;

    // Removes opt links of PHP versions that point at another version's keg.
    QCoro::Task<> checkPhpSymlinks();
    // Whether an opt link target belongs to the version: Cellar/php/<version>[.patch] or
    // Cellar/php@<version>, compared by path component.
    static bool isCorrectPhpLink(const QString& target, const QString& version);
    // Repairs the PHP-FPM set-up Valet needs for the linked and the isolated versions.
    QCoro::Task<> checkPhpFpmIssues();
    // Loads both tap lists and logs one line per required tap.
    QCoro::Task<> checkRequiredTaps();
    // Whether `sudo brew services info <formula> --json` prints something that does not decode.
    QCoro::Task<bool> failsToDecodeServicesInfo(QString formula);

private:
    mutable std::mutex m_installedTapsLock;
    QStringList m_installedTaps;
    mutable std::mutex m_trustedTapsLock;
    QStringList m_trustedTaps;
};
