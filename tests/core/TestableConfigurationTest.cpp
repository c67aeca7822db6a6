/*
 * Checks that a TestableConfiguration survives being written to JSON and read again, and that a
 * document breaking a rule is refused as a whole with an exact message and coding path. Most cases
 * start from one of two fixtures, an almost empty document and a fully filled configuration, and
 * change one thing before reading. Nested records are also read by their own readers, so the
 * reason seen through the outer reader can be compared with theirs. The last tests work on raw
 * document text and compare three ways of reading the shell answers: in one piece, apart from the
 * rest, and deferred until asked for.
 */
#include "core/testing/TestableConfiguration.h"

#include "core/testing/DeferredShellAnswers.h"

#include "app/App.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>
#include <variant>

namespace {

// Parse errors are not reported here: text that is not a JSON object gives an empty object, so a
// typo in a literal shows up only as a failed comparison or a missing key later on.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The smallest readable document: every required key with an empty value.
QJsonObject minimalDocument()
{
    // Also serves as the expected output when a bare configuration is written, so an optional key
    // added here would break that comparison as well as the checks for absent fields.
    return parse(R"({"architecture": "arm64", "filesystem": {}, "shellOutput": {}, "commandOutput": {},
        "allowsDelayedShellCommands": false, "preferenceOverrides": [], "internalStatsOverrides": {},
        "enabledFeatures": [], "apiGetResponses": [], "apiPostResponses": []})");
}

// A configuration that uses every field, every kind of entry and both override kinds.
TestableConfiguration fullConfiguration()
{
    // Several tests depend on details of this fixture: the number of written keys and overrides,
    // the word "Pouring" in a shell answer, and an answer without transactions. The two version
    // fields stay unset because they are not part of the written document, which lets the result
    // be compared directly with what is read back.
    TestableConfiguration c;
    c.architecture = QStringLiteral("x86_64");
    c.configuredShell = QStringLiteral("/bin/bash");
    c.shellPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin");
    c.filesystem.insert(QStringLiteral("/usr/local/bin/php"),
                        std::make_shared<FakeFile>(FakeFileType::binary));
    c.filesystem.insert(
        QStringLiteral("/usr/local/etc/php/8.3/php.ini"),
        std::make_shared<FakeFile>(FakeFileType::text, QStringLiteral("memory_limit = 128M\n")));
    c.filesystem.insert(
        QStringLiteral("/usr/local/opt/php"),
        std::make_shared<FakeFile>(FakeFileType::symlink, QStringLiteral("../Cellar/php/8.3.9")));
    c.filesystem.insert(QStringLiteral("/etc/hosts.d"),
                        std::make_shared<FakeFile>(FakeFileType::directory, std::nullopt, true));

    // This answer carries both output streams, an instant and a delayed piece, and two kinds of
    // transaction, so a round trip that drops the order, delay, stream or transactions makes the
    // comparison fail.
    BatchFakeShellOutput install;
    install.items = {FakeShellOutput::instant(QStringLiteral("==> Pouring php@8.2\n")),
                     FakeShellOutput::delayed(250ms, QStringLiteral("Warning: slow\n"), ShellStream::stdErr)};
    install.transactions = {FakeShellTransaction::createSymlink(QStringLiteral("/usr/local/opt/php@8.2"),
                                                                QStringLiteral("../Cellar/php@8.2/8.2.20")),
                            FakeShellTransaction::writeFile(QStringLiteral("/usr/local/etc/php/8.2/php.ini"),
                                                            QStringLiteral("[PHP]\n"), false)};
    c.shellOutput.insert(QStringLiteral("'/usr/local/bin/brew' 'install' 'php@8.2'"), install);
    // An answer with output but no transactions. Its compact form contains an empty transactions
    // array, which the layout with unpaired brackets searches for and damages.
    c.shellOutput.insert(QStringLiteral("valet --version"),
                         BatchFakeShellOutput::instant(QStringLiteral("Laravel Valet 4.1.2\n")));

    c.commandOutput.insert(QStringLiteral("/usr/local/bin/php-config --version"), QStringLiteral("8.3.9"));
    // The trailing space belongs to the key and has to survive the round trip. The answer is a
    // null QString, which compares equal to the empty string that comes back from JSON.
    c.commandOutput.insert(QStringLiteral("/usr/bin/true "), QString());
    c.allowsDelayedShellCommands = true;

    c.preferenceOverrides.insert(PreferenceName::allowProtocolForIntegrations,
                                 PreferenceOverride::boolean(true));
    c.preferenceOverrides.insert(PreferenceName::displayMisc, PreferenceOverride::boolean(false));
    // A string override whose text reads like a boolean. It catches a writer or reader that picks
    // the kind from the content instead of from the stored case.
    c.preferenceOverrides.insert(PreferenceName::iconTypeToDisplay,
                                 PreferenceOverride::string(QStringLiteral("true")));
    c.internalStatsOverrides.insert(QStringLiteral("times_launched"), 7);
    // A negative number shows that statistics are signed and not clamped at zero.
    c.internalStatsOverrides.insert(QStringLiteral("times_switched_versions"), -3);
    c.enabledFeatures = {App::FeatureFlag::placeholder};

    FakeWebApiResponse check;
    check.statusCode = 200;
    check.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    check.data = QByteArray("{\"version\":\"2.0.0\"}");
    check.requestDuration = 500ms;
    // Only the status code is set, so this response covers the defaults of the remaining fields.
    // It is used for both a GET and a POST address.
    FakeWebApiResponse empty;
    empty.statusCode = 204;
    c.apiGetResponses.insert(
        QUrl(QStringLiteral("https://api.karstwell.test/api/v1/update-check?channel=stable")), check);
    c.apiGetResponses.insert(QUrl(QStringLiteral("https://karstwell.test/releases/cask.rb")), empty);
    c.apiPostResponses.insert(QUrl(QStringLiteral("https://api.karstwell.test/api/v1/report-crash")), empty);

    // Uses the same command line as commandOutput but with another answer, 8.2.20 instead of
    // 8.3.9, so a reader that mixes up the two maps is noticed.
    c.phpInstallationChange = TestableConfiguration::PhpInstallationChange{
        QStringLiteral("PhpInstallationChanged"),
        {{QStringLiteral("/usr/local/bin/php-config --version"), QStringLiteral("8.2.20")}}};
    return c;
}

