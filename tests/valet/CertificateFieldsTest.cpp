// The DER reader of the certificate's three values, held against the TLS library's certificate
// object on certificates openssl makes here and now.
#include "valet/CertificateFields.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

struct Made
{
    const char* name;
    QString key;     // "ec" or "rsa"
    QString subject; // openssl's -subj form
    QString mask;    // openssl's string_mask: utf8only, or default for T61String and BMPString
    QString notBefore;
    QString notAfter; // both empty: a version 3 certificate with extensions, valid for 30 days
};

// The certificate's DER bytes: self-signed by `openssl ca` with the given dates, or made by
// `openssl req -x509` (version 3, extensions) when no dates are given.
QByteArray make(const Made& made)
{
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
    };
    const auto run = [&](QStringList arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        openssl.start(QStringLiteral("openssl"), arguments);
        openssl.waitForFinished(60000);
        if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
            ADD_FAILURE() << made.name << ": openssl failed: " << openssl.readAllStandardError().toStdString();
    };
    write(QStringLiteral("db.txt"), QByteArray());
    write(QStringLiteral("serial"), "1000\n");
    write(QStringLiteral("openssl.cnf"),
          "[ca]\ndefault_ca = local\n[local]\ndatabase = db.txt\nserial = serial\nnew_certs_dir = .\n"
          "default_md = sha256\npolicy = anything\nunique_subject = no\npreserve = yes\nstring_mask = " +
              made.mask.toUtf8() +
              "\n[anything]\ncountryName = optional\norganizationName = optional\n"
              "organizationalUnitName = optional\ncommonName = optional\n"
              "[req]\ndistinguished_name = dn\nstring_mask = " +
              made.mask.toUtf8() + "\n[dn]\n");
    const QStringList key = made.key == QStringLiteral("rsa")
                                ? QStringList{QStringLiteral("-newkey"), QStringLiteral("rsa:2048")}
                                : QStringList{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                              QStringLiteral("ec_paramgen_curve:prime256v1")};
    const QStringList common = {QStringLiteral("-config"), QStringLiteral("openssl.cnf"), QStringLiteral("-utf8")};
    if (made.notBefore.isEmpty()) {
        run(QStringList{QStringLiteral("req")} + common + key +
            QStringList{QStringLiteral("-x509"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                        QStringLiteral("key.pem"), QStringLiteral("-days"), QStringLiteral("30"),
                        QStringLiteral("-subj"), made.subject, QStringLiteral("-outform"), QStringLiteral("DER"),
                        QStringLiteral("-out"), QStringLiteral("cert.der")});
    } else {
        run(QStringList{QStringLiteral("req")} + common + key +
            QStringList{QStringLiteral("-new"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                        QStringLiteral("key.pem"), QStringLiteral("-subj"), made.subject, QStringLiteral("-out"),
                        QStringLiteral("request.csr")});
        run(QStringList{QStringLiteral("ca")} + common +
            QStringList{QStringLiteral("-batch"), QStringLiteral("-selfsign"), QStringLiteral("-keyfile"),
                        QStringLiteral("key.pem"), QStringLiteral("-in"), QStringLiteral("request.csr"),
                        QStringLiteral("-out"), QStringLiteral("cert.pem"), QStringLiteral("-startdate"),
                        made.notBefore, QStringLiteral("-enddate"), made.notAfter, QStringLiteral("-notext")});
        run({QStringLiteral("x509"), QStringLiteral("-in"), QStringLiteral("cert.pem"), QStringLiteral("-outform"),
             QStringLiteral("DER"), QStringLiteral("-out"), QStringLiteral("cert.der")});
    }
    QFile der(dir.filePath(QStringLiteral("cert.der")));
    der.open(QIODevice::ReadOnly);
    return der.readAll();
}

// What the TLS library's certificate object says, in the reader's terms (the first common name
// it lists, when non-empty).
std::optional<CertificateFields::Fields> library(const QByteArray& der)
{
    const QSslCertificate certificate(der, QSsl::Der);
    if (certificate.isNull())
        return std::nullopt;
    CertificateFields::Fields fields;
    const QStringList names = certificate.subjectInfo(QSslCertificate::CommonName);
    if (!names.isEmpty() && !names.first().isEmpty())
        fields.commonName = names.first();
    if (certificate.effectiveDate().isValid())
        fields.notBefore = certificate.effectiveDate().toUTC();
    if (certificate.expiryDate().isValid())
        fields.notAfter = certificate.expiryDate().toUTC();
    return fields;
}

std::string shown(const std::optional<QString>& text)
{
    return text ? '"' + text->toStdString() + '"' : std::string("absent");
}

std::string shown(const std::optional<QDateTime>& date)
{
    return date ? date->toString(Qt::ISODate).toStdString() : std::string("absent");
}

void expectSame(const std::optional<CertificateFields::Fields>& read,
                const std::optional<CertificateFields::Fields>& expected, const std::string& name)
{
    ASSERT_EQ(read.has_value(), expected.has_value()) << name;
    if (!read)
        return;
    EXPECT_EQ(shown(read->commonName), shown(expected->commonName)) << name;
    EXPECT_EQ(shown(read->notBefore), shown(expected->notBefore)) << name;
    EXPECT_EQ(shown(read->notAfter), shown(expected->notAfter)) << name;
}

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

const QByteArray& ecCertificate()
{
    static const QByteArray der = make({"ec", QStringLiteral("ec"), QStringLiteral("/O=Laravel Valet/CN=shop.test"),
                                        QStringLiteral("utf8only"), QStringLiteral("20240101000000Z"),
                                        QStringLiteral("20340101000000Z")});
    return der;
}

} // namespace

