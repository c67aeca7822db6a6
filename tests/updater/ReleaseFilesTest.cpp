/*
 * Checks the files that describe a release: the cask, the JSON manifest and the signature, along
 * with the script that makes them. The parsers are first fed text written here, good and bad. Then
 * the release script runs on a small bundle, and its cask is read back to supply the identifier,
 * digest and signature that are verified. Variations of those values must fail, and releases that
 * contradict their bundle, build folder or options must be refused before a cask is written.
 */
#include "KwAppUpdater/KwCaskFile.h"
#include "KwAppUpdater/ReleaseManifest.h"
#include "KwAppUpdater/ReleaseSignature.h"
#include "UpdateFixtures.h"
#include "app/update/CaskFile.h"
#include "core/Log.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace KwAppUpdater;

namespace {

// Indentation, trailing spaces and a blank line are deliberate: the parser has to trim lines and
// skip empty ones before it looks for 'cask' and 'end'.
const QString validCask = QStringLiteral("  cask 'karstwell' do  \n\n"
                                         "  version '7.2.0,1500'\n"
                                         "  sha256 'abc'\n"
                                         "  url 'https://example.org/download/v7.2.0/Karstwell.zip'\n"
                                         "  name 'Karstwell'\n"
                                         "end\n");

TEST(CaskFileParsing, ReadsQuotedPairsOfTrimmedLines)
{
    QStringList errors;
    // The parser reports problems through this callback, not through its return value, so an empty
    // list is a separate check from getting a result.
    const auto cask = KwCaskFile::parse(validCask, [&](const QString& line) { errors << line; });
    ASSERT_TRUE(cask);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(cask->version(), QStringLiteral("7.2.0,1500"));
    EXPECT_EQ(cask->properties.value(QStringLiteral("cask")), QStringLiteral("karstwell"));
    EXPECT_EQ(cask->url(), QStringLiteral("https://example.org/download/v7.2.0/Karstwell.zip"));
}

// Pairs a broken cask with the one message it must produce. The first has six lines of text but
// only three that are not blank, so it is too short. The second has four and fails on its first
// word. The third uses double quotes, so its version is not read as a property. The fourth is just
// long enough but lacks sha256.
TEST(CaskFileParsing, NamesWhyAFileIsRejected)
{
    const struct
    {
        QString text;
        QString error;
    } cases[] = {
        {QStringLiteral("\ncask 'k' do\n\nversion '1.0'\n\nend\n"),
         QStringLiteral("The CaskFile is <4 lines long, which is too short")},
        {QStringLiteral("formula 'k' do\nversion '1'\nname 'k'\nend"),
         QStringLiteral("The CaskFile does not start with 'cask' or does not end with 'end'")},
        {QString(validCask).replace(QStringLiteral("version '7.2.0,1500'"),
                                    QStringLiteral("version \"7.2.0\"")),
         QStringLiteral("Property 'version' expected on CaskFile, assuming CaskFile is invalid")},
        {QStringLiteral("cask 'k' do\nversion '1.0'\nurl 'https://x/y'\nend"),
         QStringLiteral("Property 'sha256' expected on CaskFile, assuming CaskFile is invalid")},
    };
    for (const auto& c : cases) {
        QStringList errors;
        EXPECT_FALSE(KwCaskFile::parse(c.text, [&](const QString& line) { errors << line; }));
        // Compares the whole list, so one message is allowed and no more. The last case also lacks
        // a name, yet only sha256 is reported: parsing stops at the first missing property.
        EXPECT_EQ(errors, QStringList{c.error});
    }
    // The main program's reader takes no callback and writes the same message to the log. The
    // capture has to exist before the call to see it.
    Log::Capture capture;
    EXPECT_FALSE(CaskFile::from(cases[0].text));
    EXPECT_TRUE(capture.contains(cases[0].error));
}

TEST(ReleaseManifestFile, WritesOneLineThatReadsBackWithEscapes)
{
    // The URL holds a quote and a backslash, the two characters that must be escaped inside a JSON
    // string. The expected text below shows both with a backslash in front.
    const ReleaseManifest manifest{QStringLiteral("https://example.org/a\"b\\c.zip"), QString(64, u'a'),
                                   QStringLiteral("c2ln")};
    const QString line = manifest.toJson();
    EXPECT_FALSE(line.contains(u'\n'));
    EXPECT_TRUE(
        line.startsWith(QStringLiteral("{ \"url\": \"https://example.org/a\\\"b\\\\c.zip\", \"sha256\": ")));
    const auto back = ReleaseManifest::fromJson(line.toUtf8());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url, manifest.url);
    EXPECT_EQ(back->signature, manifest.signature);

