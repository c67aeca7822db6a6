#pragma once

#include "core/Container.h"
#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"

#include <memory>

namespace kwtest {

// A container over the in-memory doubles, as the services see it: Jane's Apple-silicon Mac with
// Homebrew's bin folder, an in-memory file system and a shell with no answers scripted yet (it
// makes and reads files on that same file system).
struct InMemoryMachine
{
    InMemoryMachine();

    std::shared_ptr<Container> container;
    std::shared_ptr<TestableFileSystem> fs;
    std::shared_ptr<TestableShell> shell;
};

} // namespace kwtest
