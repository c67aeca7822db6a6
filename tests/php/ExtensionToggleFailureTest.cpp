// A toggle whose file cannot be written (a full disk) tells the user, besides the log.
#include "PhpTestSupport.h"
#include "support/RunTask.h"

#include "KwAlert/KwAlert.h"
#include "core/Log.h"
#include "core/files/RealFileSystem.h"
#include "php/ini/PhpConfigurationFile.h"
#include "php/ini/PhpExtension.h"

#include <gtest/gtest.h>

namespace {

// The disk is full: every write fails the way the real one reports it.
class FullDisk : public RealFileSystem
{
public:
    using RealFileSystem::RealFileSystem;
    // Writing is the one operation replaced; reading still goes to the real disk, so the file can
    // be examined as usual.
    void writeAtomicallyToFile(const QString& path, const QString&) override
    {
        throw FileSystemError(QStringLiteral("Writing `") + path + QStringLiteral("` failed: No space left on device"));
    }
};

TEST(ExtensionToggleFailure, AWriteThatFailsIsLoggedAndShownInAnAlert)
{
    phptest::DiskFixture disk;
    const QString path = disk.write(QStringLiteral("php.ini"), "extension=a.so\n");
    auto file = std::make_shared<PhpConfigurationFile>(disk.container.get(),
                                                       *PhpConfigurationFile::fromFilePath(disk.container.get(), path));
    ASSERT_EQ(file->extensions.size(), 1);
    std::shared_ptr<PhpExtension> a = file->extensions.front();
    // Swapped in after the file has been written and parsed, so that the toggle's write is the one
    // that meets the full disk.
    disk.container->filesystem = std::make_shared<FullDisk>(disk.container.get());

    QList<KwAlertRequest> alerts;
    // Takes the place of the dialog: it notes the request and answers with the first button at
    // once, so the task can finish without a user.
    KwAlert::setPresenterForTesting([&alerts](const KwAlertRequest& request) {
        alerts << request;
        return KwAlert::firstButton;
    });
    Log::Capture log;
    EXPECT_FALSE(kwtest::runTask(a->toggle()));
    // The presenter refers to the local list of alerts, so it must be taken out before that list
    // goes away.
    KwAlert::setPresenterForTesting({});

    // After the failure the object must still agree with the disk: enabled in memory, and its line
    // unchanged in the file.
    EXPECT_TRUE(a->enabled);
    EXPECT_EQ(phptest::DiskFixture::read(path), "extension=a.so\n");
    EXPECT_TRUE(log.contains(QStringLiteral("[E] Could not toggle the extension line `extension=a.so`")))
        << log.lines().join('\n').toStdString();
    // first() needs a list that is not empty, and the exact count also rules out a second alert
    // for the same failure.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().title, QStringLiteral("The extension could not be switched"));
    EXPECT_TRUE(alerts.first().subtitle.contains(QStringLiteral("`extension=a.so`"))) << alerts.first().subtitle.toStdString();
    EXPECT_TRUE(alerts.first().description.contains(QStringLiteral("No space left on device")));
}

} // namespace
