/*
 * Checks how the JSON of a Homebrew services listing becomes service values, with absent optional
 * keys left empty and a flawed document refused as a whole.
 */
#include "core/JsonDecodingError.h"
#include "homebrew/HomebrewService.h"

#include <gtest/gtest.h>

// The first entry has a null log_path and the second has no pid, and both read as no value. The
// unknown key extra holds an array and must not disturb the rest.
TEST(HomebrewService, DecodesRequiredAndOptionalKeys)
{
    const auto services = HomebrewService::listFromJson(R"([
        {"name": "php@8.3", "service_name": "homebrew.mxcl.php@8.3", "running": true, "loaded": true,
         "pid": 1234, "user": "root", "status": "started", "log_path": null, "extra": [1, 2]},
        {"name": "nginx", "service_name": "homebrew.mxcl.nginx", "running": false, "loaded": false,
         "status": "error", "error_log_path": "/opt/homebrew/var/log/nginx.err"}])");
    ASSERT_EQ(services.size(), 2);
    EXPECT_EQ(services[0].name, QStringLiteral("php@8.3"));
    EXPECT_TRUE(services[0].running);
    EXPECT_EQ(services[0].pid, 1234);
    EXPECT_EQ(services[0].user, QStringLiteral("root"));
    EXPECT_FALSE(services[0].log_path.has_value());
    EXPECT_FALSE(services[1].pid.has_value());
    EXPECT_EQ(services[1].status, QStringLiteral("error"));
    EXPECT_EQ(services[1].error_log_path, QStringLiteral("/opt/homebrew/var/log/nginx.err"));

    // An empty array means no services, unlike empty output, which throws in the next test.
    EXPECT_TRUE(HomebrewService::listFromJson("[]").isEmpty());
}

// Even the optional pid fails the document when it is present with the wrong type. Error text
// printed in place of JSON ends in the same exception, so a caller has one kind of failure to
// handle.
TEST(HomebrewService, ABrokenEntryFailsTheWholeDocument)
{
    const std::vector<std::pair<const char*, QByteArray>> broken = {
        {"missing running", R"([{"name": "nginx", "service_name": "n", "loaded": true}])"},
        {"running as text", R"([{"name": "nginx", "service_name": "n", "running": "yes", "loaded": true}])"},
        {"pid as text", R"([{"name": "nginx", "service_name": "n", "running": true, "loaded": true, "pid": "12"}])"},
        {"top level object", R"({"name": "nginx"})"},
        {"error text", "Error: Formula `dnsmasq` is not installed."},
        {"empty output", ""},
    };
    for (const auto& [name, document] : broken)
        EXPECT_THROW(HomebrewService::listFromJson(document), JsonDecodingError) << name;
}
