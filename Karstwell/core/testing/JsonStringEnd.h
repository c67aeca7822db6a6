#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where a JSON string's text ends: `p` is just past its opening quote, and the result is at its
// closing quote, or nothing when the text ends first. A backslash takes the byte after it,
// whatever that is, so an escaped quote does not end the string. `escaped` is set when the
// string holds a backslash. Most of a described machine's text lies inside strings, so they are
// searched sixteen bytes at a time where the processor can.
inline const char* jsonStringEnd(const char* p, const char* end, bool* escaped = nullptr)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned found = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash))));
        if (!found) {
            p += 16;
            continue;
        }
        p += __builtin_ctz(found);
        if (*p == '"')
            return p;
        if (escaped)
            *escaped = true;
        if (end - p < 2)
            return nullptr;
        p += 2;
    }
#endif
    while (p < end) {
        if (*p == '"')
            return p;
        if (*p == '\\') {
            if (escaped)
                *escaped = true;
            if (end - p < 2)
                return nullptr;
            p += 2;
            continue;
        }
        ++p;
    }
    return nullptr;
}
