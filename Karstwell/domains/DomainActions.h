#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class Application;
class DomainListVC;
class DomainPopover;
class PhpExtension;
class ValetListable;

// What the user can do with the domain list's selected domain: open it, copy its address,
// favourite, secure or remove it, toggle an extension of the PHP that serves it, and the popovers
// of its cells. Each action returns at once; its work runs in the list's busy state. Main thread.
class DomainActions
{
public:
    explicit DomainActions(DomainListVC& list) : m_list(list) {}
    DomainActions(const DomainActions&) = delete;
    DomainActions& operator=(const DomainActions&) = delete;

    void openInBrowser();
    void openInFinder();
    void openInTerminal();
    void openWithApp(const std::shared_ptr<Application>& app);
    void toggleFavorite();
    void copyDomain();
    void toggleSecure();
    void toggleExtension(std::shared_ptr<PhpExtension> extension);
    void unlinkSite();
    void removeProxy();
    void useInTerminal();
    // Secures or unsecures the domain in a busy run, telling how it went.
    QCoro::Task<> toggleSecureOf(std::shared_ptr<ValetListable> domain);

    DomainPopover* showSecurePopover(const QString& identifier);
    DomainPopover* showVersionPopover(const QString& identifier);

    // A one-button alert; the failure of a Valet command names the command in its subtitle.
    static void showAlert(const QString& title, const QString& subtitle, const QString& description);
    static void showCommandFailure(const QString& titleKey, const QString& subtitleKey, const QString& command);

private:
    QString expectedHost(const ValetListable& domain) const;
    std::optional<QUrl> safeUrl(const ValetListable& domain) const;
    // Asks first; on the first button runs the Valet command ("unlink" or "unproxy") in a busy
    // run, reports its failure with the command and reads the list again either way.
    void confirmRemoval(const QString& message, const QString& what, std::function<QCoro::Task<>()> command);

    DomainListVC& m_list;
};