TEST(CertificateFields, AgreeWithTheTlsLibraryOnCertificatesOpensslMakes)
{
    const QString longName = QStringLiteral("a-very-long-label-of-sixty-three-characters-for-the-site-name-x");
    const QString longOrganisation = QStringLiteral("Organisation of sixty-four characters, the most a name may hold.");
    const std::vector<Made> cases = {
        {"EC, UTCTime", QStringLiteral("ec"), QStringLiteral("/O=Laravel Valet/CN=shop.test"),
         QStringLiteral("utf8only"), QStringLiteral("20240101000000Z"), QStringLiteral("20340101000000Z")},
        {"RSA, UTCTime", QStringLiteral("rsa"), QStringLiteral("/O=Laravel Valet/CN=shop.test"),
         QStringLiteral("utf8only"), QStringLiteral("20240101000000Z"), QStringLiteral("20340101000000Z")},
        {"RSA, version 3 with extensions", QStringLiteral("rsa"), QStringLiteral("/CN=api.test"),
         QStringLiteral("utf8only"), QString(), QString()},
        {"EC, version 3 with extensions", QStringLiteral("ec"), QStringLiteral("/CN=api.test"),
         QStringLiteral("utf8only"), QString(), QString()},
        {"long names", QStringLiteral("rsa"),
         QStringLiteral("/C=NL/O=") + longOrganisation + QStringLiteral("/OU=") + longOrganisation +
             QStringLiteral("/OU=") + longOrganisation + QStringLiteral("/CN=") + longName,
         QStringLiteral("utf8only"), QStringLiteral("20240101000000Z"), QStringLiteral("20340101000000Z")},
        {"a 2050 expiry, GeneralizedTime", QStringLiteral("ec"), QStringLiteral("/CN=later.test"),
         QStringLiteral("utf8only"), QStringLiteral("20491231235959Z"), QStringLiteral("20500101000000Z")},
        {"both dates GeneralizedTime", QStringLiteral("ec"), QStringLiteral("/CN=far.test"),
         QStringLiteral("utf8only"), QStringLiteral("20610301120000Z"), QStringLiteral("21000228235959Z")},
        {"last century, UTCTime", QStringLiteral("ec"), QStringLiteral("/CN=old.test"), QStringLiteral("utf8only"),
         QStringLiteral("19700101000000Z"), QStringLiteral("19991231235959Z")},
        {"no common name", QStringLiteral("ec"), QStringLiteral("/O=Laravel Valet"), QStringLiteral("utf8only"),
         QStringLiteral("20240101000000Z"), QStringLiteral("20340101000000Z")},
        {"UTF-8 common name", QStringLiteral("ec"), QStringLiteral("/CN=日本語.test"), QStringLiteral("utf8only"),
         QStringLiteral("20240101000000Z"), QStringLiteral("20340101000000Z")},
        {"T61String common name", QStringLiteral("ec"), QStringLiteral("/CN=société.test"),
         QStringLiteral("default"), QStringLiteral("20240101000000Z"), QStringLiteral("20340101000000Z")},
        {"BMPString common name", QStringLiteral("ec"), QStringLiteral("/CN=日本.test"), QStringLiteral("default"),
         QStringLiteral("20240101000000Z"), QStringLiteral("20340101000000Z")},
        {"PrintableString common name", QStringLiteral("ec"), QStringLiteral("/CN=plain.test"),
         QStringLiteral("default"), QStringLiteral("20240101000000Z"), QStringLiteral("20340101000000Z")},
    };
    for (const Made& made : cases) {
        const QByteArray der = make(made);
        ASSERT_FALSE(der.isEmpty()) << made.name;
        const auto read = CertificateFields::read(der);
        const auto expected = library(der);
        ASSERT_TRUE(expected.has_value()) << made.name;
        expectSame(read, expected, made.name);
        // The values themselves, where the case names them.
        if (!made.notBefore.isEmpty()) {
            EXPECT_EQ(read->notBefore, QDateTime::fromString(made.notBefore, QStringLiteral("yyyyMMddHHmmss'Z'"))
                                           .toTimeZone(QTimeZone::utc()))
                << made.name;
        }
    }
}

