/*
 * Opens addresses, files and folders through the desktop and starts named applications as detached
 * processes. Both ways first describe the request as an OpenRequest and put it to
 * answerForTests(); only when that gives no answer is anything started. findApplication() turns a
 * name into a desktop entry file or an executable, which openWithApplication() accepts; for an
 * entry, desktopEntryValue() reads the Exec text and execWordsOf() splits it into program and
 * arguments.
 */
#include "platform/Opener.h"

#include "platform/RunPolicy.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QStandardPaths>
#include <mutex>

namespace platform {

namespace {
std::mutex openerLock;
std::function<bool(const OpenRequest&)>& openerSlot()
{
    static std::function<bool(const OpenRequest&)> slot;
    return slot;
}

// A value is the final answer for the caller, and nullopt means to go on and really open. The
// test's opener is asked before the policy, so it can answer true even in a run that starts no
// outside programs.
std::optional<bool> answerForTests(const OpenRequest& request)
{
    // The opener runs on a copy, outside the lock, so it may call setOpenerForTesting() itself.
    std::function<bool(const OpenRequest&)> opener;
    {
        std::scoped_lock lock(openerLock);
        opener = openerSlot();
    }
    if (opener)
        return opener(request);
    if (!runPolicy().startsOutsidePrograms)
        return false;
    return std::nullopt;
}

// One value of a desktop entry's main group, read as the format says (QSettings would take "%"
// and quotes for its own syntax).
QString desktopEntryValue(const QString& file, const QString& key)
{
    QFile entry(file);
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMain = false;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        // Other groups, such as those for an entry's extra actions, can hold their own Name and
        // Exec; their lines must not be taken for the main ones.
        if (line.startsWith(u'[')) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // The key must match whole, so a translated "Name[de]" is passed over when "Name" is asked
        // for. A line without "=" or with nothing before it is skipped, and the first match wins.
        if (inMain && equals > 0 && line.left(equals).trimmed() == key) {
            QString value = line.mid(equals + 1).trimmed();
            // String values escape backslashes and line breaks.
            QString unescaped;
            // For example, the text a\sb\\c becomes "a b\c". A lone backslash at the very end is
            // kept as it is.
            for (qsizetype i = 0; i < value.size(); ++i) {
                if (value.at(i) == u'\\' && i + 1 < value.size()) {
                    const QChar next = value.at(++i);
                    unescaped += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next == u's' ? QChar(u' ') : next;
                } else {
                    unescaped += value.at(i);
                }
            }
            return unescaped;
        }
    }
    return {};
}

QStringList applicationFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

// Takes two passes: the first splits at unquoted spaces and undoes quoting, the second deals with
// field codes. With the file a.txt, the value "/opt/My App/run" --new %U, its path in quotes,
// gives three words: /opt/My App/run, --new and a.txt.
QStringList execWordsOf(const QString& exec, const QStringList& files)
{
    QStringList words;
    QString word;
    // inWord is kept apart from the word's text so that an empty pair of quotes still counts as an
    // empty argument.
    bool quoted = false, inWord = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // A backslash escapes the next character only inside quotes; outside them it is an
        // ordinary character.
        if (quoted && c == u'\\' && i + 1 < exec.size()) {
            word += exec.at(++i);
        } else if (c == u'"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    QStringList result;
    bool placed = false;
    for (const QString& w : std::as_const(words)) {
        if (w == QLatin1String("%f") || w == QLatin1String("%F") || w == QLatin1String("%u") ||
            w == QLatin1String("%U")) {
            // The first file code takes all the files and later ones vanish, so no file is passed
            // twice.
            if (!placed)
                result << files;
            placed = true;
        } else if (w.size() == 2 && w.startsWith(u'%')) {
            continue; // %i, %c, %k and the deprecated codes
        } else {
            result << QString(w).replace(QStringLiteral("%%"), QStringLiteral("%"));
        }
    }
    // An entry without a file code still gets the files, at the end.
    if (!placed)
        result << files;
    return result;
}
} // namespace

namespace {
// A file or a folder goes to the desktop's usual application for it, an address to the browser.
bool openWithDesktop(OpenRequest::Kind kind, const QUrl& url, const QString& path)
{
    OpenRequest request;
    request.kind = kind;
    request.url = url;
    request.path = path;
    if (auto answer = answerForTests(request))
        return *answer;
    // A file or folder arrives with an empty url, and an address with an empty path, so the path
    // decides which one is used.
    return QDesktopServices::openUrl(path.isEmpty() ? url : QUrl::fromLocalFile(path));
}
} // namespace

bool openUrl(const QUrl& url)
{
    return openWithDesktop(OpenRequest::Kind::url, url, {});
}

bool openFile(const QString& path)
{
    return openWithDesktop(OpenRequest::Kind::file, {}, path);
}

bool openFolder(const QString& path)
{
    return openWithDesktop(OpenRequest::Kind::folder, {}, path);
}

bool openWithApplication(const QString& application, const QStringList& arguments)
{
    OpenRequest request;
    request.kind = OpenRequest::Kind::application;
    request.application = application;
    request.arguments = arguments;
    if (auto answer = answerForTests(request))
        return *answer;
    if (application.endsWith(QLatin1String(".desktop"))) {
        const QStringList words = execWordsOf(desktopEntryValue(application, QStringLiteral("Exec")), arguments);
        if (words.isEmpty())
            return false;
        // The first word is the program. True means that the process was started, not that it did
        // its work.
        return QProcess::startDetached(words.first(), words.mid(1));
    }
    return QProcess::startDetached(application, arguments);
}

QStringList desktopEntryExecWords(const QString& exec, const QStringList& files)
{
    return execWordsOf(exec, files);
}

std::optional<QString> findApplication(const QString& name)
{
    // An entry without a Name reads as empty text, so an empty name would match it.
    if (name.trimmed().isEmpty())
        return std::nullopt;
    for (const QString& folder : applicationFolders()) {
        // Qt lists the user's own applications folder before the system's, so a user's entry wins
        // over a system one of the same name.
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (desktopEntryValue(file, QStringLiteral("Name")).compare(name, Qt::CaseInsensitive) == 0)
                return file;
        }
    }
    const QString lower = name.toLower();
    // "Text Editor" is tried as text-editor, text_editor and texteditor, in that order, and the
    // first one on PATH is taken.
    QStringList candidates{QString(lower).replace(u' ', u'-'), QString(lower).replace(u' ', u'_'),
                           QString(lower).remove(u' ')};
    for (const QString& candidate : std::as_const(candidates)) {
        const QString found = QStandardPaths::findExecutable(candidate);
        if (!found.isEmpty())
            return found;
    }
    return std::nullopt;
}

void setOpenerForTesting(std::function<bool(const OpenRequest&)> opener)
{
    std::scoped_lock lock(openerLock);
    // An empty function removes the test's opener again.
    openerSlot() = std::move(opener);
}

} // namespace platform
