// The end of a JSON string's text, found sixteen bytes at a time, against a reading byte by byte:
// every text of up to 40 bytes made of a letter, a quote and a backslash (and some longer ones),
// so that quotes and escapes fall on every place of a block and at its edges.
#include "core/testing/JsonStringEnd.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

const char* byteByByte(const char* p, const char* end, bool* escaped)
{
    for (; p < end; ++p) {
        if (*p == '"')
            return p;
        if (*p == '\\') {
            *escaped = true;
            if (++p == end)
                return nullptr;
        }
    }
    return nullptr;
}

void expectSameEnd(const std::string& text)
{
    bool escaped = false;
    bool expectedEscaped = false;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* found = jsonStringEnd(begin, end, &escaped);
    const char* expected = byteByByte(begin, end, &expectedEscaped);
    ASSERT_EQ(found, expected) << text;
    if (expected) {
        EXPECT_EQ(escaped, expectedEscaped) << text;
    }
    // Without asking whether it was escaped.
    EXPECT_EQ(jsonStringEnd(begin, end), expected) << text;
}

} // namespace

TEST(JsonStringEnd, FindsTheSameEndAsAByteByByteReading)
{
    for (const std::string& text : std::initializer_list<std::string>{
             "", "\"", "\\", "\\\"", "\\\"\"", "abc\"", "abc", std::string(15, 'a') + "\\",
             std::string(15, 'a') + "\\\"x\"", std::string(16, 'a') + "\"",
             std::string(31, 'a') + "\\\"" + std::string(20, 'b') + "\"", std::string(1000, 'x'),
             std::string(999, 'x') + "\\", std::string(64, '\\') + "\""})
        expectSameEnd(text);

    std::mt19937 random(20261227);
    const char alphabet[] = {'a', '"', '\\', 'a', 'a', 'a'};
    for (int round = 0; round < 20000; ++round) {
        std::string text(size_t(random() % 41), 'a');
        for (char& c : text)
            c = alphabet[random() % sizeof alphabet];
        expectSameEnd(text);
    }
}
