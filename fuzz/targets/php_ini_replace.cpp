// replace() on the in-memory file system. The input is the key on the first line, the value on the
// second and the file after them. Whatever replace() accepts must read back as the new value.
#include "fuzz/support/FuzzSupport.h"

#include "core/testing/TestableFileSystem.h"
#include "php/ini/PhpConfigurationFile.h"
#include "support/InMemoryMachine.h"
#include "support/RunTask.h"

namespace {

// The model trims only these four around a value; other white space belongs to it.
QString trimmedValue(QString value)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!value.isEmpty() && blank(value.front()))
        value.remove(0, 1);
    while (!value.isEmpty() && blank(value.back()))
        value.chop(1);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kwfuzz::ensureApplication();
    static kwtest::InMemoryMachine machine;
    const QString path = QStringLiteral("/opt/homebrew/etc/php/8.3/php.ini");

    const QString input = kwfuzz::text(data, size);
    const QString key = input.section(QLatin1Char('\n'), 0, 0);
    const QString value = input.section(QLatin1Char('\n'), 1, 1);
    const QString contents = input.section(QLatin1Char('\n'), 2);
    machine.fs->write(path, contents, true);

    PhpConfigurationFile file(machine.container.get(), PhpConfigurationFile::Snapshot{path, contents});
    try {
        kwtest::runTask(file.replace(key, value));
    } catch (const PhpConfigurationFile::ReplacementError&) {
        KW_FUZZ_REQUIRE(machine.fs->getStringFromFile(path) == contents, input);
        return 0;
    }

    // Read afresh from the file system, as the next start of the program would.
    const QString written = machine.fs->getStringFromFile(path);
    const PhpConfigurationFile reread(machine.container.get(), PhpConfigurationFile::Snapshot{path, written});
    const auto found = reread.get(key);
    KW_FUZZ_REQUIRE(found.has_value(), input + QStringLiteral("\n--- written ---\n") + written);
    KW_FUZZ_REQUIRE(found->value == trimmedValue(value),
                    input + QStringLiteral("\n--- read back ---\n") + found->value);
    KW_FUZZ_REQUIRE(written.count(QLatin1Char('\n')) == contents.count(QLatin1Char('\n')), input);
    return 0;
}
