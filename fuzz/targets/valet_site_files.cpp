// A project's .valetrc and one of Valet's nginx site files (its proxy and its isolation marker).
#include "fuzz/support/FuzzSupport.h"

#include "valet/NginxConfigurationFile.h"
#include "valet/PhpConstraint.h"
#include "valet/RCFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = kwfuzz::text(data, size);
    const RCFile rc = RCFile::parse(text);
    // A carriage return before a line feed joins the two lines, as Valet reads them; a line feed
    // alone always ends a field.
    for (auto it = rc.fields.begin(); it != rc.fields.end(); ++it)
        KW_FUZZ_REQUIRE(!QString(it.key() + it.value()).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\n')),
                        it.key() + QLatin1Char('=') + it.value());
    if (rc.fields.contains(QStringLiteral("PHP")))
        PhpConstraint::satisfiedBy(QStringLiteral("8.3.1"), rc.fields.value(QStringLiteral("PHP")));

    NginxConfigurationFile site(QStringLiteral("/Users/jane/.config/valet/Nginx/shop.test"), text);
    if (const auto& proxy = site.proxy())
        KW_FUZZ_REQUIRE(proxy->startsWith(QLatin1String("http"), Qt::CaseInsensitive), *proxy);
    if (const auto& version = site.isolatedVersion())
        KW_FUZZ_REQUIRE(version->count(QLatin1Char('.')) == 1, *version);
    return 0;
}
