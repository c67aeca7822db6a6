#pragma once

#include <functional>

// Ends the process at once with the given status, without clean-up (there is none to do: every
// file the program writes is written atomically). Tests replace the ending with their own.
namespace ProcessExit {

[[noreturn]] void terminate(int status);

// For tests: what terminate does instead of ending the process. The replacement must not return
// (throw, or jump out); an empty function restores the real ending.
void setHandlerForTesting(std::function<void(int)> handler);

} // namespace ProcessExit
