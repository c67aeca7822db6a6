/*
 * Reads the tap's formulae grouped by PHP version and publishes the list of one version. A new
 * version goes through loadExtensions, which empties the list, signals that, and starts the load
 * coroutine under a fresh generation number. The coroutine publishes through setExtensions and
 * then emits loadFinished, in that order.
 */
#include "windows/extensions/BrewExtensionsObservable.h"

#include "core/Log.h"

#include <QPointer>

namespace {

QCoro::Task<> load(QPointer<BrewExtensionsObservable> self, Container* container, QString version,
                   quint64 generation, const quint64* current)
{
    QMap<QString, QList<BrewPhpExtension>> byVersion;
    try {
        byVersion = co_await BrewTapFormulae::from(container, BrewExtensionsObservable::tapFolder());
    } catch (const std::exception& error) {
        Log::err(QString::fromUtf8(error.what()));
    }
    // A newer load replaced this one meanwhile: it publishes nothing.
    if (!self || *current != generation)
        co_return;
    // A version without formulae, or a failed read, yields an empty list here, so the loading
    // state still ends.
    self->setExtensions(byVersion.value(version));
    Q_EMIT self->loadFinished();
}

} // namespace

const QString& BrewExtensionsObservable::tapFolder()
{
    static const QString folder = QStringLiteral("mirelkin/homebrew-extensions");
    return folder;
}

BrewExtensionsObservable::BrewExtensionsObservable(Container* container, QString phpVersion, QObject* parent)
    : QObject(parent), container(container), m_phpVersion(std::move(phpVersion))
{
    loadExtensions(m_phpVersion);
}

void BrewExtensionsObservable::setPhpVersion(const QString& version)
{
    m_phpVersion = version;
    Q_EMIT phpVersionChanged();
    loadExtensions(m_phpVersion);
}

void BrewExtensionsObservable::setExtensions(QList<BrewPhpExtension> extensions)
{
    m_extensions = std::move(extensions);
    m_loading = false;
    Q_EMIT extensionsChanged();
}

void BrewExtensionsObservable::loadExtensions(const QString& version)
{
    const quint64 generation = ++m_generation;
    m_extensions.clear();
    m_loading = true;
    Q_EMIT extensionsChanged();
    load(this, container, version, generation, &m_generation);
}
