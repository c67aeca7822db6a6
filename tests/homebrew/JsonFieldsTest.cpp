#include "core/JsonDecodingError.h"
#include "homebrew/HomebrewService.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

QByteArray serviceWithPid(const char* pid)
{
    return QByteArray(R"([{"name": "php", "service_name": "homebrew.mxcl.php", "running": true, "loaded": true, "pid": )")
           + pid + "}]";
}

} // namespace

// An integer key takes whole numbers that fit 64 bits; any other number fails the document
// instead of being converted (out of range, the conversion itself is undefined).
TEST(HomebrewJsonIntegers, OnlyWholeNumbersInRangeAreRead)
{
    const std::pair<const char*, qint64> accepted[] = {
        {"0", 0},
        {"-1", -1},
        {"9007199254740992", 9007199254740992LL},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
    };
    for (const auto& [text, value] : accepted)
        EXPECT_EQ(HomebrewService::listFromJson(serviceWithPid(text)).first().pid, value) << text;

    for (const char* refused : {"1e19", "-1e19", "9223372036854775808", "1e308", "1.5", "-0.5"})
        EXPECT_THROW(HomebrewService::listFromJson(serviceWithPid(refused)), JsonDecodingError) << refused;
}