    // Unknown keys are ignored, key order does not matter and a signature is not required to
    // parse. The lines below show that url and sha256 are required, and that a number is not
    // accepted as a digest.
    EXPECT_TRUE(ReleaseManifest::fromJson(R"({"extra": 1, "sha256": "x", "url": "u"})"));
    EXPECT_FALSE(ReleaseManifest::fromJson(R"({"url": "u"})"));
    EXPECT_FALSE(ReleaseManifest::fromJson(R"({"url": "u", "sha256": 5})"));
    EXPECT_FALSE(ReleaseManifest::fromJson("not json"));
}

TEST(ReleaseScript, SignsTheArchiveSoTheSignatureVerifiesOnlyWithItsKey)
{
    QTemporaryDir dir;
    const auto key = updatetest::SigningKey::make(dir.path());
    // A second key pair, made in its own folder. It is as well formed as the first, so a failure
    // to verify with it can only come from being the wrong key.
    const auto other = updatetest::SigningKey::make(dir.path() + QStringLiteral("/other"));
    ASSERT_FALSE(key.publicKeyBase64.isEmpty());
    updatetest::makeBundle(dir.filePath(QStringLiteral("Karstwell.app")),
                           QStringLiteral("com.orlundt.karstwell"), QStringLiteral("9.0.0"),
                           QStringLiteral("3"), QStringLiteral("exit 0"));
    const auto release = updatetest::makeRelease(
        dir.filePath(QStringLiteral("Karstwell.app")), key, QStringLiteral("9.0.0"), QStringLiteral("3"),
        QStringLiteral("https://example.org/dl/v9.0.0"), dir.filePath("out"));
    const auto cask = CaskFile::from(release.caskText);
    ASSERT_TRUE(cask);
    EXPECT_EQ(cask->version(), QStringLiteral("9.0.0,3"));
    EXPECT_EQ(cask->url(), QStringLiteral("https://example.org/dl/v9.0.0/Karstwell-9.0.0.zip"));
    // Computed here from the archive's own bytes instead of taken from the cask, so the cask's
    // digest is checked against the real file. toHex() writes lower-case digits, 64 of them for
    // SHA-256.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(updatetest::readFile(release.archivePath), QCryptographicHash::Sha256)
            .toHex());
    EXPECT_EQ(cask->sha256(), digest);

    EXPECT_EQ(cask->identifier(), QStringLiteral("com.orlundt.karstwell"));

    // The version and build are written out and the rest comes from the cask, so this passes only
    // if the script signed the same four values it was asked to release.
    const ReleaseIdentity signedOne{cask->identifier(), QStringLiteral("9.0.0"), QStringLiteral("3"),
                                    cask->sha256()};
    EXPECT_TRUE(ReleaseSignature::verify(signedOne, cask->signature(), key.publicKeyBase64));
    // Upper-case digits are the same digest.
    ReleaseIdentity upper = signedOne;
    upper.sha256 = upper.sha256.toUpper();
    EXPECT_TRUE(ReleaseSignature::verify(upper, cask->signature(), key.publicKeyBase64));
    EXPECT_FALSE(ReleaseSignature::verify(signedOne, cask->signature(), other.publicKeyBase64));
    // A missing signature and one that cannot be decoded give a plain false, the same as a wrong
    // one.
    EXPECT_FALSE(ReleaseSignature::verify(signedOne, QString(), key.publicKeyBase64));
    EXPECT_FALSE(ReleaseSignature::verify(signedOne, QStringLiteral("!!not base64"), key.publicKeyBase64));

    // The signature vouches for every part: none can be swapped under it.
    QString otherDigest = digest;
    // Changes only the first digit, to 1 if it was 0 and to 0 otherwise. The result always differs
    // from the real digest and still has 64 valid hex digits, so it cannot be turned down for its
    // form.
    otherDigest[0] = otherDigest[0] == u'0' ? u'1' : u'0';
    // Each row departs from the signed identity in a single field and is checked with the right
    // key and the real signature. The short digest loses its last digit. The final row puts a line
    // break and a version line into the identifier, to show that a field cannot pose as an
    // additional line of the signed text.
    const struct
    {
        const char* what;
        ReleaseIdentity identity;
    } changed[] = {
        {"other digest", {signedOne.identifier, signedOne.version, signedOne.build, otherDigest}},
        {"short digest", {signedOne.identifier, signedOne.version, signedOne.build, digest.left(63)}},
        {"other version", {signedOne.identifier, QStringLiteral("9.0.1"), signedOne.build, digest}},
        {"other build", {signedOne.identifier, signedOne.version, QStringLiteral("4"), digest}},
        {"other identifier", {QStringLiteral("com.orlundt.karstwell.dev"), signedOne.version, signedOne.build,
                              digest}},
        {"a line smuggled in", {signedOne.identifier + QStringLiteral("\nversion=9.0.0"), signedOne.version,
                                signedOne.build, digest}},
    };
    for (const auto& c : changed) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ReleaseSignature::verify(c.identity, cask->signature(), key.publicKeyBase64));
    }
    // A signature in the old form (over the digest alone) vouches for nothing.
    QString oldForm;
    // With sh -c, the first argument after the script is $0 and the next is $1, so $0 is the key's
    // path and $1 the digest. printf adds no line break to the signed text, and -w0 keeps the
    // base64 on one line. The signature itself is made with the right key; only the text under it
    // differs.
    updatetest::run(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("printf 'karstwell-release-sha256:%s' \"$1\" > \"$0.old\" && openssl "
                                    "pkeyutl -sign -rawin -inkey \"$0\" -in \"$0.old\" | base64 -w0"),
                     key.pemPath, digest},
                    &oldForm);
    EXPECT_FALSE(ReleaseSignature::verify(signedOne, oldForm.trimmed(), key.publicKeyBase64));
}

