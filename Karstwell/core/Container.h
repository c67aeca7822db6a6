#pragma once

#include "core/SystemContext.h"

#include <memory>

class FileSystemProtocol;
class Paths;
class ShellProtocol;
class CommandProtocol;
class CommandTracker;
class WebApiProtocol;
class PrivilegedCommandRunner;
class Preferences;
class PhpEnvironments;
class Valet;
class Favorites;
class WarningManager;
class Brew;
class ServicesManager;
class AutoDetectableServices;
class BrewDiagnostics;

// The program's one dependency container. It owns every service; services that were created
// with the container keep a plain pointer back to it, since it outlives them all.
class Container
{
public:
    explicit Container(std::optional<QString> architecture = std::nullopt,
                       std::optional<QString> shell = std::nullopt);
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Creates the real services, once. A second call stops the program. The program defines
    // it (app/ContainerBinding.cpp), since it knows every subsystem and the real privileged
    // runner; core/ creates its own services through bindCore().
    void bind(bool coreOnly, bool trackCommands);
    // The core services: file system, paths, tracker, shell, command and web client.
    void bindCore(bool trackCommands);

    SystemContext systemContext;
    std::shared_ptr<FileSystemProtocol> filesystem;
    std::shared_ptr<Paths> paths;
    std::shared_ptr<ShellProtocol> shell;
    std::shared_ptr<CommandProtocol> command;
    std::shared_ptr<CommandTracker> commandTracker;
    std::shared_ptr<WebApiProtocol> webApi;
    std::shared_ptr<PrivilegedCommandRunner> privilegedCommandRunner;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<PhpEnvironments> phpEnvs;
    std::shared_ptr<Valet> valet;
    std::shared_ptr<Favorites> favorites;
    std::shared_ptr<WarningManager> warningManager;
    // The Homebrew services the run shares. Each class's of() (homebrew/) makes its service over
    // this container on first use, so they appear in the order the program first needs them; a
    // test may put its own in place before that.
    std::shared_ptr<Brew> brew;
    std::shared_ptr<ServicesManager> servicesManager;
    std::shared_ptr<AutoDetectableServices> detectedServices;
    std::shared_ptr<BrewDiagnostics> brewDiagnostics;
    bool bound = false;

    // For tests: the Homebrew prefix Paths builds every location on instead of the one the
    // machine has (a temporary folder). Read when Paths is made, so set it before bind.
    std::optional<QString> homebrewPrefixOverride;
};
