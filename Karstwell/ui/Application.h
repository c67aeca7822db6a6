#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class Container;

// An outside application that can open a site's folder: an editor, an IDE, a Git client, a
// terminal or a developer tool, found on this machine by its name.
class Application : public QObject
{
    Q_OBJECT
public:
    enum class AppType { editor, ide, browser, git_gui, terminal, devtool, user_supplied };

    Application(Container* container, const QString& name, AppType type, QObject* parent = nullptr);

    Container* container;
    const QString name; // without the characters a shell treats specially
    const AppType type;
    std::optional<QString> path;

    // The name with double quotes, backslashes, back quotes, $ ; | & ! # removed.
    static QString cleanName(const QString& name);
    // "/Applications/<name>.app" or "~/Applications/<name>.app" (expanded) when it is a folder.
    std::optional<QString> detectPath() const;
    // Never throws: a failed or timed-out look-up counts as not installed, with a warning.
    QCoro::Task<bool> isInstalled();
    // Opens the folder with this application; the output, if any, is handed back and not shown.
    QCoro::Task<QString> open(QString argument);
    // Starts open() and returns at once.
    void openWithArg(const QString& argument);

    // The applications the program knows, in the order they are offered.
    static const QList<std::pair<QString, AppType>>& builtIn();
    // The built-in ones that are installed, in built-in order, checked one after the other.
    static QCoro::Task<QList<std::shared_ptr<Application>>> detectPresetApplications(Container* container);
    // Those, then the user's "scan_apps" entries that are installed, in their order; logged.
    static QCoro::Task<QList<std::shared_ptr<Application>>> detectApplications(Container* container);
};
