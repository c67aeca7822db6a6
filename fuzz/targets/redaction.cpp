// The redaction over a tool's output: whole, and as a console's stream cut anywhere.
#include "fuzz/support/FuzzSupport.h"

#include "core/RedactedStream.h"
#include "core/Redaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses where the output is cut in two.
    const QString text = kwfuzz::text(data + 1, size - 1);
    const qsizetype cut = text.isEmpty() ? 0 : qsizetype(data[0]) % (text.size() + 1);
    const QString whole = Redaction::redacted(text);
    KW_FUZZ_REQUIRE(whole.count(QLatin1Char('\n')) <= text.count(QLatin1Char('\n')), text);

    // Where the pieces are cut changes nothing of what is shown once the output has ended.
    RedactedStream once;
    QString inOne = once.add(text);
    inOne += once.tail();
    RedactedStream cutInTwo;
    QString inTwo = cutInTwo.add(QStringView(text).left(cut));
    // An unfinished line shown early is the line as it came, and only when it holds nothing a
    // credential begins with.
    const QString preview = cutInTwo.preview();
    KW_FUZZ_REQUIRE(preview.isEmpty() || !Redaction::mayHoldSecret(preview), text);
    inTwo += cutInTwo.add(QStringView(text).mid(cut));
    inTwo += cutInTwo.tail();
    KW_FUZZ_REQUIRE(inOne == inTwo, text + QStringLiteral(" cut at ") + QString::number(cut));
    return 0;
}
