#pragma once

#include <QList>
#include <functional>

// What the first window of a run pays once, whatever window it is: the icon theme's index and the
// look-ups of the icons windows show, the fonts and glyphs of the usual widgets and headings, the
// style's polish and its first drawings, the platform's first native window. The program pays it
// while it idles after ready, a short step per turn of the event loop, so that the window a user
// opens first costs about what the later ones do. A hidden window is made for it and deleted.
namespace WindowWarmUp {

// Starts the steps once per run (later calls do nothing), with `windows` as steps of their own
// after the common ones: the rooms above draw their windows' own first-time cost there (the
// domain list's sample); `done` runs after the last. Nothing is made while another top-level
// window is already shown (that window has paid the cost).
void start(QList<std::function<void()>> windows = {}, std::function<void()> done = {});
bool hasRun();
// For tests: the next start() runs the steps again; or, after skipForTesting(), start() does
// nothing until the next resetForTesting().
void resetForTesting();
void skipForTesting();

} // namespace WindowWarmUp
