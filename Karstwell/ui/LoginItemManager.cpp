/*
 * Forwards each call to the platform's login item and keeps no state itself.
 */
#include "ui/LoginItemManager.h"

#include "platform/LoginItem.h"

bool LoginItemManager::isEnabled()
{
    return platform::isLoginItemEnabled();
}

void LoginItemManager::enable()
{
    platform::enableLoginItem();
}

void LoginItemManager::disable()
{
    platform::disableLoginItem();
}
