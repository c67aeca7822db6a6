/*
 * Builds the one root line that hands Cellar folders back to the user. line() finds the user's uid
 * and group, resolves and checks the paths unless the file system answers from memory, and quotes
 * the results into the helper's arguments. A failed check throws, so the caller gets a line for
 * all the folders or none.
 */
#include "homebrew/OwnershipRepair.h"

#include "core/Container.h"
#include "core/KarstwellError.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/Paths.h"
#include "core/process/PrivilegedCommandRunner.h"
#include "core/process/ShellQuote.h"
#include "platform/AdministratorRoad.h"

#include <QFile>
#include <sys/stat.h>

namespace OwnershipRepair {

namespace {

[[noreturn]] void refuse(const QString& why)
{
    throw PrivilegedLineRefused(QStringLiteral("Refused to run with administrator rights: %1").arg(why));
}

} // namespace

QString line(Container* container, const QStringList& folders)
{
    const uid_t uid = PrivilegedCommandRunner::owner();
    const std::optional<gid_t> gid = platform::ownerGroup(uid);
    if (!gid)
        throw KarstwellError(QStringLiteral("The group of your account (uid %1) is not known, so the folders cannot be "
                                            "given back to you.")
                                 .arg(uid));
    const bool described = container->filesystem && container->filesystem->answersFromMemory();
    QString cellar = container->paths->cellarPath();
    QStringList targets;
    if (described) {
        targets = folders;
    } else {
        // What the Cellar and each folder are on this disk: root is pointed at those, and only at
        // what lies below a Cellar of the user's.
        const QString written = cellar;
        cellar = platform::resolvedPath(written);
        struct stat info;
        // The mode test refuses a Cellar that the group or others can write to: 0755 passes, 0775
        // does not.
        if (::stat(QFile::encodeName(cellar).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid ||
            (info.st_mode & (S_IWGRP | S_IWOTH)))
            refuse(QStringLiteral("Homebrew's Cellar `%1` (at `%2`) is not a folder of yours that only you can write "
                                  "to, so no owner is changed in it.")
                       .arg(written, cellar));
        for (const QString& folder : folders) {
            const QString resolved = platform::resolvedPath(folder);
            // The added slash keeps siblings out: for /opt/x/Cellar, /opt/x/Cellar2/php does not
            // match. The Cellar itself is refused too, with or without a trailing slash.
            if (!resolved.startsWith(cellar + QLatin1Char('/')) || resolved.size() <= cellar.size() + 1)
                refuse(QStringLiteral("`%1` leads to `%2`, outside Homebrew's Cellar `%3`, so its owner is not changed.")
                           .arg(folder, resolved, cellar));
            // The resolved path goes into the line, so the helper is given exactly what was
            // checked.
            targets << resolved;
        }
    }
    return shellQuote(platform::ownershipHelper()) + QStringLiteral(" --owner ") +
           shellQuote(QStringLiteral("%1:%2").arg(uid).arg(*gid)) + QStringLiteral(" --within ") + shellQuote(cellar) +
           QLatin1Char(' ') + shellQuoteAll(targets);
}

} // namespace OwnershipRepair
