#pragma once

#include "homebrew/ServicesManager.h"

#include <memory>

class ValetServicesDataManager;

// The services manager the program runs with: rows from Homebrew, toggles through Homebrew,
// and an alert when a toggled service reports an error.
class ValetServicesManager : public ServicesManager
{
    Q_OBJECT
public:
    ValetServicesManager(Container* container, std::shared_ptr<ServicesRegistry> registry);
    ~ValetServicesManager() override;

    const std::shared_ptr<ValetServicesDataManager> data;

    QCoro::Task<> reloadServicesStatus() override;
    // stop an active service, restart one in error, start the others; then reload and alert.
    QCoro::Task<> toggleService(QString name) override;
    // Shows the service-error alert when the last entries report the service in error.
    QCoro::Task<> presentServiceError(QString name);

    // Opens a ".log" file, otherwise shows the path in the file manager.
    static void showErrorLog(const QString& path);
};
