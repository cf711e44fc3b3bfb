// Whether a text is well-formed UTF-8 as RFC 3629 defines it, independent of the framework (whose
// check stopped looking at continuation bytes in 8.0.2, so that it would pass a lone lead byte before
// a digit): every sequence complete, each code point in its shortest form, no surrogate halves
// (U+D800 to U+DFFF) and nothing beyond U+10FFFF. Plain C++, for the saved state's texts and tests.
#pragma once

#include <cstddef>
#include <string_view>

namespace tw
{
constexpr bool isWellFormedUtf8 (std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The table of RFC 3629, section 4: the lead byte gives the length and the range of the byte
        // after it (narrower where a wider one would allow an overlong form, a surrogate or a code
        // point beyond U+10FFFF); every later byte is a plain continuation byte, 80 to BF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;  // below: overlong
            high = lead == 0xed ? 0x9f : 0xbf; // above: surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;  // below: overlong
            high = lead == 0xf4 ? 0x8f : 0xbf; // above: beyond U+10FFFF
        }
        else
            return false; // a continuation byte, C0 or C1 (overlong only) or F5 to FF (beyond U+10FFFF)

        if (text.size() - i < length)
            return false;
        const auto second = static_cast<unsigned char> (text[i + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((static_cast<unsigned char> (text[i + k]) & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}
} // namespace tw
