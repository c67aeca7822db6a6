#pragma once

#include "homebrew/HomebrewUi.h"

// What the Homebrew work asks of the interface, answered by the status menu and the desktop:
// refreshes and switches go to the shared MainMenu, locations open in the file manager.
class MenuHomebrewUi : public HomebrewUi
{
public:
    QCoro::Task<> refreshActiveInstallation() override;
    QCoro::Task<> switchToPhpVersion(QString version, bool silently) override;
    void rebuildMenu() override;
    // File managers here select nothing: the folder that holds a file is opened, a folder itself.
    void revealInFileManager(const QUrl& url) override;
    void openFile(const QString& path) override;
};
