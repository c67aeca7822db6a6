// The php.ini model as loading sees a file: sections, settings, comments and extension lines.
#include "fuzz/support/FuzzSupport.h"

#include "support/InMemoryMachine.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kwfuzz::ensureApplication();
    static kwtest::InMemoryMachine machine;

    const QString text = kwfuzz::text(data, size);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString kept = PhpConfigurationFile::stripComments(line);
        // The comment begins where the kept text ends, and the kept text holds none of its own.
        KW_FUZZ_REQUIRE(line.startsWith(kept), line);
        // Comparing the sizes first keeps the index inside the line when nothing was cut. For
        // "a=1;b" the kept text is "a=1", so position 3 must hold the semicolon.
        KW_FUZZ_REQUIRE(kept.size() == line.size() || line[kept.size()] == u'#' || line[kept.size()] == u';', line);
        KW_FUZZ_REQUIRE(PhpConfigurationFile::stripComments(kept) == kept, line);
        PhpExtension::isExtensionLine(line);
    }

    const PhpConfigurationFile file(machine.container.get(),
                                    PhpConfigurationFile::Snapshot{QStringLiteral("/opt/homebrew/etc/php.ini"), text});
    // Splitting on the newline alone keeps carriage returns and a last empty line, and equal lists
    // make each lineIndex below valid for both.
    KW_FUZZ_REQUIRE(file.lines == lines, text);
    for (const auto& section : file.content) {
        for (auto it = section.begin(); it != section.end(); ++it) {
            KW_FUZZ_REQUIRE(it->lineIndex >= 0 && it->lineIndex < lines.size(), it.key());
            KW_FUZZ_REQUIRE(file.has(it.key()), it.key());
            const auto found = file.get(it.key());
            KW_FUZZ_REQUIRE(found && found->lineIndex >= it->lineIndex, it.key());
        }
    }
    for (const auto& extension : file.extensions)
        KW_FUZZ_REQUIRE(extension, text);
    return 0;
}
