#include "InMemoryMachine.h"

#include "core/files/Paths.h"

namespace kwtest {

InMemoryMachine::InMemoryMachine()
    : container(std::make_shared<Container>(QStringLiteral("arm64"), QStringLiteral("/bin/zsh")))
{
    container->systemContext.layout = platform::SystemLayout::macOS; // a Mac, wherever the test runs
    fs = std::make_shared<TestableFileSystem>(FakeFiles{}, QStringLiteral("/Users/jane"));
    fs->createIntermediateDirectories(QStringLiteral("/opt/homebrew/bin"));
    shell = std::make_shared<TestableShell>(QHash<QString, BatchFakeShellOutput>{}, false,
                                            TestableShell::defaultPath, fs);
    container->filesystem = fs;
    container->paths = std::make_shared<Paths>(container.get());
    container->shell = shell;
}

} // namespace kwtest
