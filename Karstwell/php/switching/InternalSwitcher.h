#pragma once

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Container;

// Makes one PHP version the one Homebrew links and brings the PHP-FPM services in line with it.
// Made anew for every switch; it keeps no state besides its container and reports only through
// log lines.
class InternalSwitcher
{
public:
    explicit InternalSwitcher(Container* container) : container(container) {}
    virtual ~InternalSwitcher() = default;

    Container* container;

    // The whole switch. A version that is not one of the detected major.minor versions is refused.
    virtual QCoro::Task<> performSwitch(QString to);
    // Ends a switch with one log line: the version now linked, or why the switch did not take effect.
    QCoro::Task<> reportLinkedVersion(QString to);
    // Unlinks the version; stops its service when Valet is installed.
    virtual QCoro::Task<> stopPhpVersion(QString version);
    // Links the version when primary; starts its service and relinks Valet's socket when Valet is
    // installed.
    virtual QCoro::Task<> startPhpVersion(QString version, bool primary);

    // The primary version first, then the versions of sites isolated to another version, oldest
    // first, each once.
    QStringList versionsToStart(const QString& primary) const;

    // Homebrew's name for the version: "php" for the version the plain formula stands for.
    QString formula(const QString& version) const;

    // Exactly "<digits>.<digits>".
    static bool isMajorMinor(const QString& version);

    // One file Valet expects beside a PHP version's PHP-FPM configuration.
    struct ExpectedConfigurationFile
    {
        QString destination; // below the version's configuration folder, starting with "/"
        QString source;      // below Valet's stub folder, starting with "/"
        QList<QPair<QString, QString>> replacements; // applied in this order
        std::function<bool()> applies;
    };

    // Homebrew's etc folder, "/php/" and the version.
    QString configurationFolder(const QString& version) const;
    static QString stubFolder();

    QList<ExpectedConfigurationFile> expectedConfigurationFiles(const QString& version) const;
    // Moves a default www.conf pool aside (keeping any earlier copy). Answers whether it did.
    QCoro::Task<bool> disableDefaultPool(QString version);
    // Writes the expected files that are missing. Answers whether it wrote any.
    QCoro::Task<bool> ensureExpectedConfigurationFiles(QString version);
    // Both repairs, when Valet is installed. Answers whether either changed something.
    QCoro::Task<bool> ensureFpmConfiguration(QString version);

private:
    QCoro::Task<> stopAndRecord(QString version, std::shared_ptr<QStringList> finished);
};
