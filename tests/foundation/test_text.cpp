// Text conversions, formats and checks, and the path routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/path.h"
#include "foundation/text.h"

namespace {

// Tables of inputs and expected results pin down the text conversions, the formats and checks, and
// the path routines. Conversions take the buffer size in characters, terminator included, and are
// tried on buffers filled with junk so that missing zeros show. The path routines and the
// character filter edit their text in place, so each case works on a writable copy. Several cases
// record behaviour a caller might not expect, and changing one changes what callers get.
std::u16string Units(const char16_t* p)
{
    return std::u16string(p);
}

TEST(Text, AnsiToWideCutsAndTerminates)
{
    char16_t buffer[4];
    for (char16_t& c : buffer) c = 0x7777;
    // Four units hold three characters and the terminator.
    STR_AnsiToWide("abcdefghij", buffer, 4);
    EXPECT_EQ(u"abc", Units(buffer));
    // The whole buffer is zeroed: nothing of the old content stays after the text.
    char16_t wide[8];
    for (char16_t& c : wide) c = 0x7777;
    STR_AnsiToWide("ab", wide, 8);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(0, wide[i]);
    STR_AnsiToWide(nullptr, wide, 8);
    EXPECT_EQ(0, wide[0]);
    // A size of 1 leaves room for the terminator alone.
    STR_AnsiToWide("x", wide, 1);
    EXPECT_EQ(0, wide[0]);
    // The test bed's code page is Windows-1252.
    char16_t latin[16];
    // Bytes 0x80 and 0x9F tell this code page from Latin-1, where they are control codes; 0xE9 is
    // the same in both.
    STR_AnsiToWide("\x80 caf\xE9 \x9F", latin, 16);
    EXPECT_EQ(u"\u20AC caf\u00E9 \u0178", Units(latin));
}

TEST(Text, Utf8ToWideTable)
{
    struct Case {
        const char* in;
        // Capacity in UTF-16 units with the terminator. The note needs two units, so "ab" plus the
        // note needs 2 + 2 + 1 = 5, and with 4 the note is dropped. The malformed rows cover a
        // stray continuation byte, a cut sequence, an overlong form and an encoded surrogate.
        int32_t characters;
        const char16_t* out;
    } cases[] = {
        {"plain", 16, u"plain"},
        {"caf\xC3\xA9", 16, u"caf\u00E9"},
        {"\xE2\x82\xAC", 16, u"\u20AC"},
        {"\xF0\x9F\x8E\xB5!", 16, u"\U0001F3B5!"},
        // A pair that does not fit whole is left out, never split.
        {"ab\xF0\x9F\x8E\xB5", 4, u"ab"},
        {"ab\xF0\x9F\x8E\xB5", 5, u"ab\U0001F3B5"},
        {"abcdefghij", 4, u"abc"},
        // Malformed sequences become U+FFFD, one per bad byte.
        {"a\x80z", 16, u"a\uFFFDz"},
        {"\xC3", 16, u"\uFFFD"},
        {"\xC0\xAF", 16, u"\uFFFD\uFFFD"},
        {"\xED\xA0\x80", 16, u"\uFFFD\uFFFD\uFFFD"},
        {"", 16, u""},
    };
    for (const Case& c : cases) {
        char16_t buffer[16];
        for (char16_t& u : buffer) u = 0x7777;
        STR_Utf8ToWide(c.in, buffer, c.characters);
        EXPECT_EQ(Units(c.out), Units(buffer)) << c.in;
        // Holds for short texts too, since the rest of the buffer is zeroed.
        EXPECT_EQ(0, buffer[c.characters - 1]);
    }
}

TEST(Text, WideToAnsiCutsAndTerminates)
{
    char buffer[4];
    std::memset(buffer, 'x', sizeof buffer);
    STR_WideToAnsi(buffer, u"abcdefghij", 4);
    EXPECT_STREQ("abc", buffer);
    char out[16];
    std::memset(out, 'x', sizeof out);
    STR_WideToAnsi(out, u"\u20AC caf\u00E9", 16);
    EXPECT_STREQ("\x80 caf\xE9", out);
    // The text takes bytes 0 to 5 and its terminator byte 6, so from 7 on only clearing can have
    // removed the x.
    for (int i = 7; i < 16; ++i) EXPECT_EQ(0, out[i]);
    // Characters outside the code page become the default character ('?'); how many for a
    // surrogate pair is up to the system.
    STR_WideToAnsi(out, u"a\u4E2D\U0001F3B5b", 16);
    std::string text(out);
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ('a', text.front());
    EXPECT_EQ('b', text.back());
    // Everything between a and b must be question marks: one for the first character and one or
    // two for the pair, so the length is 4 or 5.
    EXPECT_EQ(std::string(text.size() - 2, '?'), text.substr(1, text.size() - 2));
    STR_WideToAnsi(out, nullptr, 16);
    EXPECT_STREQ("", out);
}

TEST(Text, GuidToText)
{
    char text[64];
    std::memset(text, 'x', sizeof text);
    GUID zero{};
    STR_GuidToText(text, &zero);
    EXPECT_STREQ("{00000000-0000-0000-0000-000000000000}", text);
    GUID g{0xE4244739, 0x0a1b, 0xC2D3, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    STR_GuidToText(text, &g);
    // The first three fields print as zero-padded upper-case numbers, so 0x0a1b gives 0A1B. The
    // eight bytes follow in memory order, two before the last dash and six after it.
    EXPECT_STREQ("{E4244739-0A1B-C2D3-0123-456789ABCDEF}", text);
    EXPECT_EQ(38u, std::strlen(text));
}

TEST(Text, Int64ToSignedText)
{
    // The sign is always written, for zero too. INT64_MIN is the hard case, as its magnitude is
    // one more than an int64_t can hold. The longest texts have 20 characters, which fit with the
    // terminator in 24.
    struct Case {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "+0"},
        {1234, "+1234"},
        {-56, "-56"},
        {-9000000000LL, "-9000000000"},
        {INT64_MAX, "+9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        char text[24];
        std::memset(text, 'x', sizeof text);
        STR_Int64ToSignedText(c.value, text);
        EXPECT_STREQ(c.text, text);
    }
}

TEST(Text, KeepSafeChars)
{
    // Colon, slash, star and exclamation mark go, and so does each byte above 0x7F, whether it is
    // part of a UTF-8 pair or stands alone. The text can only shrink, so it is edited in its own
    // array.
    char name[] = "My:Dev/ice*(1) [x]_{y}-z \xC3\xA9t\xE9!";
    STR_KeepSafeChars(name);
    EXPECT_STREQ("MyDevice(1) [x]_{y}-z t", name);
    char empty[] = "";
    STR_KeepSafeChars(empty);
    EXPECT_STREQ("", empty);
    STR_KeepSafeChars(nullptr);
}

TEST(Text, IsIPv4Table)
{
    struct Case {
        const char* text;
        // Only 1 means an address; compare with it, as the negative results also count as true. -1
        // is a foreign character and -2 a part above 255 that is followed by a dot, while the same
        // excess in the last part gives 0. Control and non-ASCII bytes end the text, so they do no
        // harm after a full address but leave nothing to read in front of one.
        int32_t result;
    } cases[] = {
        {"192.168.1.10", 1},
        {"1.2.3.4", 1},
        {"0.0.0.0", 1},
        {"255.255.255.255", 1},
        {"192.168.1", 0},
        {"300.1.1.1", -2},
        {"1.2.3.400", 0},
        {"1.2.3.x", -1},
        {"1..2.3", 1},
        {" 1 . 2 . 3 . 4 ", 1},
        {"1 2.3.4.5", 1},  // spaces are skipped inside a part too: 12.3.4.5
        {"1.2.3.4.5", 0},
        {"1.2.3.", 0},
        {"", 0},
        {"\x01" "1.2.3.4", 0},
        {"\xC0" "1.2.3.4", 0},
        {"1.2.3.4\xC0garbage", 1},
        {"1.2.3.4\n", 1},
        {"1.2.3.4:80", -1},
        // A long digit run must not wrap round into a small part.
        {"4294967296.1.1.1", -2},
        {"1.1.1.4294967296", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, STR_IsIPv4(c.text)) << c.text;
    EXPECT_EQ(0, STR_IsIPv4(nullptr));
}

TEST(Path, GetRootTable)
{
    struct Case {
        const char16_t* path;
        // 1 when a root was found, else 0 and the text is emptied. A network path is cut after the
        // server, not the share, and a drive without a backslash is left as it is.
        int32_t result;
        const char16_t* root;
    } cases[] = {
        {u"C:\\dir\\file", 1, u"C:\\"},
        {u"\\\\server\\share\\dir", 1, u"\\\\server\\"},
        {u"C:file", 1, u"C:file"},
        {u"dir\\file", 0, u""},
        {u"\\dir\\file", 0, u""},
        {u"C:\\", 1, u"C:\\"},
        {u"", 0, u""},
        {u"file", 0, u""},
    };
    for (const Case& c : cases) {
        char16_t wide[64] = {};
        // copy writes no terminator; the zeroed array supplies it, as at most 63 of the 64 units
        // are filled.
        std::u16string(c.path).copy(wide, 63);
        EXPECT_EQ(c.result, PATH_GetRootW(wide)) << std::string(c.path, c.path + std::u16string(c.path).size());
        EXPECT_EQ(Units(c.root), Units(wide));
        char narrow[64] = {};
        for (int i = 0; c.path[i]; ++i) narrow[i] = char(c.path[i]);
        EXPECT_EQ(c.result, PATH_GetRootA(narrow));
        // The roots are plain ASCII prefixes, so comparing lengths is enough for the narrow
        // version.
        EXPECT_EQ(std::u16string(c.root).size(), std::strlen(narrow));
    }
}

TEST(Path, KeepFileNameAndStripExtension)
{
    struct Keep {
        const char16_t* in;
        const char16_t* out;
    } keeps[] = {
        {u"C:\\a\\b\\song.wav", u"song.wav"},
        {u"song.wav", u"song.wav"},
        {u"\\song.wav", u"song.wav"},
        {u"C:\\dir\\", u""},
    };
    for (const Keep& k : keeps) {
        char16_t p[64] = {};
        std::u16string(k.in).copy(p, 63);
        // Keeps what follows the last backslash, so a path that ends in one becomes empty.
        PATH_KeepFileName(p);
        EXPECT_EQ(Units(k.out), Units(p));
    }
    struct Strip {
        const char16_t* in;
        int32_t result;
        const char16_t* out;
    } strips[] = {
        {u"C:\\a.b\\file", 1, u"C:\\a"},
        {u"C:\\x\\song.tar.gz", 1, u"C:\\x\\song.tar"},
        {u"C:\\x\\song", 0, u"C:\\x\\song"},
        {u".wav", 1, u""},
    };
    for (const Strip& s : strips) {
        char16_t p[64] = {};
        std::u16string(s.in).copy(p, 63);
        EXPECT_EQ(s.result, PATH_StripExtension(p));
        EXPECT_EQ(Units(s.out), Units(p));
    }
}

TEST(Path, HasExtensionTable)
{
    struct Case {
        const char16_t* path;
        const char16_t* extension;
        int32_t result;
    } cases[] = {
        {u"C:\\x\\Song.WAV", u".wav", 1},
        {u"C:\\x\\Song.WAV", u"wav", 1},
        {u"C:\\x.wav\\song", u".wav", 0},
        {u"C:\\x\\song.wave", u".wav", 0},
        {u"C:\\x\\song.wa", u".wav", 0},
        {u"C:\\x\\song.tar.aiff", u"AIFF", 1},
        {u"song.mp3", u".MP3", 1},
        {u"C:\\x\\song", u".wav", 0},
        {u"C:\\x\\CAF\u00C9.\u00C9", u"\u00E9", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, PATH_HasExtension(c.path, c.extension))
            << std::string(c.path, c.path + std::u16string(c.path).size());
    }
}

}  // namespace
