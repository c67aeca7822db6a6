#pragma once

#include <QStringList>

// The names of the program's own open windows, each once, in the order they were first shown.
// It decides the activation policy: regular while a window is open, menu-bar only otherwise.
// App answers for it; windows reach it through KSWindowController.
class OpenWindows
{
public:
    static OpenWindows& shared();

    const QStringList& names() const { return m_names; }
    // Adds the name when it is new; applies the policy either way.
    void registerWindow(const QString& name);
    // Removes every entry of the name (none when absent); applies the policy either way.
    void removeWindow(const QString& name);

    // Lets alerts make a menu-bar-only program regular while they are shown.
    static void connectAlertsToActivationPolicy();

    // For tests: no open windows, nothing applied.
    void resetForTesting();

private:
    void applyActivationPolicy();
    QStringList m_names;
};
