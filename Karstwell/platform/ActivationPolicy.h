#pragma once

#include <functional>

class QWidget;

// Whether the program shows itself like a document application (a Dock icon and a main menu) or
// only as its menu-bar item. Desktops without a Dock keep the choice only, so that windows and
// alerts can still ask for it and put it back.
namespace platform {

enum class ActivationPolicy { regular, accessory };

ActivationPolicy activationPolicy();
// Applied every time, also when it does not change.
void setActivationPolicy(ActivationPolicy policy);
// How many times the policy was applied since the start (tests read it to see a repeated one).
int activationPolicyChanges();

// Brings the program to the front, ignoring other applications; with a window, raises that one.
void activateIgnoringOtherApps(QWidget* window = nullptr);

// For tests: back to a menu-bar-only program that has applied nothing.
void resetActivationPolicyForTesting();

} // namespace platform