// Runs the script with arguments that contradict what it is given, and expects exit code 2, a
// message that names the reason, and no cask.
TEST(ReleaseScript, RefusesAReleaseThatIsNotWhatItWouldSay)
{
    QTemporaryDir dir;
    const auto key = updatetest::SigningKey::make(dir.path());
    updatetest::makeBundle(dir.filePath(QStringLiteral("Karstwell.app")),
                           QStringLiteral("com.orlundt.karstwell"), QStringLiteral("9.0.0"),
                           QStringLiteral("3"), QStringLiteral("exit 0"));
    // A build folder made from another version than version.txt says.
    const QString stale = dir.filePath(QStringLiteral("stale-build"));
    // Only this file is needed in the folder: the script reports the version mismatch before it
    // complains about the absent program files.
    updatetest::writeFile(stale + QStringLiteral("/karstwell-version.txt"), "version=0.1.0\nbuild=1\n");
    const QString bundle = dir.filePath(QStringLiteral("Karstwell.app"));
    // Added after the arguments of each case. All cases share one output folder, so a cask written
    // by any of them would also fail the checks of those that follow.
    const QStringList common{QStringLiteral("--url-base"), QStringLiteral("https://example.org/dl"),
                             QStringLiteral("--out"), dir.filePath(QStringLiteral("out"))};
    // The bundle made above is 9.0.0 (3). The first row asks for 9.1.0 with the same build, so
    // only the version disagrees; the second changes only the identifier. The last points to a key
    // file that is never created and expects the command for making one.
    const struct
    {
        const char* what;
        QStringList arguments;
        QString says;
    } cases[] = {
        {"another version than the bundle's",
         {QStringLiteral("--key"), key.pemPath, QStringLiteral("--version"), QStringLiteral("9.1.0"),
          QStringLiteral("--build"), QStringLiteral("3"), QStringLiteral("--bundle"), bundle},
         QStringLiteral("This release is 9.0.0 (3), not 9.1.0 (3)")},
        {"another identifier than the bundle's",
         {QStringLiteral("--key"), key.pemPath, QStringLiteral("--identifier"), QStringLiteral("com.orlundt.karstwell.dev"),
          QStringLiteral("--bundle"), bundle},
         QStringLiteral("does not name com.orlundt.karstwell.dev")},
        {"a build older than version.txt",
         {QStringLiteral("--key"), key.pemPath, QStringLiteral("--build-dir"), stale},
         QStringLiteral("is 0.1.0 (1), but version.txt says")},
        {"no key yet",
         {QStringLiteral("--key"), dir.filePath(QStringLiteral("missing.pem")), QStringLiteral("--bundle"), bundle},
         QStringLiteral("make one with openssl genpkey -algorithm ed25519 -out")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString output;
        const int code = updatetest::run(
            QStringLiteral("bash"), QStringList{QStringLiteral(KW_SOURCE_DIR "/scripts/make-release.sh")} + c.arguments + common,
            &output);
        EXPECT_EQ(code, 2) << output.toStdString();
        EXPECT_TRUE(output.contains(c.says)) << output.toStdString();
        // A refusal must come before the cask is written, as the cask is the file that offers the
        // release to the main program.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/karstwell.rb"))));
    }
}

} // namespace
