#pragma once

#include "core/Durations.h"
#include "core/versions/VersionNumber.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

class BrewFormulaeObservable;
class Container;

// What the program knows about the Homebrew installation itself. Main thread.
class Brew
{
public:
    explicit Brew(Container* container);
    ~Brew();

    // The container's own, made over it on first use.
    static Brew& of(Container* container);

    Container* container;
    // The PHP formulae list the version manager shows; starts empty.
    std::shared_ptr<BrewFormulaeObservable> formulae;
    // The installed Homebrew version; absent until determined, and after a failed attempt.
    std::optional<VersionNumber> version;

    static constexpr Seconds versionTimeout = 30s;

    // Reads `brew --version`; logs the version, or a warning when there is none.
    QCoro::Task<> determineVersion();

    // Each supported PHP version (major.minor) to its formula in the PHP tap.
    static const QMap<QString, QString>& phpVersionFormulae();
};
