#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// What every fuzz target shares. A target defines LLVMFuzzerTestOneInput; a broken invariant
// stops the process through KW_FUZZ_REQUIRE, which libFuzzer and the replay both see as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kwfuzz {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input as text (invalid UTF-8 becomes replacement characters, as a file read would).
inline QString text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The one application object an event loop needs; made on first use, offscreen, marked as a test.
void ensureApplication();

// Runs a reader over the input; the error it reports bad input with ends it quietly, anything
// else it throws reaches the fuzzer as a crash.
template <typename Error, typename Read> void allowing(Read read)
{
    try {
        read();
    } catch (const Error&) {
    }
}

[[noreturn]] void fail(const char* condition, const char* file, int line, const QString& detail);

} // namespace kwfuzz

#define KW_FUZZ_REQUIRE(condition, detail)                                                         \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::kwfuzz::fail(#condition, __FILE__, __LINE__, (detail));                              \
    } while (false)
