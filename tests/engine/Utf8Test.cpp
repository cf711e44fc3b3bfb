// The UTF-8 check of shared/Utf8.h against RFC 3629: a table of the cases at each edge of its syntax
// (the shortest and longest sequence of each length, one step past each: overlong forms, surrogate
// halves, beyond U+10FFFF, truncated and broken sequences), then every string of one to three bytes
// and a sweep of four-byte ones against a decoder written from the RFC's definition instead of its table.
#include "shared/Utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
// The RFC's definition: a lead byte announces n bytes, n - 1 continuation bytes follow, the code point
// they spell is no surrogate, at most U+10FFFF, and needs n bytes.
bool wellFormedByDefinition (const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        std::size_t length = lead < 0x80   ? 1
                             : lead < 0xc0 ? 0
                             : lead < 0xe0 ? 2
                             : lead < 0xf0 ? 3
                             : lead < 0xf8 ? 4
                                           : 0;
        if (length == 0 || text.size() - i < length)
            return false;
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7fu >> length);
        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }
        const std::size_t shortest = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        if (length != shortest || (codePoint >= 0xd800 && codePoint <= 0xdfff) || codePoint > 0x10ffff)
            return false;
        i += length;
    }
    return true;
}

TEST (Utf8, TheEdgesOfEachSequenceLength)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        { "empty", "", true },
        { "ASCII", "Varnelo 15 ips", true },
        { "U+0000 inside", std::string ("a\0b", 3), true },
        { "U+007F", "\x7f", true },
        { "U+0080, the first of two bytes", "\xc2\x80", true },
        { "U+07FF, the last of two bytes", "\xdf\xbf", true },
        { "U+0800, the first of three bytes", "\xe0\xa0\x80", true },
        { "U+D7FF, below the surrogates", "\xed\x9f\xbf", true },
        { "U+E000, above the surrogates", "\xee\x80\x80", true },
        { "U+FFFF", "\xef\xbf\xbf", true },
        { "U+10000, the first of four bytes", "\xf0\x90\x80\x80", true },
        { "U+10FFFF, the last code point", "\xf4\x8f\xbf\xbf", true },
        { "a word with umlauts", "B\xc3\xa4nder", true },
        { "a lone continuation byte", "\x80", false },
        { "a lone last continuation byte", "\xbf", false },
        { "a lead byte before a digit",
          "\xcb"
          "9",
          false },
        { "a lead byte at the end", "9\xcb", false },
        { "overlong U+0000 in two bytes", std::string ("\xc0\x80", 2), false },
        { "overlong U+007F in two bytes", "\xc1\xbf", false },
        { "overlong U+07FF in three bytes", "\xe0\x9f\xbf", false },
        { "overlong U+0000 in three bytes", "\xe0\x80\x80", false },
        { "overlong U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", false },
        { "U+D800, the first surrogate", "\xed\xa0\x80", false },
        { "U+DFFF, the last surrogate", "\xed\xbf\xbf", false },
        { "a surrogate pair in three-byte halves", "\xed\xa0\xbd\xed\xb8\x80", false },
        { "U+110000, past the last code point", "\xf4\x90\x80\x80", false },
        { "lead F5", "\xf5\x80\x80\x80", false },
        { "lead F8, five bytes", "\xf8\x88\x80\x80\x80", false },
        { "lead FC, six bytes", "\xfc\x84\x80\x80\x80\x80", false },
        { "byte FE", "\xfe", false },
        { "byte FF", "\xff", false },
        { "two of three bytes", "\xe2\x82", false },
        { "three of four bytes", "\xf0\x9f\x8e", false },
        { "a letter in place of the last byte",
          "\xe2\x82"
          "A",
          false },
        { "a lead byte in place of a continuation byte", "\xc2\xc2\x80", false },
        { "a zero byte in place of a continuation byte", std::string ("\xc2\0", 2), false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (tw::isWellFormedUtf8 (c.bytes), c.wellFormed) << c.name;
        EXPECT_EQ (wellFormedByDefinition (c.bytes), c.wellFormed) << c.name << " (the definition)";
    }
}

TEST (Utf8, EveryStringOfUpToThreeBytesAndAFourByteSweepAgreeWithTheDefinition)
{
    std::string text;
    long checked = 0;
    const auto check = [&] {
        ASSERT_EQ (tw::isWellFormedUtf8 (text), wellFormedByDefinition (text))
            << "bytes " << std::hex << static_cast<int> (text[0]);
        ++checked;
    };
    for (int a = 0; a < 256; ++a)
    {
        text.assign (1, static_cast<char> (a));
        check();
        for (int b = 0; b < 256; ++b)
        {
            text.assign ({ static_cast<char> (a), static_cast<char> (b) });
            check();
            for (int c = 0; c < 256; ++c)
            {
                text.assign ({ static_cast<char> (a), static_cast<char> (b), static_cast<char> (c) });
                check();
            }
        }
    }
    // Four bytes: every lead from C0 up and every second byte, the later two at the edges of their ranges.
    for (int a = 0xc0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (const int c : { 0x00, 0x7f, 0x80, 0xbf, 0xc0, 0xff })
                for (const int d : { 0x00, 0x7f, 0x80, 0xbf, 0xc0, 0xff })
                {
                    text.assign (
                        { static_cast<char> (a), static_cast<char> (b), static_cast<char> (c), static_cast<char> (d) });
                    check();
                }
    EXPECT_GT (checked, 16000000);
}
} // namespace