TestableConfiguration read(const QJsonObject& document)
{
    return TestableConfiguration::fromJson(document);
}

} // namespace

TEST(TestableConfiguration, MinimalDocumentIsReadableWithEveryOptionalFieldAbsent)
{
    const TestableConfiguration c = read(minimalDocument());
    EXPECT_EQ(c.architecture, QStringLiteral("arm64"));
    EXPECT_FALSE(c.configuredShell);
    EXPECT_FALSE(c.shellPath);
    EXPECT_FALSE(c.phpInstallationChange);
    EXPECT_FALSE(c.primaryPhpVersion);
    EXPECT_TRUE(c.secondaryPhpVersions.isEmpty());
    EXPECT_TRUE(c.filesystem.isEmpty() && c.shellOutput.isEmpty() && c.commandOutput.isEmpty());
    EXPECT_TRUE(c.preferenceOverrides.isEmpty() && c.apiGetResponses.isEmpty() &&
                c.enabledFeatures.isEmpty());
}

// Null counts as absent only for optional keys. A required key set to null is an error, which the
// "architecture null" case covers.
TEST(TestableConfiguration, NullOptionalKeysAndUnknownKeysAreIgnored)
{
    QJsonObject document = minimalDocument();
    document.insert(QStringLiteral("configuredShell"), QJsonValue::Null);
    document.insert(QStringLiteral("phpInstallationChange"), QJsonValue::Null);
    document.insert(QStringLiteral("someFutureKey"), QStringLiteral("whatever"));
    const TestableConfiguration c = read(document);
    EXPECT_FALSE(c.configuredShell);
    EXPECT_FALSE(c.phpInstallationChange);
}

TEST(TestableConfiguration, WritingAndReadingBackGivesTheSameConfigurationWithoutTheVersions)
{
    // The versions are set before writing, so their absence after reading proves that the document
    // does not carry them, and not merely that they were never there.
    TestableConfiguration original = fullConfiguration();
    original.primaryPhpVersion = VersionNumber(8, 3, 9);
    original.secondaryPhpVersions = {VersionNumber(8, 2), VersionNumber(7, 4, 33)};

    const TestableConfiguration back = TestableConfiguration::fromJsonDocument(original.toJsonDocument());

    EXPECT_FALSE(back.primaryPhpVersion);
    EXPECT_TRUE(back.secondaryPhpVersions.isEmpty());
    // Clearing the versions on the original leaves only fields the document can carry, which the
    // whole comparison below needs in order to hold.
    original.primaryPhpVersion.reset();
    original.secondaryPhpVersions.clear();
    // The files are held through shared pointers and reading creates new ones. The filesystem
    // check that follows therefore goes through FakeFileMaps::equal instead of comparing the maps
    // directly like the other fields.
    EXPECT_TRUE(back == original);
    // Field by field too, so a failure says which one.
    EXPECT_TRUE(FakeFileMaps::equal(back.filesystem, original.filesystem));
    EXPECT_EQ(back.shellOutput, original.shellOutput);
    EXPECT_EQ(back.commandOutput, original.commandOutput);
    EXPECT_EQ(back.preferenceOverrides, original.preferenceOverrides);
    EXPECT_EQ(back.apiGetResponses, original.apiGetResponses);
    EXPECT_EQ(back.apiPostResponses, original.apiPostResponses);
    EXPECT_EQ(back.phpInstallationChange, original.phpInstallationChange);
}

