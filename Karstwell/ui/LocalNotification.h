#pragma once

#include "core/settings/Preferences.h"

#include <QString>
#include <optional>

// Posts a desktop notification at once, unless the user switched that kind off.
class LocalNotification
{
public:
    // With a preference that is off, nothing is posted; without one it always is. A delivery
    // error is logged and goes no further.
    static void send(const QString& title, const QString& body, std::optional<PreferenceName> preference);
};
