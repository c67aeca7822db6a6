/*
 * Holds the one state object of the process and answers for the program's identity: an
 * installation identifier kept in the user defaults, version strings compiled in, and the
 * operating system's version as three numbers. The constructor makes the container, so it exists
 * as soon as shared() first returns. Apart from identifier(), which goes through shared(), the
 * static functions do not touch the instance.
 */
#include "core/ProgramState.h"

#include "KarstwellVersion.h"
#include "core/Container.h"
#include "core/JsonDecodingError.h"
#include "core/settings/UserDefaults.h"

#include <QDateTime>
#include <QOperatingSystemVersion>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

ProgramState::ProgramState() : container(std::make_shared<Container>()) {}

ProgramState& ProgramState::shared()
{
    // Never deleted, so the reference stays valid even while other static objects are destroyed at
    // exit.
    static ProgramState* instance = new ProgramState();
    return *instance;
}

QString ProgramState::rawValue(ProgramFeatureFlag flag)
{
    switch (flag) {
    case ProgramFeatureFlag::placeholder:
        return QStringLiteral("placeholder");
    }
    return {};
}

QJsonValue ProgramState::toJson(ProgramFeatureFlag flag)
{
    return rawValue(flag);
}

ProgramFeatureFlag ProgramState::featureFlagFromJson(const QJsonValue& value)
{
    if (value.isString())
        for (ProgramFeatureFlag flag : {ProgramFeatureFlag::placeholder})
            if (rawValue(flag) == value.toString())
                return flag;
    // A value that is not a string ends here too, not only an unknown name.
    throw JsonDecodingError(QStringLiteral("Unknown feature flag: ") + value.toVariant().toString());
}

QString ProgramState::uuid()
{
    const QString key = QStringLiteral("api.uuid");
    const QString timestampKey = QStringLiteral("api.uuid.timestamp");
    auto defaults = UserDefaults::standard();
    const auto stored = defaults->stringForKey(key);
    const auto timestamp = defaults->object(timestampKey);
    if (stored && timestamp) {
        const QDateTime when = timestamp->toDateTime();
        // An identifier stored 129599 seconds ago is still returned; at 129600 a new one is made.
        if (when.isValid() && when.secsTo(QDateTime::currentDateTime()) < 129600)
            return *stored;
    }
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Both keys are written together, because a read that finds only one of them makes a new
    // identifier.
    defaults->set(key, fresh);
    defaults->set(timestampKey, QDateTime::currentDateTime());
    defaults->sync();
    return fresh;
}

QString ProgramState::shortVersion()
{
    return QStringLiteral(KARSTWELL_VERSION);
}

QString ProgramState::bundleVersion()
{
    return QStringLiteral(KARSTWELL_BUILD_NUMBER);
}

QString ProgramState::systemVersion()
{
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    int parts[3] = {os.majorVersion(), os.minorVersion(), os.microVersion()};
    if (parts[0] <= 0) {
        // Elsewhere than macOS: the first three numbers of the kernel's version.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?")).match(QSysInfo::kernelVersion());
        // A group that did not take part reads as 0: "6.8.0-45-generic" gives 6, 8, 0 and "6.8"
        // gives the same.
        for (int i = 0; i < 3; ++i)
            parts[i] = match.hasMatch() ? match.captured(i + 1).toInt() : 0;
    }
    // Qt reports an unknown part as -1, which would otherwise show up in the text.
    for (int& part : parts)
        part = qMax(part, 0);
    return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
}

QString ProgramState::identifier()
{
    return shared().bundleIdentifier;
}
