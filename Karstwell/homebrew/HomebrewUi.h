#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>

// What the Homebrew work asks of the layers above it: the status menu's refresh, rebuild and
// switch, and the file manager. The program installs its own implementation at start-up; until
// then (and in tests that install nothing) every call is a logged no-op, so nothing here ever
// reaches up into the interface code.
class HomebrewUi
{
public:
    virtual ~HomebrewUi() = default;

    // Reloads the active installation unless the PHP environments are busy, then rebuilds.
    virtual QCoro::Task<> refreshActiveInstallation();
    // Links the given major.minor version again when it is available.
    virtual QCoro::Task<> switchToPhpVersion(QString version, bool silently);
    // Builds the status menu anew.
    virtual void rebuildMenu();
    // Shows the item in the file manager, selected.
    virtual void revealInFileManager(const QUrl& url);
    // Opens the file with the user's default application for it.
    virtual void openFile(const QString& path);

    static HomebrewUi& current();
    // Replaces the implementation; an empty pointer goes back to the no-op one.
    static void install(std::shared_ptr<HomebrewUi> ui);
};
