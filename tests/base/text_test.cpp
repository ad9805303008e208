/*
 * Checks the UTF-8 helpers and the Result type against literal inputs with known answers. Most
 * UTF-8 tests walk a table of inputs or code points and compare the returned value with the
 * expected one, and the validator also judges text that the encoder, the cutter and the lossy
 * converter produce. The tests share no state and can run in any order. ASSERT stands where later
 * lines would read a value or error that exists only if the check held.
 */
#include <gtest/gtest.h>

#include "base/base.hpp"

using namespace vx;

namespace {

struct Utf8Case {
    const char* what;
    // A std::string rather than a C string, so that a NUL byte inside the text is kept along with
    // its length.
    std::string text;
    bool valid;
};

// The size grows in bytes, not characters: a two-byte letter repeated 120 times gives 240 bytes. A
// count of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(Utf8, Validity) {
    // Rows sit on both sides of each limit: ED 9F BF is U+D7FF and passes, ED A0 80 would be
    // U+D800 and fails. The last row keeps 3 of 12 bytes, one whole letter and the lead byte of
    // the next.
    const Utf8Case cases[] = {
        {"empty", "", true},
        {"ascii", "Cube 1", true},
        {"cyrillic", "Привет, мир", true},
        {"three-byte", "\xE2\x80\xA6", true},           // U+2026
        {"four-byte", "\xF0\x9F\x98\x80", true},        // U+1F600
        {"largest scalar", "\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"last before surrogates", "\xED\x9F\xBF", true},
        {"first after surrogates", "\xEE\x80\x80", true},
        {"NUL byte", std::string("a\0b", 3), true},
        {"lone continuation", "\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong NUL", "\xC0\x80", false},
        {"overlong three-byte", "\xE0\x80\x80", false},
        {"overlong four-byte", "\xF0\x80\x80\x80", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"five-byte form", "\xF8\x88\x80\x80\x80", false},
        {"byte FF", "\xFF", false},
        {"cut in the middle", "\xD0", false},
        {"cut four-byte", "\xF0\x9F\x98", false},
        {"bad continuation", "\xD0\x41", false},
        {"Cyrillic cut by bytes", std::string("Привет").substr(0, 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.what;
        std::u32string decoded;
        // The decoder must accept and refuse exactly what the validator does; what it leaves in
        // the output after a refusal is not checked.
        EXPECT_EQ(decode_utf8(c.text, decoded), c.valid) << c.what;
    }
}

TEST(Utf8, DecodeAndAppendRoundTrip) {
    // Holds the last and first scalar of neighbouring encoded lengths: 0x7F takes one byte and
    // 0x80 two, 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four.
    const std::u32string scalars = {U'a', 0x7F, 0x80, U'Ж', 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
    std::string text;
    for (char32_t c : scalars) append_utf8(text, c);
    EXPECT_TRUE(is_valid_utf8(text));
    std::u32string back;
    ASSERT_TRUE(decode_utf8(text, back));
    EXPECT_EQ(back, scalars);
    EXPECT_EQ(count_scalars(text), scalars.size());
}

TEST(Utf8, CountScalars) {
    EXPECT_EQ(count_scalars(""), 0u);
    EXPECT_EQ(count_scalars("abc"), 3u);
    EXPECT_EQ(count_scalars("Привет"), 6u);  // 12 bytes
    EXPECT_EQ(count_scalars("\xF0\x9F\x98\x80x"), 2u);
    EXPECT_EQ(count_scalars(repeat("Ж", 100)), 100u);
    // Invalid input: bytes that start a sequence.
    EXPECT_EQ(count_scalars("\x80\x80"), 0u);
    // Neither byte has the continuation form 10xxxxxx, so each counts as one although neither is
    // valid. A count therefore says nothing about validity.
    EXPECT_EQ(count_scalars("\xFF\xFE"), 2u);
}

TEST(Utf8, CutNeverSplitsACharacter) {
    const std::string word = "Привет";
    EXPECT_EQ(cut_scalars(word, 0), "");
    EXPECT_EQ(cut_scalars(word, 3), "При");
    EXPECT_EQ(cut_scalars(word, 6), word);
    EXPECT_EQ(cut_scalars(word, 90), word);
    // The literal is split because a hex escape would take the following b as another digit. Two
    // scalars here are 1 + 4 = 5 bytes.
    EXPECT_EQ(cut_scalars("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
    const std::string long_name = repeat("Щ", 120);
    const std::string cut = cut_scalars(long_name, 90);
    // 90 letters of two bytes each, out of 240 bytes.
    EXPECT_EQ(cut.size(), 180u);
    EXPECT_TRUE(is_valid_utf8(cut));
}

TEST(Utf8, UnicodeWhiteSpace) {
    const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                               0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : spaces) EXPECT_TRUE(is_unicode_space(c)) << static_cast<unsigned>(c);
    // Format characters and look-alikes are not white space.
    const char32_t others[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x180E, 0x200B, 0x200C,
                               0x2060, 0xFEFF, U'Ж', 0x1FFF};
    // Several of these are direct neighbours of a space: 0x84 and 0x86 surround 0x85, 0x1FFF
    // precedes 0x2000 and 0x200B follows 0x200A, so a range one too wide fails.
    for (char32_t c : others) EXPECT_FALSE(is_unicode_space(c)) << static_cast<unsigned>(c);
}

TEST(Utf8, Trim) {
    struct Case {
        std::string in, out;
    };
    // Only the ends are trimmed, so the double space between words stays. Spaces must be decoded
    // whole: E2 80 A8 goes while E2 80 8B, different only in its last byte, stays.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"  word  ", "word"},
        {"\t\r\n Кубик \n", "Кубик"},
        {"\xC2\xA0\xE3\x80\x80Слово\xE2\x80\x83", "Слово"},  // NBSP, ideographic space, em space
        {"два  слова", "два  слова"},
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},  // zero-width space stays
        {"\xE2\x80\xA8", ""},                      // line separator
        // Undecodable bytes stay; white space around them goes.
        {" \xFF ", "\xFF"},
        {"\x80 ", "\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(trim_unicode(c.in)), c.out) << c.in;
}

TEST(Utf8, LossyReplacesOnlyBadBytes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Модель", "Модель"},
        {"a\xFF" "b", "a\uFFFD" "b"},
        {"\xD0", "\uFFFD"},                      // cut Cyrillic letter
        {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},  // overlong slash: every byte replaced
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xD0\x9C\xFF\xD0\xBE", "М\uFFFDо"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
        // Must hold for every row, bad input included. The output can be longer than the input:
        // the single byte D0 becomes the three bytes of U+FFFD.
        EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.in)));
    }
}

TEST(ResultType, ValueAndError) {
    Result<int, std::string> good = 5;
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 5);
    Result<int, std::string> bad = Err{std::string("boom")};
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "boom");
    // With no value to hold, a default-constructed result means success; failure has to be given
    // through Err.
    Result<void, int> done;
    EXPECT_TRUE(done.ok());
    Result<void, int> failed = Err{7};
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), 7);
    // The error type is distinct from the value even when the value could be built from it.
    Result<std::string, std::string> text_error = Err{std::string("e")};
    EXPECT_FALSE(text_error.ok());
}
