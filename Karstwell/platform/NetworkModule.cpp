/*
 * Finds the network module's factory function once per process and makes HTTP transports from it.
 * factory() first looks among the symbols the process already holds, then tries each of
 * networkModulePlaces() through factoryAt(), and keeps the outcome, found or null, for later
 * makeHttpTransport() calls. loadHttpTransport() goes past that stored outcome and opens exactly
 * the path it is given.
 */
#include "platform/NetworkModule.h"

#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <dlfcn.h>
#include <mutex>

#ifndef KW_NETWORK_MODULE_FROM_PROGRAM
#define KW_NETWORK_MODULE_FROM_PROGRAM "../lib/karstwell"
#endif

namespace platform {

namespace {

kwnetwork::MakeTransport factoryAt(const QString& path, QString* error)
{
    // Loaded once and kept: transports made of it may live until the process ends.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error)
            *error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    auto make = reinterpret_cast<kwnetwork::MakeTransport>(::dlsym(handle, kwnetwork::makeTransportSymbol));
    if (!make && error)
        *error = path + QStringLiteral(" has no ") + QLatin1String(kwnetwork::makeTransportSymbol);
    return make;
}

// The factory of the module in use, found on the first call.
kwnetwork::MakeTransport factory()
{
    static std::once_flag once;
    static kwnetwork::MakeTransport found = nullptr;
    // A failed search is not repeated: found stays null, so a module installed later is seen only
    // by the next process, and the warning below comes at most once.
    std::call_once(once, [] {
        // A module linked with the program wins over one on disk. Those that factoryAt() opens are
        // RTLD_LOCAL, so this lookup does not see them.
        found = reinterpret_cast<kwnetwork::MakeTransport>(::dlsym(RTLD_DEFAULT, kwnetwork::makeTransportSymbol));
        if (found)
            return;
        QStringList reasons;
        for (const QString& path : networkModulePlaces(QCoreApplication::applicationDirPath())) {
            QString reason;
            // A missing file gives no reason, so an empty list afterwards means that no place had
            // the module.
            if (!QFile::exists(path))
                continue;
            if ((found = factoryAt(path, &reason)))
                return;
            reasons << reason;
        }
        platform::warn(QStringLiteral("The network module could not be loaded; nothing can be sent over the "
                                      "network. ") +
                       (reasons.isEmpty() ? QStringLiteral("It is not beside the program.") : reasons.join(QStringLiteral("; "))));
    });
    return found;
}

} // namespace

QStringList networkModulePlaces(const QString& programFolder)
{
    const QString file = QLatin1String(kwnetwork::moduleFileName);
    const QDir folder(programFolder);
    // With the default macro, /opt/k/bin gives the module file in /opt/k/bin, then in
    // /opt/k/lib/karstwell; cleanPath() folds the "..".
    return {folder.filePath(file),
            QDir::cleanPath(folder.filePath(QStringLiteral(KW_NETWORK_MODULE_FROM_PROGRAM)) + QLatin1Char('/') + file)};
}

std::unique_ptr<kwnetwork::HttpTransport> makeHttpTransport()
{
    const kwnetwork::MakeTransport make = factory();
    return std::unique_ptr<kwnetwork::HttpTransport>(make ? make() : nullptr);
}

std::unique_ptr<kwnetwork::HttpTransport> loadHttpTransport(const QString& path, QString* error)
{
    const kwnetwork::MakeTransport make = factoryAt(path, error);
    return std::unique_ptr<kwnetwork::HttpTransport>(make ? make() : nullptr);
}

} // namespace platform
