// A start claims its place among the user's starts: it hands its URL to the running instance, or
// listens itself, or, when it cannot make the socket other starts find it by, says so and does
// not run where they would not find it.
#include "app/Program.h"
#include "core/settings/Localization.h"
#include "platform/SingleInstance.h"
#include "support/RunTask.h"

#include "KwAlert/KwAlert.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using Claim = Program::InstanceClaim;

TEST(InstanceClaim, AStartHandsItsUrlToTheRunningInstanceOrListensItself)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.sock"));
    SingleInstance first(path);
    EXPECT_EQ(Program::claimInstance(first, QByteArray()), Claim::listening);
    QList<QByteArray> received;
    QObject::connect(&first, &SingleInstance::messageReceived, &first, [&](const QByteArray& m) { received << m; });
    std::atomic<int> claim{-1};
    std::thread second([&] {
        SingleInstance other(path);
        claim = int(Program::claimInstance(other, "karstwell://phpinfo"));
    });
    EXPECT_TRUE(kwtest::spinUntil([&] { return claim.load() >= 0; }, 20000));
    second.join();
    EXPECT_EQ(claim.load(), int(Claim::handedOver));
    EXPECT_TRUE(kwtest::spinUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QList<QByteArray>{"karstwell://phpinfo"});
}

TEST(InstanceClaim, AStartThatCannotListenSaysWhyAndDoesNotRun)
{
    QTemporaryDir dir;
    QList<KwAlertRequest> alerts;
    KwAlert::setPresenterForTesting([&](const KwAlertRequest& request) {
        alerts << request;
        return KwAlert::firstButton;
    });
    for (const QString& name : {dir.filePath(QString(200, QLatin1Char('k')) + QStringLiteral(".sock")), QString()}) {
        alerts.clear();
        SingleInstance instance(name);
        EXPECT_EQ(Program::claimInstance(instance, "karstwell://phpinfo"), Claim::cannotListen);
        EXPECT_FALSE(instance.failure().isEmpty());
        EXPECT_EQ(Program::refuseToRunUnseen(instance), 1);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first().title, localized(QStringLiteral("alert.instance_socket.title")));
        EXPECT_TRUE(alerts.first().description.contains(instance.failure())) << alerts.first().description.toStdString();
    }
    EXPECT_TRUE(alerts.first().description.contains(QStringLiteral("no private folder")));
    KwAlert::setPresenterForTesting({});
}
