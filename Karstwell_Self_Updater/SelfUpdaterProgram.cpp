/*
 * Gives the self-updater a name and version where it has none, then runs one update inside the Qt
 * event loop and answers that loop's exit code.
 */
#include "SelfUpdaterProgram.h"

#include "KarstwellVersion.h"
#include "KwAppUpdater/Executable.h"
#include "KwAppUpdater/SelfUpdater.h"

#include <QApplication>
#include <QJsonObject>
#include <QTimer>

namespace SelfUpdaterProgram {

void describeItself()
{
    using KwAppUpdater::Executable;
    // Information that is already there is left as it stands.
    if (Executable::info().isEmpty())
        Executable::setInfo(
            {{QStringLiteral("CFBundleName"), QStringLiteral("Karstwell Self-Updater")},
             {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.orlundt.karstwell.updater")},
             {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(KARSTWELL_VERSION)},
             {QStringLiteral("CFBundleVersion"), QStringLiteral(KARSTWELL_BUILD_NUMBER)}});
}

int run(QApplication& app, const Settings& settings)
{
    using KwAppUpdater::SelfUpdater;
    // Made after the application and destroyed before it, with its windows.
    SelfUpdater updater(
        QStringLiteral("Karstwell"), settings.identifiers, QStringLiteral("~/.config/karstwell/updater"),
        std::nullopt,
        SelfUpdater::ProgressWindowDisplayMode::whenUpdatingTakesLongerThan(std::chrono::seconds(5)),
        std::nullopt);
    updater.stallTimeout = settings.stallTimeout;
    // The zero timer holds the start back until exec runs, because a quit asked for before that
    // would be lost. The reference stays good, since `updater` lives until exec has returned.
    QTimer::singleShot(0, &app, [&updater] { updater.startUpdate(); });
    return app.exec();
}

} // namespace SelfUpdaterProgram
