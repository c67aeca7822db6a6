// The release built from a build folder carries what the program starts from its own folder.
#include "UpdateFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ReleaseScript, TheBundleFromABuildFolderHoldsTheOwnershipHelperBesideTheProgram)
{
    QTemporaryDir dir;
    const auto key = updatetest::SigningKey::make(dir.path());
    const QString build = dir.filePath(QStringLiteral("build"));
    const QStringList programs{QStringLiteral("Karstwell/karstwell"), QStringLiteral("Karstwell/karstwell-ownership"),
                               QStringLiteral("Karstwell_Self_Updater/Karstwell_Self_Updater")};
    auto release = [&](const QString& out) {
        QString output;
        const int code = updatetest::run(
            QStringLiteral("bash"),
            {QStringLiteral(KW_SOURCE_DIR "/scripts/make-release.sh"), QStringLiteral("--key"), key.pemPath,
             QStringLiteral("--version"), QStringLiteral("9.1.0"), QStringLiteral("--build"), QStringLiteral("3"),
             QStringLiteral("--url-base"), QStringLiteral("https://example.org/dl"), QStringLiteral("--out"),
             dir.filePath(out), QStringLiteral("--build-dir"), build},
            &output);
        return std::make_pair(code, output);
    };
    for (const QString& program : programs) {
        QDir().mkpath(QFileInfo(build + QLatin1Char('/') + program).path());
        updatetest::writeFile(build + QLatin1Char('/') + program, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(build + QLatin1Char('/') + program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const auto [code, output] = release(QStringLiteral("out"));
    ASSERT_EQ(code, 0) << output.toStdString();
    QString listing;
    ASSERT_EQ(updatetest::run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), dir.filePath(QStringLiteral("out/Karstwell-9.1.0.zip"))},
                              &listing),
              0);
    EXPECT_TRUE(listing.contains(QStringLiteral("Karstwell.app/Contents/MacOS/Karstwell\n"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("Karstwell.app/Contents/MacOS/karstwell-ownership\n")))
        << listing.toStdString();

    // Without the helper there is no release.
    QFile::remove(build + QStringLiteral("/Karstwell/karstwell-ownership"));
    const auto [missing, said] = release(QStringLiteral("again"));
    EXPECT_EQ(missing, 2);
    EXPECT_TRUE(said.contains(QStringLiteral("No ownership helper"))) << said.toStdString();
}
