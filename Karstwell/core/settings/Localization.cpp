#include "core/settings/Localization.h"

#include "core/ProgramState.h"
#include "core/Container.h"
#include "core/process/ReadAhead.h"
#include "core/settings/Preferences.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <future>
#include <mutex>
#include <optional>

static void initLocalizationResources()
{
    // The tables are compiled into the static library; make sure its resources are registered.
    Q_INIT_RESOURCE(localization);
}

namespace {

using Table = QHash<QString, QString>;

struct Tables
{
    std::mutex lock;
    QString folder = QStringLiteral(":/localization");
    // Loaded on first use; nothing when the language has no readable table.
    QHash<QString, std::optional<Table>> byLanguage;
};

Tables& tables()
{
    static Tables* instance = [] {
        initLocalizationResources();
        return new Tables();
    }();
    return *instance;
}

std::optional<Table> readTable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    Table table;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            table.insert(it.key(), it.value().toString());
    return table;
}

// The table of a language, or nothing when there is none. The returned copy is cheap (shared).
std::optional<Table> tableFor(const QString& language)
{
    if (language.isEmpty() || language.contains(QLatin1Char('/')) || language.contains(QLatin1Char('\\')))
        return std::nullopt;
    Tables& t = tables();
    std::scoped_lock lock(t.lock);
    auto it = t.byLanguage.find(language);
    if (it == t.byLanguage.end())
        it = t.byLanguage.insert(language,
                                 readTable(t.folder + QLatin1Char('/') + language + QStringLiteral(".json")));
    return *it;
}

// The names a table of the user's preferred languages may have, best first: each language as the
// platform gives it, then without its region. Read once: the platform's list is the one the
// program started with.
const QStringList& preferredNames()
{
    static const QStringList names = [] {
        QStringList found;
        for (const QString& name : QLocale::system().uiLanguages()) {
            QString code = name;
            code.replace(QLatin1Char('_'), QLatin1Char('-'));
            found << code;
            const QString language = code.section(QLatin1Char('-'), 0, 0);
            if (language != code)
                found << language;
        }
        return found;
    }();
    return names;
}

// The user's preferred languages that have a table, best first, as the platform would choose.
std::optional<Table> preferredTable()
{
    for (const QString& name : preferredNames())
        if (auto table = tableFor(name))
            return table;
    return tableFor(QStringLiteral("en"));
}

} // namespace

namespace Localization {

QStringList availableLanguages()
{
    QString folder;
    {
        Tables& t = tables();
        std::scoped_lock lock(t.lock);
        folder = t.folder;
    }
    QStringList codes;
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        codes.append(file.chopped(5));
    if (codes.removeAll(QStringLiteral("en")) > 0)
        codes.prepend(QStringLiteral("en"));
    return codes;
}

void setTablesForTesting(const QString& folder)
{
    Tables& t = tables();
    std::scoped_lock lock(t.lock);
    t.folder = folder.isEmpty() ? QStringLiteral(":/localization") : folder;
    t.byLanguage.clear();
}

QString currentOverride()
{
    auto container = ProgramState::shared().container;
    if (!container || !container->preferences)
        return {};
    return container->preferences->cachedText(PreferenceName::languageOverride).value_or(QString());
}

namespace {

struct Reading
{
    std::mutex lock;
    bool started = false;
    std::future<void> future;
};

Reading& reading()
{
    // Never destroyed: the read ends before the program's statics go (finishReadAhead).
    static Reading* instance = new Reading();
    return *instance;
}

} // namespace

void readAhead()
{
    // Once a run: the tables are kept once read.
    Reading& r = reading();
    std::scoped_lock lock(r.lock);
    if (r.started)
        return;
    r.started = true;
    r.future = startBeside([] {
        preferredTable();
        tableFor(QStringLiteral("en"));
    });
}

void finishReadAhead()
{
    std::future<void> pending;
    {
        Reading& r = reading();
        std::scoped_lock lock(r.lock);
        pending = std::move(r.future);
    }
    if (pending.valid())
        pending.wait();
}

} // namespace Localization

QString localized(const QString& key)
{
    const QString language = Localization::currentOverride();
    std::optional<Table> table = language.isEmpty() ? std::nullopt : tableFor(language);
    if (!table)
        table = preferredTable();
    if (table) {
        const auto it = table->constFind(key);
        if (it != table->constEnd() && *it != key)
            return *it;
    }
    if (const auto english = tableFor(QStringLiteral("en")))
        return english->value(key, key);
    return key;
}

QString localizedIn(const QString& key, const QString& language)
{
    const auto table = tableFor(language);
    if (!table)
        return key;
    return table->value(key, key);
}
