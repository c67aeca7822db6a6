#pragma once

#include "RunningProgram.h"
#include "menu/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace acceptance {

// The item of a rendered menu (its submenus included) with this object name; a name ending in '*'
// matches every name that begins with what comes before it.
inline QAction* findIn(QMenu* menu, const QString& name)
{
    if (!menu)
        return nullptr;
    const bool prefix = name.endsWith(QLatin1Char('*'));
    const QString stem = prefix ? name.chopped(1) : name;
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu())
            if (QAction* inner = findIn(submenu, name))
                return inner;
        if (prefix ? action->objectName().startsWith(stem) : action->objectName() == stem)
            return action;
    }
    return nullptr;
}

// Clicks an enabled item of the status menu, found by the name the renderers give it.
inline bool clickStatusItem(const QString& name)
{
    QAction* action = findIn(MainMenu::shared().statusMenu(), name);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

// The extension items of the plain status menu ("redis (20-redis.ini)").
inline QStringList extensionItems()
{
    QStringList names;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (QMenu* submenu = action->menu())
                walk(submenu);
            else if (action->objectName() == QStringLiteral("toggleExtension"))
                names << action->text();
        }
    };
    walk(MainMenu::shared().statusMenu());
    return names;
}

inline QWidget* visibleWindow(const QString& objectName)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == objectName)
            return window;
    return nullptr;
}

// Each test starts and ends with the program settled: no window open, no work running, and the
// demo machine's shell refusing nothing.
class SettledProgram : public ::testing::Test
{
protected:
    void SetUp() override { RunningProgram::shared().settle(); }
    void TearDown() override
    {
        RunningProgram::shared().shell->refuseNothing();
        RunningProgram::shared().settle();
    }
};

} // namespace acceptance
