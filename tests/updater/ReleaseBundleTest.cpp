// The release built from a build folder carries everything the installed program runs or loads
// from its own folder, and there is no release without any of it.
#include "UpdateFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Makes a build folder of stub files, releases from it once and looks for each stub in the
// archive. Then it takes the files away one at a time and expects the script to refuse.
TEST(ReleaseScript, TheBundleFromABuildFolderHoldsEveryFileTheProgramStartsOrLoadsBesideIt)
{
    QTemporaryDir dir;
    const auto key = updatetest::SigningKey::make(dir.path());
    const QString build = dir.filePath(QStringLiteral("build"));
    // A build folder made from this source tree's version.txt.
    QFile source(QStringLiteral(KW_SOURCE_DIR "/version.txt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray versionFile = source.readAll();
    // The script compares this copy with the source tree's version.txt and refuses a build folder
    // that differs, so the bytes are copied unchanged.
    updatetest::writeFile(build + QStringLiteral("/karstwell-version.txt"), versionFile);
    QString version;
    // "version=" is 8 characters long, hence mid(8): "version=7.2.0" gives "7.2.0". Trimming also
    // drops a carriage return left by the split. The value is needed below for the archive's name.
    for (const QByteArray& line : versionFile.split('\n'))
        if (line.startsWith("version="))
            version = QString::fromUtf8(line.mid(8)).trimmed();
    ASSERT_FALSE(version.isEmpty());

    // Pairs a path relative to the build folder with the path the same file must have inside the
    // archive. Note that names change on the way, such as karstwell to Karstwell.
    const struct
    {
        QString built;
        QString inBundle;
    } files[] = {
        {QStringLiteral("Karstwell/karstwell"), QStringLiteral("Karstwell.app/Contents/MacOS/Karstwell")},
        {QStringLiteral("Karstwell/libkwnetwork.so"), QStringLiteral("Karstwell.app/Contents/MacOS/libkwnetwork.so")},
        {QStringLiteral("Karstwell/karstwell-ownership"), QStringLiteral("Karstwell.app/Contents/MacOS/karstwell-ownership")},
        {QStringLiteral("Karstwell_Self_Updater/Karstwell_Self_Updater"),
         QStringLiteral("Karstwell.app/Contents/Resources/Karstwell Self-Updater.app/Contents/MacOS/Karstwell Self-Updater")},
    };
    for (const auto& file : files) {
        QDir().mkpath(QFileInfo(build + QLatin1Char('/') + file.built).path());
        updatetest::writeFile(build + QLatin1Char('/') + file.built, "#!/bin/sh\nexit 0\n");
        // Replaces the whole permission set, so the stub ends up readable and executable by its
        // owner and not writable. Renaming it later still works, since that depends on the folder.
        QFile::setPermissions(build + QLatin1Char('/') + file.built, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Runs the script against the same build folder and returns its exit code with its output. The
    // caller names the output folder, so one round's files cannot be mistaken for another's.
    auto release = [&](const QString& out) {
        QString output;
        const int code = updatetest::run(
            QStringLiteral("bash"),
            {QStringLiteral(KW_SOURCE_DIR "/scripts/make-release.sh"), QStringLiteral("--key"), key.pemPath,
             QStringLiteral("--url-base"), QStringLiteral("https://example.org/dl"), QStringLiteral("--out"),
             dir.filePath(out), QStringLiteral("--build-dir"), build},
            &output);
        return std::make_pair(code, output);
    };
    const auto [code, output] = release(QStringLiteral("out"));
    ASSERT_EQ(code, 0) << output.toStdString();
    QString listing;
    // The -Z1 option lists bare entry names, one on each line. The search below therefore includes
    // the line break: without it, a longer path that merely begins with the expected one would
    // pass.
    ASSERT_EQ(updatetest::run(QStringLiteral("unzip"),
                              {QStringLiteral("-Z1"), dir.filePath(QStringLiteral("out/Karstwell-%1.zip").arg(version))},
                              &listing),
              0);
    for (const auto& file : files)
        EXPECT_TRUE(listing.contains(file.inBundle + QLatin1Char('\n'))) << file.inBundle.toStdString() << "\n"
                                                                           << listing.toStdString();

    // Without any of them there is no release.
    int round = 0;
    // Exactly one file is missing in each round, because it is renamed back before the next
    // begins. The outputs go to without-1 up to without-4.
    for (const auto& file : files) {
        SCOPED_TRACE(file.built.toStdString());
        const QString path = build + QLatin1Char('/') + file.built;
        const QString aside = path + QStringLiteral(".aside");
        ASSERT_TRUE(QFile::rename(path, aside));
        const auto [missing, said] = release(QStringLiteral("without-%1").arg(++round));
        // Exit code 2 together with the file's name shows that the script refused for this file,
        // and did not fail for some other reason.
        EXPECT_EQ(missing, 2) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("No ") + file.built)) << said.toStdString();
        ASSERT_TRUE(QFile::rename(aside, path));
    }
}
