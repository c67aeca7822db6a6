// The hand-over file update.json the self-updater reads. A manifest that is accepted writes back
// (as the program writes it) to one line that reads as the same url, sha256 and signature.
#include "fuzz/support/FuzzSupport.h"

#include "KwAppUpdater/ReleaseManifest.h"

using KwAppUpdater::ReleaseManifest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray document = kwfuzz::bytes(data, size);
    const auto manifest = ReleaseManifest::fromJson(document);
    if (!manifest)
        return 0;
    const QString line = manifest->toJson();
    KW_FUZZ_REQUIRE(!line.contains(u'\n'), line);
    const auto back = ReleaseManifest::fromJson(line.toUtf8());
    KW_FUZZ_REQUIRE(back, line);
    KW_FUZZ_REQUIRE(back->url == manifest->url && back->sha256 == manifest->sha256 &&
                        back->signature == manifest->signature,
                    QString::fromUtf8(document) + QStringLiteral("\n--\n") + line);
    return 0;
}
