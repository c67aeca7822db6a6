#pragma once

#include <QList>
#include <functional>

// The domain list drawn once off screen over the demonstration domains (sites of every kind, a
// favourite, a proxy) and let go: the fonts, glyphs, images and cell drawings its first opening
// needs are then at hand, so that opening it costs what a later opening does. Reads the program's
// container (its PHP versions and preferences); changes nothing, saves nothing.
namespace DomainListSample {

// The work as steps to run one per turn of the event loop, each well under a frame: the sample
// made, its sidebar made, laid out, its table drawn a band at a time, its sidebar drawn, and let
// go.
QList<std::function<void()>> steps();

} // namespace DomainListSample
