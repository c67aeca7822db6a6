/*
 * Checks the preference, if one is given, then posts a notification under a fresh id.
 */
#include "ui/LocalNotification.h"

#include "core/Container.h"
#include "core/Log.h"
#include "platform/Notifications.h"
#include "core/ProgramState.h"

#include <QUuid>

void LocalNotification::send(const QString& title, const QString& body, std::optional<PreferenceName> preference)
{
    if (preference) {
        const auto container = ProgramState::shared().container;
        // Only a preference that reads as off stops the post; without a container or preferences
        // it still goes out.
        if (container && container->preferences && !container->preferences->isEnabled(*preference))
            return;
    }
    platform::Notification notification{QUuid::createUuid().toString(QUuid::WithoutBraces), title, body};
    platform::notificationCenter()->post(notification, [](const QString& error) { Log::err(error); });
}
