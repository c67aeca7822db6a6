/*
 * Keeps launch and switch counts plus a few flags, and decides from them when the sponsor alert
 * appears. set() and the typed reads first ask usesInMemoryStore(): with a TestableFileSystem in
 * the container they use a static hash guarded by memoryLock, otherwise UserDefaults::standard().
 * The choice is made again on every call, so swapping the container switches stores without
 * carrying values across. checkSponsorEncouragement() reads the counters and queues
 * showSponsorEncouragement(), which sets the flag that stops later checks.
 */
#include "core/settings/Stats.h"

#include "KwAlert/KwAlert.h"
#include "core/ProgramState.h"
#include "core/settings/Constants.h"
#include "core/Container.h"
#include "core/settings/Localization.h"
#include "core/Log.h"
#include "core/settings/UserDefaults.h"
#include "platform/Browser.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>
#include <mutex>

#include "core/testing/TestableFileSystem.h"
#include "core/testing/TestableShell.h"

namespace {

std::mutex memoryLock;
// The hash has no protection of its own: hold memoryLock for as long as the returned reference is
// in use.
QVariantHash& memoryStore()
{
    static QVariantHash store;
    return store;
}

// Returns a copy made under the lock, so the caller can inspect it while another thread changes
// the store.
std::optional<QVariant> memoryValue(const QString& key)
{
    std::scoped_lock lock(memoryLock);
    const auto it = memoryStore().constFind(key);
    if (it == memoryStore().constEnd())
        return std::nullopt;
    return *it;
}

bool usesScriptedShell()
{
    auto container = ProgramState::shared().container;
    return container && std::dynamic_pointer_cast<TestableShell>(container->shell) != nullptr;
}

// Bool and Double are left out, so an in-memory integer read of true or 2.0 gives 0, whereas
// UserDefaults::toInteger converts both.
bool isIntegerType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

// These texts are the names the values are stored under; changing one leaves existing values
// unreachable under the old name.
QString Stats::key(InternalStats stat)
{
    switch (stat) {
    case InternalStats::launchCount:
        return QStringLiteral("times_launched");
    case InternalStats::switchCount:
        return QStringLiteral("times_switched_versions");
    case InternalStats::didSeeSponsorEncouragement:
        return QStringLiteral("did_see_sponsor_encouragement");
    case InternalStats::lastGlobalPhpVersion:
        return QStringLiteral("last_global_php_version");
    }
    // Reached only for a value outside the enum. Without a default label, the compiler can warn
    // when a new enumerator has no case.
    return {};
}

QString Stats::key(PersistentAppState state)
{
    switch (state) {
    case PersistentAppState::wasLaunchedBefore:
        return QStringLiteral("launched_before");
    case PersistentAppState::lastAutomaticUpdateCheck:
        return QStringLiteral("last_automatic_update_check");
    case PersistentAppState::userFavorites:
        return QStringLiteral("user_favorites");
    case PersistentAppState::updateCheckFailureCount:
        return QStringLiteral("update_check_failure_count");
    case PersistentAppState::didPromptForIntegrations:
        return QStringLiteral("did_prompt_for_integrations");
    case PersistentAppState::domainListSidebarCollapsed:
        return QStringLiteral("domain_list_sidebar_collapsed");
    }
    return {};
}

bool Stats::usesInMemoryStore()
{
    auto container = ProgramState::shared().container;
    // The cast gives null for any other file system and for a null pointer, so without a container
    // or a test file system the real defaults are used.
    return container && std::dynamic_pointer_cast<TestableFileSystem>(container->filesystem) != nullptr;
}

void Stats::resetInMemoryStoreForTesting()
{
    std::scoped_lock lock(memoryLock);
    memoryStore().clear();
}

void Stats::setInMemoryStore(const QVariant& value, const QString& key)
{
    std::scoped_lock lock(memoryLock);
    if (value.isValid())
        memoryStore().insert(key, value);
    else
        memoryStore().remove(key);
}

void Stats::set(const QVariant& value, const QString& key)
{
    if (usesInMemoryStore()) {
        setInMemoryStore(value, key);
        return;
    }
    // Holding the pointer makes set and sync reach the same store, even if setStandard() replaces
    // it between the two calls.
    auto defaults = UserDefaults::standard();
    defaults->set(key, value);
    defaults->sync();
}

qint64 Stats::integer(const QString& key)
{
    if (usesInMemoryStore()) {
        const auto value = memoryValue(key);
        // A value of another type reads as 0, just like a missing key: the text "7" gives 0 here
        // but 7 through UserDefaults.
        return value && isIntegerType(*value) ? value->toLongLong() : 0;
    }
    return UserDefaults::standard()->integerForKey(key);
}

bool Stats::boolean(const QString& key)
{
    if (usesInMemoryStore()) {
        const auto value = memoryValue(key);
        // Only a stored bool counts: an integer 1 reads as false here, while UserDefaults::toBool
        // takes it as true.
        return value && value->typeId() == QMetaType::Bool && value->toBool();
    }
    return UserDefaults::standard()->boolForKey(key);
}

std::optional<QString> Stats::string(const QString& key)
{
    if (usesInMemoryStore()) {
        const auto value = memoryValue(key);
        if (value && value->typeId() == QMetaType::QString)
            return value->toString();
        return std::nullopt;
    }
    return UserDefaults::standard()->stringForKey(key);
}

qint64 Stats::increment(const QString& key)
{
    // A missing key reads as 0, so the first call stores and returns 1. The qint64 is stored as a
    // LongLong, which isIntegerType() accepts on the next read.
    const qint64 count = integer(key) + 1;
    set(count, key);
    return count;
}

void Stats::checkSponsorEncouragement()
{
    // None of the early returns in this function sets the seen flag, so a later call goes through
    // all the conditions again.
    if (usesScriptedShell()) {
        Log::info("A fake shell is in use, skipping sponsor alert.");
        return;
    }
    if (ProgramState::identifier().contains(QLatin1String(".karstwell.eap"))) {
        Log::info("Sponsor messages never apply to beta builds.");
        return;
    }
    if (boolean(key(InternalStats::didSeeSponsorEncouragement))) {
        Log::info("Awesome, the user has already seen the sponsor message.");
        return;
    }
    const qint64 launches = integer(key(InternalStats::launchCount));
    const qint64 switches = integer(key(InternalStats::switchCount));
    // Either count is enough, and both limits are exclusive: 7 launches with 0 switches shows the
    // alert, 6 launches with 39 switches does not.
    if (launches > 6 || switches > 39) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { showSponsorEncouragement(); });
        return;
    }
    Log::info(
        QStringLiteral("It is too soon to see the sponsor message (launched %1 times, switched %2 times).")
            .arg(launches)
            .arg(switches));
}

