#pragma once

#include "php/versions/VersionNumber.h"

#include <QCoroTask>
#include <QList>
#include <memory>
#include <optional>

class Container;
class ValetSite;

// The one Valet record: whether Valet is installed, its version and features, and its sites.
class Valet
{
public:
    enum class FeatureFlag { isolatedSites };

    explicit Valet(Container* container);
    Container* container;

    // The installed Valet's version; absent until "valet --version" was read.
    std::optional<VersionNumber> version;
    // Only grows (each evaluation adds), except when the caller resets it.
    QList<FeatureFlag> features;
    // The sites of the last scan, in scan order.
    QList<std::shared_ptr<ValetSite>> sites;

    // Computed on first read and kept for the whole run; a write replaces the kept answer.
    bool installed();
    void setInstalled(bool installed) { m_installed = installed; }

    // Reads the version from "valet --version"; leaves it alone when Valet does not answer.
    QCoro::Task<> updateVersionNumber();
    // Adds the features the version offers, by its major number.
    void evaluateFeatureSupport();

private:
    std::optional<bool> m_installed;
};