TEST(TestableConfiguration, WrittenFormHasTheDocumentShapes)
{
    const QJsonObject written = fullConfiguration().toJson();

    // Ten required keys plus configuredShell, shellPath and phpInstallationChange, the three
    // optional ones the full configuration sets. A new written field changes this number.
    EXPECT_EQ(written.size(), 13);
    EXPECT_FALSE(written.contains(QStringLiteral("primaryPhpVersion")));

    // Key-value arrays: raw preference keys and the override objects alternate, in name order.
    const QJsonArray overrides = written.value(QStringLiteral("preferenceOverrides")).toArray();
    // Three overrides give six elements: a key at each even index and its override at the
    // following odd index. The size is asserted first because the checks below index into the
    // array.
    ASSERT_EQ(overrides.size(), 6);
    EXPECT_EQ(overrides.at(0).toString(), QStringLiteral("allow_protocol_for_integrations"));
    EXPECT_EQ(overrides.at(1).toObject(), parse(R"({"bool": {"_0": true}})"));
    // The positions are part of the expectation: icon_type_to_display comes before display_misc,
    // so the raw keys are not written alphabetically.
    EXPECT_EQ(overrides.at(2).toString(), QStringLiteral("icon_type_to_display"));
    // The string case stays a string, even for a text that reads like a boolean.
    EXPECT_EQ(overrides.at(3).toObject(), parse(R"({"string": {"_0": "true"}})"));
    EXPECT_EQ(overrides.at(4).toString(), QStringLiteral("display_misc"));
    EXPECT_EQ(overrides.at(5).toObject(), parse(R"({"bool": {"_0": false}})"));

    const QJsonArray gets = written.value(QStringLiteral("apiGetResponses")).toArray();
    // Two responses take four elements. Unlike the overrides, only the presence of the address is
    // checked afterwards, which leaves the order of the responses open.
    ASSERT_EQ(gets.size(), 4);
    EXPECT_TRUE(
        gets.contains(QStringLiteral("https://api.karstwell.test/api/v1/update-check?channel=stable")));
    EXPECT_EQ(written.value(QStringLiteral("enabledFeatures")).toArray(),
              QJsonArray{QStringLiteral("placeholder")});
    EXPECT_EQ(written.value(QStringLiteral("internalStatsOverrides"))
                  .toObject()
                  .value(QStringLiteral("times_launched")),
              QJsonValue(7));

    // Absent optional fields are left out rather than written as null.
    TestableConfiguration bare = read(minimalDocument());
    // Comparing the whole object catches an extra key, a null written for an absent field and an
    // empty container that was left out, all in one check.
    const QJsonObject minimal = bare.toJson();
    EXPECT_EQ(minimal, minimalDocument());
}

// ---- failures: each case changes one thing of a valid document; reading must fail as a whole.

