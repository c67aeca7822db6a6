// An extension formula file of the tap: the dependencies it declares.
#include "fuzz/support/FuzzSupport.h"

#include "core/testing/TestableFileSystem.h"
#include "homebrew/BrewPhpExtension.h"
#include "support/InMemoryMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once and kept for later inputs; with the path fixed as well, each run writes its text
    // to the same file.
    static kwtest::InMemoryMachine machine;
    const QString path = QStringLiteral("/opt/homebrew/Library/Taps/mirelkin/homebrew-extensions/Formula/xdebug@8.4.rb");
    machine.fs->write(path, kwfuzz::text(data, size), true);

    BrewPhpExtension extension{QStringLiteral("xdebug"), QStringLiteral("8.4"), false, path, {}};
    extension.dependencies = BrewPhpExtension::dependenciesFromFormulaFile(machine.container.get(), path);
    // A quote left in a name would mean the reader cut the text at the wrong place. A formula that
    // yields no dependencies passes, since the loop then has nothing to check.
    for (const QString& dependency : extension.dependencies)
        KW_FUZZ_REQUIRE(!dependency.isEmpty() && !dependency.contains(QLatin1Char('"')), dependency);
    extension.extensionDependencies();
    return 0;
}
