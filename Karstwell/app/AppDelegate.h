#pragma once

#include <QList>
#include <QObject>
#include <QCoroTask>
#include <QStringList>
#include <QUrl>
#include <functional>

class Container;

// Brings the program up before the event loop turns, starts the start-up sequence once it runs,
// and takes karstwell:// URLs from the outside.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // The banner, crash reporting, the application state with its bound container, the launch
    // flags, the shell's PATH in the background, the verbose marker and the PHP callbacks.
    explicit AppDelegate(const QStringList& arguments);
    ~AppDelegate() override;

    // The PHP environments' busy and installation callbacks: icon refresh and menu rebuild.
    static void connectPhpEnvironments(Container& container);
    // Installs the status menu's refresh for the settings window's rows.
    static void connectSettings();
    // What the program gives the layers below it: the Valet menu rebuild, the marketing scanner,
    // the Composer update's progress panel and notifier, the tray's messages for notifications,
    // the wizard's view of the application menu and the menus' key equivalents.
    static void connectProgram(Container& container);

    // The application menu's Sites commands, sent by name.
    Q_INVOKABLE void addSiteLinkPressed();
    Q_INVOKABLE void reloadDomainListPressed();
    Q_INVOKABLE void focusSearchField();
    // The reload behind the Sites menu: the open domain list's, or Valet's own when none is open.
    static QCoro::Task<> reloadDomainList();
    static void handleLaunchArguments(const QStringList& arguments);
    // The status item, then the start-up sequence (not awaited).
    void applicationDidFinishLaunching();
    static void requestNotificationPermission();

    // URLs from the outside: acted on at once after ready, else kept for ready.
    static void deferOrHandle(const QList<QUrl>& urls);
    static void handleInterApp(const QList<QUrl>& urls);
    // Asks whether other programs may send commands; the question names the command it was asked
    // for. The answer and the "asked" flag are kept in the same store.
    static bool promptForIntegrations(const QString& command = QString());
    static bool didPromptForIntegrations();
    static void setDidPromptForIntegrations();

    // A message from a later start of the program: one well-formed karstwell: URL, or nothing.
    // Acted on from the event loop, after the sender's connection has been closed.
    static void handleInstanceMessage(const QByteArray& message);

    // For tests: what "--ch" opens instead of the command history window.
    static inline std::function<void()> showCommandHistory;

    // Which machine this run uses, as the banner's information line says.
    enum class Machine { real, testConfiguration, demo };
    Machine machine() const { return m_machine; }

private:
    Machine m_machine = Machine::real;
};
