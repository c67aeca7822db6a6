#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

class Container;
class FileSystemProtocol;

// Writes the terminal helper scripts (~/.config/karstwell/bin/ks82 and friends), one per PHP
// version the program knows, and links them into /usr/local/bin when their folder is not on PATH.
// Every operation is type-level and takes the container.
class PhpHelper
{
public:
    // The dialect a script is written in, after the user's login shell.
    enum class Flavour
    {
        zsh,
        bash,
        fish
    };

    struct HelperFile
    {
        QString version;     // 8.2
        QString dotless;     // 82
        QString destination; // absolute path of the script
        QString content;     // the whole script, no line feed after the last line
    };

    // The mark that tells the program's own scripts from the user's.
    static QString generatedByLine();

    // Writes every script and makes the links that are missing. Answers the paths of the scripts
    // that were created or changed; never fails.
    static QCoro::Task<QStringList> generate(Container* container, QSet<QString> versions);

    static Flavour flavour(const Container* container);
    static QString helperFolder(const Container* container);
    // The version with every "." removed.
    static QString dotless(const QString& version);

    // The script of one version: the PATH form when it is installed, the not-installed form else.
    static HelperFile generateHelperFile(const Container* container, const QString& version, Flavour flavour,
                                         const QSet<QString>& installed);

    // Writes one script when its text changed and makes it executable. Answers whether it was
    // created or changed; throws FileSystemError when the write or the mode change fails.
    static bool write(FileSystemProtocol& fs, const HelperFile& file);

    // Makes the link to one script, unless a link that works or a file of the user's is there.
    // Blocking: runs on the pool. True when a new link was made; `quiet` leaves the making of one
    // unlogged (the caller says it for several at once).
    static bool symlinkHelper(FileSystemProtocol& fs, const QString& link, const QString& script, bool quiet = false);

    // Where the links go: /usr/local/bin, unless a test points it elsewhere.
    static QString linkFolder();
    static QString linkPath(const QString& dotless);

    // For tests: puts the links into another folder for the guard's lifetime.
    class ScopedLinkFolder
    {
    public:
        explicit ScopedLinkFolder(const QString& folder);
        ~ScopedLinkFolder();
        ScopedLinkFolder(const ScopedLinkFolder&) = delete;
        ScopedLinkFolder& operator=(const ScopedLinkFolder&) = delete;

    private:
        QString m_previous;
    };

private:
    static bool linksWanted(Container* container);
    static QString binFolder(const Container* container, const QString& version);
};
