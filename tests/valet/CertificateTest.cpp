#include "ValetMachine.h"

#include "valet/CertificateValidator.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

const QString path = QStringLiteral("~/.config/valet/Certificates/shop.test.crt");

QDateTime utc(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone::utc());
}

struct Certificates : ::testing::Test
{
    // One valid certificate for every case that only changes its armour.
    static const QString& valid()
    {
        static const QString pem =
            kwtest::makeCertificate(QStringLiteral("shop.test"), QStringLiteral("20240101000000Z"),
                                    QStringLiteral("20340101000000Z"));
        return pem;
    }
    kwtest::ValetMachine machine;
};

} // namespace

TEST_F(Certificates, ReadTheCommonNameAndTheValidityDates)
{
    struct Case
    {
        const char* name;
        QString pem;
        std::optional<QString> commonName;
        QDateTime issued;
        QDateTime expires;
    };
    const std::vector<Case> cases = {
        {"valid", valid(), QStringLiteral("shop.test"), utc(2024, 1, 1), utc(2034, 1, 1)},
        {"expired",
         kwtest::makeCertificate(QStringLiteral("old.test"), QStringLiteral("20200101000000Z"),
                                 QStringLiteral("20210101000000Z")),
         QStringLiteral("old.test"), utc(2020, 1, 1), utc(2021, 1, 1)},
        {"not yet valid",
         kwtest::makeCertificate(QStringLiteral("soon.test"), QStringLiteral("20990101000000Z"),
                                 QStringLiteral("21000101000000Z")),
         QStringLiteral("soon.test"), utc(2099, 1, 1), utc(2100, 1, 1)},
        {"no common name",
         kwtest::makeCertificate(QString(), QStringLiteral("20240101000000Z"),
                                 QStringLiteral("20340101000000Z")),
         std::nullopt, utc(2024, 1, 1), utc(2034, 1, 1)},
        {"Windows line ends", QString(valid()).replace(QStringLiteral("\n"), QStringLiteral("\r\n")),
         QStringLiteral("shop.test"), utc(2024, 1, 1), utc(2034, 1, 1)},
    };
    for (const Case& c : cases) {
        machine.file(QStringLiteral("/Users/jane/.config/valet/Certificates/shop.test.crt"), c.pem);
        const auto values = CertificateValidator(machine.container.get()).values(path);
        ASSERT_TRUE(values.has_value()) << c.name;
        EXPECT_EQ(values->commonName, c.commonName) << c.name;
        EXPECT_EQ(values->issueDate, c.issued) << c.name;
        EXPECT_EQ(values->expirationDate, c.expires) << c.name;
    }
}

TEST_F(Certificates, AnythingButOneCleanCertificateGivesNoDate)
{
    const QString key = QStringLiteral(
        "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg\n-----END PRIVATE "
        "KEY-----\n");
    const std::vector<std::pair<const char*, QString>> cases = {
        {"garbage",
         QStringLiteral("-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n")},
        {"Base64 that is no certificate",
         QStringLiteral("-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n")},
        {"a key block beside it", key + valid()},
        {"empty", QString()},
    };
    for (const auto& [name, pem] : cases) {
        machine.file(QStringLiteral("/Users/jane/.config/valet/Certificates/shop.test.crt"), pem);
        EXPECT_EQ(CertificateValidator(machine.container.get()).expirationDate(path), std::nullopt) << name;
    }
}

TEST_F(Certificates, AnUnreadableFileIsLogged)
{
    kwtest::InfoLog log;
    EXPECT_EQ(CertificateValidator(machine.container.get()).loadCertificateData(path), std::nullopt);
    EXPECT_TRUE(log.capture.contains(QStringLiteral("[E] Failed to read certificate file at ") + path +
                                     QStringLiteral(": ")));
}

TEST(CertificateExpiry, TheWarningWritesTheDateInUtc)
{
    EXPECT_EQ(
        CertificateValidator::expiryWarning(QStringLiteral("shop.test"),
                                            QDateTime(QDate(2024, 5, 1), QTime(13, 4, 5), QTimeZone::utc())),
        QStringLiteral(
            "Certificate for shop.test expired at: 2024-05-01 13:04:05 +0000. It should be renewed."));
}
