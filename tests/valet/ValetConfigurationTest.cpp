/*
 * Writes config.json to an in-memory disk, lets loadConfiguration() read it and checks which
 * configuration the machine's Valet then holds. A good file replaces the held configuration; a bad
 * or missing one leaves it in place and logs an error. Each test therefore looks at both the
 * configuration and the log.
 */
#include "ValetMachine.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace {

const QString configPath = QStringLiteral("/Users/jane/.config/valet/config.json");
// The fields in order are tld, paths, loopback and default.
const ValetConfiguration loaded{QStringLiteral("test"), {QStringLiteral("/a")}, std::nullopt, std::nullopt};

} // namespace

TEST(ValetConfiguration, DecodesTheFourKeysStrictly)
{
    struct Case
    {
        const char* name;
        const char* json;
        std::optional<ValetConfiguration> expected; // absent: the earlier one stays
    };
    // tld and paths are required, so null or absence fails there, whereas a null default equals an
    // absent one. The unknown key extra is passed over. A slash in the tld is refused; the tld is
    // also the ending of site file names such as shop.test.
    const std::vector<Case> cases = {
        {"all keys",
         R"({"tld": "dev", "paths": ["/a", "/b"], "loopback": "127.0.0.1", "default": "/c", "extra": 1})",
         ValetConfiguration{QStringLiteral("dev"),
                            {QStringLiteral("/a"), QStringLiteral("/b")},
                            QStringLiteral("127.0.0.1"),
                            QStringLiteral("/c")}},
        {"null default", R"({"tld": "test", "paths": [], "default": null})",
         ValetConfiguration{QStringLiteral("test"), {}, std::nullopt, std::nullopt}},
        {"no paths", R"({"tld": "test"})", std::nullopt},
        {"null tld", R"({"tld": null, "paths": []})", std::nullopt},
        {"numeric loopback", R"({"tld": "test", "paths": [], "loopback": 127})", std::nullopt},
        {"a path that is no text", R"({"tld": "test", "paths": [1]})", std::nullopt},
        {"tld leaving the folder", R"({"tld": "../../etc", "paths": []})", std::nullopt},
        {"tld with a slash", R"({"tld": "te/st", "paths": []})", std::nullopt},
        {"not json", "{", std::nullopt},
    };
    for (const Case& c : cases) {
        kwtest::ValetMachine machine;
        // Preset so that a rejected file can be told from one that cleared the configuration.
        machine.valet->config = loaded;
        machine.file(configPath, QString::fromUtf8(c.json));
        kwtest::InfoLog log;
        kwtest::runTask(machine.valet->loadConfiguration());
        EXPECT_EQ(machine.valet->config, c.expected.value_or(loaded)) << c.name;
        EXPECT_EQ(log.capture.contains(QStringLiteral("[E] ")), !c.expected.has_value()) << c.name;
    }
}

TEST(ValetConfiguration, AMissingFileKeepsTheLoadedOneAndLogsEachTime)
{
    kwtest::ValetMachine machine;
    machine.valet->config = std::nullopt;
    machine.file(configPath, QStringLiteral(R"({"tld": "test", "paths": ["/a"]})"));
    kwtest::runTask(machine.valet->loadConfiguration());
    ASSERT_EQ(machine.valet->config, loaded);
    machine.fs->remove(configPath);
    // Opened after the good load, so the two errors counted below come from the two failed loads.
    kwtest::InfoLog log;
    kwtest::runTask(machine.valet->loadConfiguration());
    kwtest::runTask(machine.valet->loadConfiguration());
    EXPECT_EQ(machine.valet->config, loaded);
    EXPECT_EQ(log.lines().filter(QStringLiteral("[E] ")).size(), 2);
}
