#include "platform/Opener.h"

#include "platform/TestMode.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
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

std::optional<bool> answerForTests(const OpenRequest& request)
{
    std::function<bool(const OpenRequest&)> opener;
    {
        std::scoped_lock lock(openerLock);
        opener = openerSlot();
    }
    if (opener)
        return opener(request);
    if (isRunningTests())
        return false;
    return std::nullopt;
}

QStringList applicationFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

// The words of a desktop entry's Exec line, its field codes removed and the files appended.
QStringList execWords(const QString& exec, const QStringList& files)
{
    QStringList words;
    QString word;
    bool quoted = false, inWord = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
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
            if (!placed)
                result << files;
            placed = true;
        } else if (w.size() == 2 && w.startsWith(u'%')) {
            continue; // %i, %c, %k and the deprecated codes
        } else {
            result << QString(w).replace(QStringLiteral("%%"), QStringLiteral("%"));
        }
    }
    if (!placed)
        result << files;
    return result;
}
} // namespace

bool openUrl(const QUrl& url)
{
    OpenRequest request;
    request.kind = OpenRequest::Kind::url;
    request.url = url;
    if (auto answer = answerForTests(request))
        return *answer;
    return QDesktopServices::openUrl(url);
}

bool openFile(const QString& path)
{
    OpenRequest request;
    request.kind = OpenRequest::Kind::file;
    request.path = path;
    if (auto answer = answerForTests(request))
        return *answer;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool openFolder(const QString& path)
{
    OpenRequest request;
    request.kind = OpenRequest::Kind::folder;
    request.path = path;
    if (auto answer = answerForTests(request))
        return *answer;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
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
        QSettings entry(application, QSettings::IniFormat);
        const QStringList words = execWords(entry.value(QStringLiteral("Desktop Entry/Exec")).toString(), arguments);
        if (words.isEmpty())
            return false;
        return QProcess::startDetached(words.first(), words.mid(1));
    }
    return QProcess::startDetached(application, arguments);
}

std::optional<QString> findApplication(const QString& name)
{
    if (name.trimmed().isEmpty())
        return std::nullopt;
    for (const QString& folder : applicationFolders()) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QSettings entry(file, QSettings::IniFormat);
            if (entry.value(QStringLiteral("Desktop Entry/Name")).toString().compare(name, Qt::CaseInsensitive) == 0)
                return file;
        }
    }
    const QString lower = name.toLower();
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
    openerSlot() = std::move(opener);
}

} // namespace platform