TEST(CertificateFields, ReadTheValuesOfAKnownCertificate)
{
    const auto read = CertificateFields::read(ecCertificate());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->commonName, QStringLiteral("shop.test"));
    EXPECT_EQ(read->notBefore, utc(2024, 1, 1));
    EXPECT_EQ(read->notAfter, utc(2034, 1, 1));
}

// With two common names the reader gives the first in the certificate's order; the TLS library
// lists the last one first, which is why the program does not take its answer here.
TEST(CertificateFields, OfTwoCommonNamesTheFirstIsTheCommonName)
{
    const QByteArray der = make({"two common names", QStringLiteral("ec"), QStringLiteral("/CN=first.test/CN=second.test"),
                                 QStringLiteral("utf8only"), QStringLiteral("20240101000000Z"),
                                 QStringLiteral("20340101000000Z")});
    const auto read = CertificateFields::read(der);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(shown(read->commonName), "\"first.test\"");
    const QStringList listed = QSslCertificate(der, QSsl::Der).subjectInfo(QSslCertificate::CommonName);
    EXPECT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed.contains(QStringLiteral("first.test")));
    EXPECT_EQ(read->notAfter, utc(2034, 1, 1));
}

// Every shortened form of a certificate, and bytes after a whole one, as the TLS library reads them.
TEST(CertificateFields, AgreeWithTheTlsLibraryOnCutAndExtendedBytes)
{
    const QByteArray der = ecCertificate();
    for (qsizetype size = 0; size < der.size(); ++size)
        expectSame(CertificateFields::read(der.left(size)), library(der.left(size)),
                   "the first " + std::to_string(size) + " bytes");
    expectSame(CertificateFields::read(der + QByteArray("trailing bytes")), library(der + QByteArray("trailing bytes")),
               "trailing bytes");
    expectSame(CertificateFields::read(der + der), library(der + der), "two certificates");
}

// Changes to one element of a certificate that leave no readable certificate, or leave only the
// value in question absent.
TEST(CertificateFields, WhatCannotBeReadIsNoCertificateOrNoValue)
{
    const QByteArray der = ecCertificate();
    const auto replaced = [&](const QByteArray& from, const QByteArray& to) {
        QByteArray changed = der;
        const qsizetype at = changed.lastIndexOf(from); // the subject's, after the issuer's
        EXPECT_GE(at, 0) << from.toHex().toStdString();
        return changed.replace(at, from.size(), to);
    };
    const QByteArray notBefore = QByteArray("\x17\x0d", 2) + "240101000000Z";
    const QByteArray notAfter = QByteArray("\x17\x0d", 2) + "340101000000Z";
    const QByteArray commonName = QByteArray::fromHex("0603550403") + QByteArray("\x0c\x09", 2) + "shop.test";
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool certificate;
        bool hasCommonName, hasNotBefore, hasNotAfter;
    };
    const std::vector<Case> cases = {
        {"not a sequence", QByteArray("\x31") + der.mid(1), false, false, false, false},
        {"an indefinite length", QByteArray("\x30\x80", 2) + der.mid(4), false, false, false, false},
        {"a length past the end", QByteArray("\x30\x84\x7f\xff\xff\xff", 6) + der.mid(4), false, false, false, false},
        {"a date that is an integer", replaced(notBefore, QByteArray("\x02\x0d", 2) + "240101000000Z"), false, false,
         false, false},
        {"a UTCTime without seconds", replaced(notBefore, QByteArray("\x17\x0d", 2) + "2401010000+00"), true, true,
         false, true},
        {"February the 30th", replaced(notAfter, QByteArray("\x17\x0d", 2) + "340230000000Z"), true, true, true,
         false},
        {"a local time", replaced(notAfter, QByteArray("\x17\x0d", 2) + "3401010000000"), true, true, true, false},
        {"a common name that is an integer", replaced(commonName, QByteArray::fromHex("0603550403") +
                                                                      QByteArray("\x02\x09", 2) + "shop.test"),
         true, false, true, true},
        {"a common name that is not UTF-8", replaced(commonName, QByteArray::fromHex("0603550403") +
                                                                     QByteArray("\x0c\x09", 2) + "shop\xff.tst"),
         true, false, true, true},
    };
    for (const Case& c : cases) {
        const auto read = CertificateFields::read(c.bytes);
        ASSERT_EQ(read.has_value(), c.certificate) << c.name;
        if (!read)
            continue;
        EXPECT_EQ(read->commonName.has_value(), c.hasCommonName) << c.name;
        EXPECT_EQ(read->notBefore.has_value(), c.hasNotBefore) << c.name;
        EXPECT_EQ(read->notAfter.has_value(), c.hasNotAfter) << c.name;
    }
}