void Stats::showSponsorEncouragement()
{
    // The seen flag is stored only after didSelectPrimary has returned, so a process that ends
    // with the alert still open can show it again at a later launch.
    const bool accepted =
        KwAlert()
            .withInformation(localized(QStringLiteral("startup.sponsor_encouragement.title")),
                             localized(QStringLiteral("startup.sponsor_encouragement.subtitle")),
                             localized(QStringLiteral("startup.sponsor_encouragement.desc")))
            .withPrimary(localized(QStringLiteral("startup.sponsor_encouragement.accept")))
            .withSecondary(localized(QStringLiteral("startup.sponsor_encouragement.skip")))
            .withTertiary(QString(),
                          [](KwAlertVC& vc) {
                              // This button carries its own action: it closes the alert with its
                              // own code and opens SponsorPage, while the primary choice opens
                              // SponsorNow below.
                              vc.close(KwAlert::thirdButton);
                              platform::openInBrowser(Constants::Urls::SponsorPage());
                          })
            .didSelectPrimary(KwAlertUrgency::normalRequestAttention);
    if (accepted) {
        Log::info("The user is an absolute badass for choosing this option. Thank you.");
        platform::openInBrowser(Constants::Urls::SponsorNow());
    }
    set(true, key(InternalStats::didSeeSponsorEncouragement));
}
