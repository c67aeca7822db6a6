#pragma once

#include <chrono>
#include <limits>

// Spans of time. `Seconds` is for spans that may be fractional, infinite (no limit) or NaN;
// whole milliseconds use std::chrono::milliseconds. Both convert to Qt's int milliseconds only
// where a Qt call takes them (QTimer takes std::chrono::milliseconds as it is).
using Seconds = std::chrono::duration<double>;

using namespace std::chrono_literals;

// A time-out that never expires.
inline constexpr Seconds noTimeLimit{std::numeric_limits<double>::infinity()};
