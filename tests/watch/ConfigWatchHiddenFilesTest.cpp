// The configuration watcher leaves out hidden files and the temporaries of our own atomic writes.
#include "WatchFixture.h"

#include "php/watch/ConfigWatchManager.h"

#include <QDir>

namespace {

class ConfigWatchHiddenFiles : public watchtest::WatchTest
{
};

TEST_F(ConfigWatchHiddenFiles, HiddenFilesAndOurTemporariesAreNotWatched)
{
    const QString folder = makeConfigFolder(QStringLiteral("8.3"));
    const QString confd = folder + QStringLiteral("/conf.d");
    // What an atomic write of 10-opcache.ini leaves beside it for a moment, an editor's swap
    // file and a hidden folder.
    watchtest::writeFile(confd + QStringLiteral("/.10-opcache.ini.kw-3k2j9x"), "zend_extension=opcache\n");
    watchtest::writeFile(confd + QStringLiteral("/.ext-opcache.ini.swp"), "x");
    QDir().mkpath(confd + QStringLiteral("/.backup"));
    watchtest::writeFile(confd + QStringLiteral("/.backup/ext-old.ini"), "extension=old\n");

    ConfigWatchManager manager(QUrl::fromLocalFile(folder), container->filesystem, 750ms);
    manager.setupWatchers();
    const QStringList expected{folder + QStringLiteral("/php.ini"), confd, confd + QStringLiteral("/ext-intl.ini.disabled"),
                               confd + QStringLiteral("/ext-opcache.ini"), confd + QStringLiteral("/sub/ext-xdebug.ini")};
    EXPECT_EQ(manager.watchedPaths(), expected);
}

} // namespace
