// The release cask file the update check and the self-updater read. A cask that is accepted
// logged nothing and holds the four required properties, each a non-empty value without a quote;
// a rejected one logged exactly one reason. Written back one "key 'value'" line per property
// between "cask" and "end", an accepted cask reads back with the same properties.
#include "fuzz/support/FuzzSupport.h"

#include "KwAppUpdater/AppVersion.h"
#include "KwAppUpdater/KwCaskFile.h"
#include "app/update/AppVersion.h"
#include "app/update/CaskFile.h"

#include <QStringList>
#include <algorithm>

namespace {

QString writtenBack(const KwCaskFile& cask)
{
    const QString caskKey = QStringLiteral("cask");
    QStringList lines{cask.properties.contains(caskKey)
                          ? caskKey + QStringLiteral(" '") + cask.properties.value(caskKey) + u'\''
                          : caskKey};
    QStringList keys = cask.properties.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : keys)
        if (key != caskKey)
            lines << key + QStringLiteral(" '") + cask.properties.value(key) + u'\'';
    lines << QStringLiteral("end");
    return lines.join(u'\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = kwfuzz::text(data, size);
    QStringList errors;
    const auto cask = KwCaskFile::parse(text, [&](const QString& line) { errors << line; });
    if (!cask) {
        KW_FUZZ_REQUIRE(errors.size() == 1, text);
        return 0;
    }
    KW_FUZZ_REQUIRE(errors.isEmpty(), text);
    for (const QString& value : {cask->version(), cask->sha256(), cask->url(), cask->name()})
        KW_FUZZ_REQUIRE(!value.isEmpty() && !value.contains(u'\''), text);

    const QString again = writtenBack(*cask);
    const auto reread = KwCaskFile::parse(again, [](const QString&) {});
    KW_FUZZ_REQUIRE(reread && reread->properties == cask->properties, text + QStringLiteral("\n--\n") + again);

    // What the two programs do with an accepted cask next: its version, in both orders.
    const CaskFile program(*cask);
    if (const auto version = AppVersion::from(program.version()))
        version->textForm();
    if (const auto version = KwAppUpdater::AppVersion::from(cask->version()))
        version->textForm();
    return 0;
}
