// A localisation table as a file of the tables folder, looked up as the program would.
#include "fuzz/support/FuzzSupport.h"

#include "core/settings/Localization.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QByteArray table = kwfuzz::bytes(data, size);
    {
        // The inner scope closes the file, which flushes the bytes to disk before the lookups
        // below read them.
        QFile file(folder.path() + QStringLiteral("/xx.json"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(table);
    }
    Localization::setTablesForTesting(folder.path());
    KW_FUZZ_REQUIRE(Localization::availableLanguages().contains(QStringLiteral("xx")), folder.path());

    // These three are looked up whatever the table holds; at most 61 of its own keys join them,
    // which bounds the work on a large table.
    QStringList keys{QStringLiteral("mi_php_switch"), QString(), QStringLiteral("xx")};
    const QJsonDocument parsed = QJsonDocument::fromJson(table);
    const QJsonObject object = parsed.object();
    for (auto it = object.begin(); it != object.end() && keys.size() < 64; ++it)
        keys.append(it.key());
    for (const QString& key : keys) {
        const QString found = localizedIn(key, QStringLiteral("xx"));
        // A missing key gives an undefined value, and a table that is no JSON object gives an
        // empty one; both expect the key back. With {"a":"b","c":1}, "a" gives "b" and "c" gives
        // "c".
        const QJsonValue expected = object.value(key);
        KW_FUZZ_REQUIRE(found == (expected.isString() ? expected.toString() : key), key);
        localizedIn(key, QStringLiteral("en"));
    }
    Localization::setTablesForTesting(QString());
    return 0;
}
