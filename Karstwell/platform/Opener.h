#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

// Opening things the way the desktop does: a file or folder in its usual application, an address
// in the browser, or files with a named application. Always argument lists, never a shell line.
namespace platform {

struct OpenRequest
{
    enum class Kind { url, file, folder, application };
    Kind kind = Kind::url;
    QUrl url;              // url
    QString path;          // file, folder
    QString application;   // application: an executable or a desktop entry's file
    QStringList arguments; // application
    bool operator==(const OpenRequest&) const = default;
};

bool openUrl(const QUrl& url);
bool openFile(const QString& path);
bool openFolder(const QString& path);
// Starts the application with the arguments, detached. The application is an executable (a path
// or a name found on PATH) or a desktop entry, whose Exec line is used with the arguments as files.
bool openWithApplication(const QString& application, const QStringList& arguments);

// Where an application of that name lives on this machine: a desktop entry whose Name is the
// name, or an executable on PATH named like it ("Sublime Text" -> sublime-text, sublime_text,
// subl...). Nothing when there is none.
std::optional<QString> findApplication(const QString& name);

// The words of a desktop entry's Exec value (already read as a string value): quoting undone,
// field codes removed, the files in place of %f/%F/%u/%U or after the words.
QStringList desktopEntryExecWords(const QString& exec, const QStringList& files);

// For tests: receives every request instead of the desktop, and answers whether it worked. In a
// test run without one nothing is opened and the answer is false.
void setOpenerForTesting(std::function<bool(const OpenRequest&)> opener);

} // namespace platform