namespace {

// One way to spoil a valid document: the change is applied to a fresh full document, and the error
// must then match both the reason and the path exactly.
struct BadDocument
{
    const char* name;
    std::function<void(QJsonObject&)> change;
    // The exact reason, or empty when it comes from a nested reader (compared separately).
    QString reason;
    // Object keys are joined with dots and array positions stand in brackets, as in
    // preferenceOverrides[1]. Keys appear unaltered, so "commandOutput./bin/ls " keeps its slashes
    // and its trailing space. The path is empty when the fault lies in the top-level object
    // itself.
    QString codingPath;
};

// Replaces the value if the key is already there. An undefined value removes the key instead,
// which is what a malformed literal passed through json() would lead to.
void set(QJsonObject& document, const char* key, const QJsonValue& value)
{
    document.insert(QLatin1String(key), value);
}

QJsonValue json(const char* text)
{
    // QJsonDocument is built around an object or an array at the top, so the text is wrapped in an
    // array and taken out again: {} becomes [{}], and element 0 is the empty object. Text that
    // does not parse gives an undefined value.
    const QByteArray wrapped = QByteArray("[") + text + "]";
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

// The same message covers three situations in the cases below: no key at all, two known keys, and
// a single key of an unknown kind. It must match the reader's wording to the letter.
const QString invalidKeyCount = QStringLiteral("Invalid number of keys found, expected one.");

std::vector<BadDocument> badDocuments()
{
    std::vector<BadDocument> cases;
    for (const char* key : {"architecture", "filesystem", "shellOutput", "commandOutput",
                            "allowsDelayedShellCommands", "preferenceOverrides", "internalStatsOverrides",
                            "enabledFeatures", "apiGetResponses", "apiPostResponses"}) {
        // The lambda copies the pointer, not the loop variable, and the literal it points to lives
        // for the whole program, so the case can run long after this loop. A missing key is
        // reported against the object that lacks it, here the top level, hence the empty path.
        cases.push_back({key, [key](QJsonObject& d) { d.remove(QLatin1String(key)); },
                         QStringLiteral("The required key \"%1\" is missing.").arg(QLatin1String(key)),
                         QString()});
    }
    const QString object = QStringLiteral("Expected an object.");
    const QString array = QStringLiteral("Expected an array.");
    const QString text = QStringLiteral("Expected a string.");
    const QString odd = QStringLiteral("Expected a value after every key, found an odd number of elements.");
    // Captures the list by reference, which is fine because add is used only while this function
    // runs. The cases themselves are moved into the list and returned with it.
    auto add = [&](const char* name, std::function<void(QJsonObject&)> change, QString reason, QString path) {
        cases.push_back({name, std::move(change), std::move(reason), std::move(path)});
    };
    // A required key holding null is present with the wrong type, so the expected message is the
    // one about a string and not the one about a missing key.
    add(
        "architecture null", [](QJsonObject& d) { set(d, "architecture", QJsonValue::Null); }, text,
        "architecture");
    add(
        "architecture number", [](QJsonObject& d) { set(d, "architecture", 64); }, text, "architecture");
    add(
        "delayed flag as text", [](QJsonObject& d) { set(d, "allowsDelayedShellCommands", "yes"); },
        QStringLiteral("Expected a boolean."), "allowsDelayedShellCommands");
    add(
        "configured shell number", [](QJsonObject& d) { set(d, "configuredShell", 1); }, text,
        "configuredShell");
    add(
        "shell path boolean", [](QJsonObject& d) { set(d, "shellPath", true); }, text, "shellPath");
    add(
        "filesystem array", [](QJsonObject& d) { set(d, "filesystem", QJsonArray()); }, object, "filesystem");
    add(
        "shell output array", [](QJsonObject& d) { set(d, "shellOutput", QJsonArray()); }, object,
        "shellOutput");
    add(
        "command answer number", [](QJsonObject& d) { set(d, "commandOutput", json(R"({"/bin/ls ": 1})")); },
        text, "commandOutput./bin/ls ");
    add(
        "overrides object", [](QJsonObject& d) { set(d, "preferenceOverrides", QJsonObject()); }, array,
        "preferenceOverrides");
    // One element cannot form a pair. The fault belongs to the array as a whole, so the path
    // carries no index.
    add(
        "override key without value",
        [](QJsonObject& d) { set(d, "preferenceOverrides", json(R"(["display_misc"])")); }, odd,
        "preferenceOverrides");
    // Index 0 is the position of the key in the flat array. Faults in the override that belongs to
    // it are reported at index 1, as in the cases further down.
    add(
        "override of no preference",
        [](QJsonObject& d) {
            set(d, "preferenceOverrides", json(R"(["display_nothing", {"bool": {"_0": true}}])"));
        },
        QStringLiteral("\"display_nothing\" names no preference."), "preferenceOverrides[0]");
    add(
        "override keyed by the case name, not the raw text",
        [](QJsonObject& d) {
            set(d, "preferenceOverrides", json(R"(["displayMisc", {"bool": {"_0": true}}])"));
        },
        QStringLiteral("\"displayMisc\" names no preference."), "preferenceOverrides[0]");
    add(
        "override key number",
        [](QJsonObject& d) { set(d, "preferenceOverrides", json(R"([3, {"bool": {"_0": true}}])")); }, text,
        "preferenceOverrides[0]");
    add(
        "override without key",
        [](QJsonObject& d) { set(d, "preferenceOverrides", json(R"(["display_misc", {}])")); },
        invalidKeyCount, "preferenceOverrides[1]");
    add(
        "override with two keys",
        [](QJsonObject& d) {
            set(d, "preferenceOverrides",
                json(R"(["display_misc", {"bool": {"_0": true}, "string": {"_0": "x"}}])"));
        },
        invalidKeyCount, "preferenceOverrides[1]");
    // The object has exactly one key, yet the message is still the one about the number of keys: a
    // kind that is not recognised does not count as a key found.
    add(
        "override of an unknown kind",
        [](QJsonObject& d) {
            set(d, "preferenceOverrides", json(R"(["display_misc", {"number": {"_0": 1}}])"));
        },
        invalidKeyCount, "preferenceOverrides[1]");
    // The text "true" is not converted. The kind named by the key decides which JSON type has to
    // stand under _0.
    add(
        "bool override holding text",
        [](QJsonObject& d) {
            set(d, "preferenceOverrides", json(R"(["display_misc", {"bool": {"_0": "true"}}])"));
        },
        QStringLiteral("The \"bool\" override needs a boolean under \"_0\"."), "preferenceOverrides[1]");
    add(
        "override without _0",
        [](QJsonObject& d) { set(d, "preferenceOverrides", json(R"(["display_misc", {"bool": {}}])")); },
        QStringLiteral("A preference override needs an object with the key \"_0\"."),
        "preferenceOverrides[1]");
    add(
        "statistic with a fraction",
        [](QJsonObject& d) { set(d, "internalStatsOverrides", json(R"({"times_launched": 1.5})")); },
        QStringLiteral("Expected an integer."), "internalStatsOverrides.times_launched");
    add(
        "statistic as text",
        [](QJsonObject& d) { set(d, "internalStatsOverrides", json(R"({"times_launched": "3"})")); },
        QStringLiteral("Expected an integer."), "internalStatsOverrides.times_launched");
    add(
        "features object", [](QJsonObject& d) { set(d, "enabledFeatures", QJsonObject()); }, array,
        "enabledFeatures");
    // The first flag is valid, so the error has to point at index 1, which shows that the path
    // follows the element and not just the array.
    add(
        "unknown feature",
        [](QJsonObject& d) { set(d, "enabledFeatures", json(R"(["placeholder", "teleport"])")); },
        QStringLiteral("Unknown feature flag: teleport"), "enabledFeatures[1]");
    add(
        "responses object", [](QJsonObject& d) { set(d, "apiGetResponses", QJsonObject()); }, array,
        "apiGetResponses");
    add(
        "response url without response",
        [](QJsonObject& d) { set(d, "apiPostResponses", json(R"(["https://karstwell.test/a"])")); }, odd,
        "apiPostResponses");
    add(
        "empty url",
        [](QJsonObject& d) {
            set(d, "apiGetResponses",
                json(R"(["", {"statusCode": 200, "headers": {}, "requestDuration": 0}])"));
        },
        QStringLiteral("\"\" is not a valid URL."), "apiGetResponses[0]");
    add(
        "url with a space",
        [](QJsonObject& d) {
            set(d, "apiGetResponses",
                json(
                    R"(["https://karstwell test/", {"statusCode": 200, "headers": {}, "requestDuration": 0}])"));
        },
        QStringLiteral("\"https://karstwell test/\" is not a valid URL."), "apiGetResponses[0]");
    // A lone surrogate would be written percent-encoded and read back as another URL.
    add(
        "url with a lone surrogate",
        [](QJsonObject& d) {
            set(d, "apiGetResponses", json(R"(["\ud80c", {"statusCode": 200, "headers": {}, "requestDuration": 0}])"));
        },
        // The message travels as UTF-8, which has no form for the surrogate.
        QStringLiteral("\"?\" is not a valid URL."), "apiGetResponses[0]");
    add(
        "installation change text", [](QJsonObject& d) { set(d, "phpInstallationChange", "soon"); }, object,
        "phpInstallationChange");
    // The path names the object in which the key is missing, not the missing key. The key itself
    // appears only in the message.
    add(
        "installation change without its name",
        [](QJsonObject& d) { set(d, "phpInstallationChange", json(R"({"commandOutputs": {}})")); },
        QStringLiteral("The required key \"notificationName\" is missing."), "phpInstallationChange");
    // The deepest path among these cases: field, inner map and command line, with the trailing
    // space of the key "a " kept at the end.
    add(
        "installation change answer number",
        [](QJsonObject& d) {
            set(d, "phpInstallationChange",
                json(R"({"notificationName": "n", "commandOutputs": {"a ": false}})"));
        },
        text, "phpInstallationChange.commandOutputs.a ");
    return cases;
}

// Nested records fail with the reason their own reader gives.
struct BadNested
{
    const char* name;
    const char* key;
    const char* value;
    // Reads the broken record directly with its own type's reader, and is expected to throw. This
    // supplies the expected reason, so the wording of nested errors is not repeated here.
    std::function<void()> ownReader;
    QString codingPath;
};

std::vector<BadNested> badNested()
{
    // Each of these texts holds the complete value of one top-level key and breaks one rule inside
    // the nested record. The key of the record, such as /a or ls, reappears at the end of the
    // expected path.
    const char* fileWithoutKind = R"({"/a": {"type": {}, "readOnly": false}})";
    const char* fileWithoutFlag = R"({"/a": {"type": {"text": {}}}})";
    const char* answerWithoutTransactions = R"({"ls": {"items": []}})";
    const char* pieceWithBadStream =
        R"({"ls": {"items": [{"delay": 0, "output": "x", "stream": {"stdOut": {}, "stdErr": {}}}], "transactions": []}})";
    const char* responseWithoutDuration =
        R"(["https://karstwell.test/a", {"statusCode": 200, "headers": {}}])";
    // Takes the record out of the same text that is later put into the document, so both readers
    // are certain to see the same broken value.
    auto inner = [](const char* text, const char* key) {
        return QJsonDocument::fromJson(QByteArray(text)).object().value(QLatin1String(key));
    };
    // The readers run after this function has returned, so they capture by value. The copied
    // pointers refer to string literals and stay valid. The web response sits in a flat array of
    // addresses and responses, which is why it is taken from position 1 and reported there.
    return {
        {"file without a kind", "filesystem", fileWithoutKind,
         [=] { FakeFile::fromJson(inner(fileWithoutKind, "/a")); }, QStringLiteral("filesystem./a")},
        {"file without readOnly", "filesystem", fileWithoutFlag,
         [=] { FakeFile::fromJson(inner(fileWithoutFlag, "/a")); }, QStringLiteral("filesystem./a")},
        {"shell answer without transactions", "shellOutput", answerWithoutTransactions,
         [=] { BatchFakeShellOutput::fromJson(inner(answerWithoutTransactions, "ls")); },
         QStringLiteral("shellOutput.ls")},
        {"shell piece with two streams", "shellOutput", pieceWithBadStream,
         [=] { BatchFakeShellOutput::fromJson(inner(pieceWithBadStream, "ls")); },
         QStringLiteral("shellOutput.ls")},
        {"web response without duration", "apiGetResponses", responseWithoutDuration,
         [=] { FakeWebApiResponse::fromJson(json(responseWithoutDuration).toArray().at(1)); },
         QStringLiteral("apiGetResponses[1]")},
    };
}

} // namespace

TEST(TestableConfiguration, EveryBrokenRuleMakesTheWholeDocumentUnreadable)
{
    // The valid starting point is itself readable.
    ASSERT_NO_THROW(read(fullConfiguration().toJson()));

    for (const BadDocument& bad : badDocuments()) {
        SCOPED_TRACE(bad.name);
        // Built anew for each case, so that changes do not pile up and an earlier fault cannot
        // hide the one being tested.
        QJsonObject document = fullConfiguration().toJson();
        bad.change(document);
        try {
            read(document);
            // Records the failure without leaving the test, so the remaining cases still run. The
            // trace above tells which case it was.
            ADD_FAILURE() << "the document was read";
        } catch (const TestableConfigurationError& error) {
            EXPECT_EQ(error.message(), bad.reason);
            EXPECT_EQ(error.codingPath, bad.codingPath);
        }
    }
}

TEST(TestableConfiguration, BrokenNestedRecordsFailWithTheirOwnReason)
{
    for (const BadNested& bad : badNested()) {
        SCOPED_TRACE(bad.name);
        // Stays empty if the nested reader does not throw, in which case the comparison of
        // messages below is likely to fail as well.
        QString ownReason;
        try {
            bad.ownReader();
            ADD_FAILURE() << "the nested record was read on its own";
        } catch (const JsonDecodingError& error) {
            ownReason = error.message();
        }
        // The minimal document has nothing else inside its containers, so the broken record is the
        // only thing the reader can object to.
        QJsonObject document = minimalDocument();
        set(document, bad.key, json(bad.value));
        try {
            read(document);
            ADD_FAILURE() << "the document was read";
        } catch (const TestableConfigurationError& error) {
            // The outer reader turns the nested error into its own type and adds the path, but
            // must leave the message as it was.
            EXPECT_EQ(error.message(), ownReason);
            EXPECT_EQ(error.codingPath, bad.codingPath);
        }
    }
}

TEST(TestableConfiguration, DocumentThatIsNoObjectOrNoJsonIsUnreadable)
{
    struct Case
    {
        const char* text;
        // Only the beginning is compared, because what follows "The document is not valid JSON: "
        // comes from the parser. An array is valid JSON of the wrong type and so gets a different
        // message, while a bare string, a truncated object and empty text are refused by the
        // parser.
        const char* reasonStart;
    };
    for (const Case& c :
         {Case{"[]", "Expected an object."}, Case{"\"arm64\"", "The document is not valid JSON: "},
          Case{"{\"architecture\": ", "The document is not valid JSON: "},
          Case{"", "The document is not valid JSON: "}}) {
        SCOPED_TRACE(c.text);
        try {
            TestableConfiguration::fromJsonDocument(QByteArray(c.text));
            ADD_FAILURE() << "the document was read";
        } catch (const TestableConfigurationError& error) {
            EXPECT_TRUE(error.message().startsWith(QLatin1String(c.reasonStart)))
                << error.message().toStdString();
        }
    }
}

TEST(TestableConfiguration, ErrorDescriptionNamesWhereTheDocumentWentWrong)
{
    QJsonObject document = minimalDocument();
    set(document, "preferenceOverrides", json(R"(["display_misc", {}])"));
    try {
        read(document);
        FAIL() << "the document was read";
    } catch (const TestableConfigurationError& error) {
        // The path is appended to the message in parentheses. For this document the result ends in
        // " (at preferenceOverrides[1])".
        EXPECT_EQ(error.description(), invalidKeyCount + QStringLiteral(" (at preferenceOverrides[1])"));
    }
}

namespace {

// What reading a document's text gives: the configuration, or the error's description.
std::variant<TestableConfiguration, QString> outcome(const QByteArray& text, qsizetype parallelFrom)
{
    // Index 0 of the result means the text was read and index 1 that it was refused. Other
    // exception types are not caught, so they fail the calling test instead of passing as a
    // refusal.
    try {
        return TestableConfiguration::fromJsonDocument(text, parallelFrom);
    } catch (const TestableConfigurationError& error) {
        return error.description();
    }
}

} // namespace

namespace {

// Holds raw text rather than a QJsonObject, because repeated keys, escaped spellings, key order
// and broken syntax cannot be expressed in a parsed object.
struct AnswersLayout
{
    const char* name;
    QByteArray text;
    // The expected result of reading the text in one piece, so that two ways of reading which are
    // wrong in the same manner do not pass by agreeing with each other.
    bool readable;
};

// Documents whose shell answers lie in every place and shape a reader of them must cope with.
std::vector<AnswersLayout> answersLayouts()
{
    const QByteArray full = fullConfiguration().toJsonDocument();
    // The compact form has no optional white space, which gives the byte replacements below one
    // fixed spelling to search for.
    const QByteArray compact = QJsonDocument(fullConfiguration().toJson()).toJson(QJsonDocument::Compact);
    QFile demo(QStringLiteral(":/demo-machine.json"));
    // Compiled in: it opens, or every case below fails on its first line.
    demo.open(QIODevice::ReadOnly);
    // The same bytes that stand after the shellOutput key in the compact text, since QJsonObject
    // writes its keys in sorted order both times. That makes it possible to cut the value out or
    // swap it as a plain piece of text.
    const QByteArray answers = QJsonDocument(fullConfiguration().toJson().value("shellOutput").toObject())
                                   .toJson(QJsonDocument::Compact);
    // Works on a fresh copy and changes every occurrence, so replacing "items":[ damages both
    // answers. A pattern that is not found leaves the text unchanged without any notice, which
    // matters when the fixture is edited.
    const auto replaced = [&compact](const QByteArray& from, const QByteArray& to) {
        QByteArray text = compact;
        return text.replace(from, to);
    };
    return {
        {"the demonstration machine", demo.readAll(), true},
        {"indented", full, true},
        {"compact", compact, true},
        {"the answers last", replaced("\"shellOutput\":" + answers + ",", "") .chopped(1) + ",\"shellOutput\":" + answers + "}", true},
        {"the answers twice", replaced("\"shellOutput\":", "\"shellOutput\":{},\"shellOutput\":"), true},
        {"an escaped second key", replaced("\"shellOutput\":", "\"shellOutput\":{},\"shell\\u004futput\":"), true},
        {"an escaped key alone", replaced("\"shellOutput\":", "\"shell\\u004futput\":"), true},
        {"answers that are no object", replaced("\"shellOutput\":" + answers, "\"shellOutput\":[]"), false},
        {"an answer that breaks a rule",
         replaced("\"items\":[", "\"items\":7,\"x\":["), false},
        {"broken answers and a broken later key",
         replaced("\"items\":[", "\"items\":7,\"x\":[").replace("\"commandOutput\":{", "\"commandOutput\":{\"a\":1,"), false},
        {"a broken later key only", replaced("\"commandOutput\":{", "\"commandOutput\":{\"a\":1,"), false},
        {"no JSON inside the answers", replaced("\"transactions\":[", "\"transactions\":[,"), false},
        {"text after the object", compact + " x", false},
        {"an unterminated string", compact.left(compact.indexOf("Pouring")), false},
        {"a blank inside a bare word", replaced("\"allowsDelayedShellCommands\":true", "\"allowsDelayedShellCommands\":tr ue"), false},
        {"brackets that do not pair", replaced("\"transactions\":[]", "\"transactions\":[}"), false},
        {"answers with an empty line", replaced("\"shellOutput\":{", "\"shellOutput\":{\"\":{\"items\":[],\"transactions\":[]},"), true},
        {"an answer for a key that is escaped", replaced("\"shellOutput\":{", "\"shellOutput\":{\"a\\\"b \\u00e9\":{\"items\":[],\"transactions\":[]},"), true},
        {"a key twice among the answers", replaced("\"shellOutput\":{", "\"shellOutput\":{\"x\":7,\"x\":{\"items\":[],\"transactions\":[]},"), true},
        {"no answers", replaced("\"shellOutput\":" + answers, "\"shellOutput\":{ }"), true},
    };
}

} // namespace

// Reading the shell answers on a thread of their own changes nothing: every document, readable or
// not, gives what reading it in one piece gives, whatever the shape of its text.
TEST(TestableConfiguration, TheShellAnswersReadApartGiveWhatOnePieceGives)
{
    for (const AnswersLayout& c : answersLayouts()) {
        SCOPED_TRACE(c.name);
        // A threshold of 0 lets a text of any length take the separate path, while the largest
        // possible value on the next line keeps the reading in one piece.
        const auto apart = outcome(c.text, 0);
        const auto whole = outcome(c.text, std::numeric_limits<qsizetype>::max());
        // Must end the test on a mismatch, because the std::get calls below would throw when asked
        // for the alternative that is not held.
        ASSERT_EQ(apart.index(), whole.index()) << (whole.index() == 1 ? std::get<1>(whole).toStdString() : "");
        EXPECT_EQ(whole.index() == 0, c.readable) << (whole.index() == 1 ? std::get<1>(whole).toStdString() : "");
        // Refused texts must give the same description too. This matters most for the text with
        // two faults, where both ways have to report the same one.
        if (whole.index() == 0)
            EXPECT_TRUE(std::get<0>(apart) == std::get<0>(whole));
        else
            EXPECT_EQ(std::get<1>(apart), std::get<1>(whole));
    }
}

// Deferring the answers keeps what is read: a document read so, with each answer decoded when
// asked for, gives what reading it whole gives; and what one way refuses, the other never
// accepts in full.
TEST(TestableConfiguration, DeferredAnswersDecodeToWhatReadingWholeGives)
{
    // Names the layouts whose answers really were deferred. Without it the test would also pass if
    // the reader fell back to reading everything whole each time.
    QStringList cut;
    for (const AnswersLayout& c : answersLayouts()) {
        SCOPED_TRACE(c.name);
        const auto whole = outcome(c.text, std::numeric_limits<qsizetype>::max());
        std::optional<TestableConfiguration> deferred;
        try {
            deferred = TestableConfiguration::fromJsonDocumentDeferringAnswers(c.text);
            // A successful reading need not have deferred anything. If this is not set, the
            // answers are expected in shellOutput already and the comparison below applies as it
            // is.
            if (deferred->deferredShellOutput) {
                // Noted before decoding on purpose: the layout with an answer that breaks a rule
                // is expected in this list although decoding it throws on the next step.
                cut << QString::fromLatin1(c.name);
                for (auto&& [line, answer] : deferred->deferredShellOutput->decodeAll().asKeyValueRange())
                    deferred->shellOutput.insert(line, answer);
                // With the answers moved into shellOutput, dropping the deferred store gives the
                // configuration the same form as one read whole.
                deferred->deferredShellOutput.reset();
            }
        } catch (const TestableConfigurationError& error) {
            // Covers an error from the first reading as well as one from decoding. Only the
            // refusal is compared, not the description, so the two ways may name different faults.
            ASSERT_EQ(whole.index(), 1u) << "refused deferred only: " << error.description().toStdString();
            continue;
        }
        // The opposite direction: once all answers have been decoded without an error, reading the
        // text whole must have succeeded too.
        ASSERT_EQ(whole.index(), 0u) << "read deferred only; whole: " << std::get<1>(whole).toStdString();
        EXPECT_TRUE(*deferred == std::get<0>(whole));
    }
    // The answers of these were cut apart, not read whole.
    for (const char* name : {"the demonstration machine", "indented", "compact", "the answers last",
                             "an answer for a key that is escaped", "an answer that breaks a rule"})
        EXPECT_TRUE(cut.contains(QString::fromLatin1(name))) << name;
}

// The answers a reading defers are written back as they were read.
TEST(TestableConfiguration, DeferredAnswersAreWrittenBack)
{
    const TestableConfiguration original = fullConfiguration();
    const TestableConfiguration deferred =
        TestableConfiguration::fromJsonDocumentDeferringAnswers(original.toJsonDocument());
    // Ends the test if nothing was deferred, since the size check below dereferences this and the
    // round trip would then say nothing about deferred answers.
    ASSERT_TRUE(deferred.deferredShellOutput);
    // The answers are in one place only: the ordinary map stays empty while the deferred store
    // reports the full number, two for this fixture.
    EXPECT_TRUE(deferred.shellOutput.isEmpty());
    EXPECT_EQ(deferred.deferredShellOutput->size(), original.shellOutput.size());
    // Writing has to take the answers from the deferred store. If it used only the empty map, the
    // document would still be readable but would have lost both answers.
    EXPECT_TRUE(TestableConfiguration::fromJsonDocument(deferred.toJsonDocument()) == original);
}
