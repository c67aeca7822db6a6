#pragma once

#include <QString>
#include <exception>

// What an error says to the user who sees it in an alert or a window. Errors whose message is a
// name the program uses among itself (a shell run's or a request's "timedOut") are put in words;
// every other error's message is already meant to be read and comes back as it is.
QString errorText(const std::exception& error);
