#pragma once

#include "homebrew/BrewPhpExtension.h"

#include <QList>
#include <QObject>
#include <QString>

class Container;

// The extension formulae the extension tap offers for one PHP version. Every assignment of the
// version empties the list and loads it again; only the newest load publishes. Main thread.
class BrewExtensionsObservable : public QObject
{
    Q_OBJECT
public:
    // The tap's repository folder below Homebrew's taps folder.
    static const QString& tapFolder();

    BrewExtensionsObservable(Container* container, QString phpVersion, QObject* parent = nullptr);

    Container* container;
    QString phpVersion() const { return m_phpVersion; }
    void setPhpVersion(const QString& version);
    const QList<BrewPhpExtension>& extensions() const { return m_extensions; }
    void setExtensions(QList<BrewPhpExtension> extensions);
    bool isLoading() const { return m_loading; }

    // Empties the list and starts a load of the version's formulae; returns at once.
    void loadExtensions(const QString& version);

Q_SIGNALS:
    void phpVersionChanged();
    void extensionsChanged();
    // The newest load published its list.
    void loadFinished();

private:
    QString m_phpVersion;
    QList<BrewPhpExtension> m_extensions;
    quint64 m_generation = 0;
    bool m_loading = false;
};
