/*
 * Pins down how numbers become text and back, and how floating-point values are forced into
 * integer types. Most tests run a table of values through one function and compare exact strings
 * or values, so a change in rounding or notation shows at once. Some feed the formatted text back
 * to the parser, which ties the two directions together. One test switches the C locale for the
 * whole process and has to switch it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "../comma_locale.hpp"
#include "base/base.hpp"

using namespace vx;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using test::use_comma_c_locale;

}  // namespace

TEST(FormatFloat, ShortestRoundTrip) {
    struct Case {
        float value;
        const char* text;
    };
    // The expected text is the shortest one that still reads back as the same float. That is why
    // 1e6 becomes "1e+06", shorter than seven digits, while 16777216 is written out, and a third
    // needs eight digits.
    const Case cases[] = {
        {100.0f, "100"},    {0.6f, "0.6"},  {0.25f, "0.25"},     {1e6f, "1e+06"},  {-0.0f, "-0"},
        {0.0f, "0"},        {0.1f, "0.1"},  {1.0f / 3, "0.33333334"}, {-130.0f, "-130"}, {kInf, "inf"},
        {-kInf, "-inf"},    {kNaN, "nan"},  {16777216.0f, "16777216"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.text;
    for (const auto& c : cases) {
        // NaN is not equal to itself, so the comparison below could not succeed for it.
        if (std::isnan(c.value)) continue;
        const auto back = parse_float(format_float(c.value));
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(*back, c.value) << c.text;
        // Zero and minus zero compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(*back), std::signbit(c.value)) << c.text;
    }
    // A float widened to double shows its binary value.
    EXPECT_EQ(format_double(static_cast<double>(0.6f)), "0.6000000238418579");
    EXPECT_EQ(format_double(0.1), "0.1");
}

TEST(FormatFloat, PlainAndWithPoint) {
    struct Case {
        float value;
        const char* plain;
        const char* point;
    };
    // The plain form never uses an exponent. The form with a point adds ".0" when the text has no
    // point yet: 400 becomes "400.0", 12.5 stays as it is, and infinity gets nothing added.
    const Case cases[] = {
        {400.0f, "400", "400.0"},          {12.5f, "12.5", "12.5"},          {1e6f, "1000000", "1000000.0"},
        {0.1f, "0.1", "0.1"},              {1e-7f, "0.0000001", "0.0000001"}, {-2000.0f, "-2000", "-2000.0"},
        {0.0f, "0", "0.0"},                {0.6f, "0.6", "0.6"},              {kInf, "inf", "inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_float_plain(c.value), c.plain) << c.plain;
        EXPECT_EQ(format_float_point(c.value), c.point) << c.point;
    }
    // Even the largest float, written without an exponent, must read back unchanged.
    EXPECT_EQ(*parse_float(format_float_plain(3.4028235e38f)), 3.4028235e38f);
}

TEST(FormatFixed, RoundsHalvesAwayFromZeroOnDecimalDigits) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Rounding looks at the number's shortest decimal digits and not at its binary value: 1.005 is
    // stored slightly below that, yet gives "1.01". A carry may add a digit, as in 9.96 to "10.0",
    // and 1e20 is beyond what a 64-bit integer could hold on the way.
    const Case cases[] = {
        {0.25, 1, "0.3"},
        {-0.25, 1, "-0.3"},
        {0.05f, 1, "0.1"},  // 0.0500000007 as a float
        {1.005, 2, "1.01"}, // 1.005 * 100 is 100.49999... in binary
        {2.675, 2, "2.68"},
        {0.35, 1, "0.4"},
        {9.96, 1, "10.0"},
        {99.95, 1, "100.0"},
        {-99.95, 1, "-100.0"},
        {-0.04, 1, "0.0"},  // no "-0.0"
        {-0.0, 1, "0.0"},
        {0.0, 1, "0.0"},
        {0.001, 1, "0.0"},
        {0.05, 1, "0.1"},
        {0.049, 1, "0.0"},
        {123.0, 0, "123"},
        {0.5, 0, "1"},
        {-2.5, 0, "-3"},
        {12.5f, 1, "12.5"},
        {-12.34, 1, "-12.3"},
        {130.0, 1, "130.0"},
        {1e20, 1, "100000000000000000000.0"},
        {1.5e-5, 6, "0.000015"},
        {3.14159, 3, "3.142"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    // Values that are not finite ignore the number of decimals.
    EXPECT_EQ(format_fixed(std::numeric_limits<double>::infinity(), 1), "inf");
    EXPECT_EQ(format_fixed(std::numeric_limits<double>::quiet_NaN(), 1), "nan");
}

TEST(ParseFloat, AcceptsNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // One sign at most, a point as the separator, and no character left over: spaces, a comma, a
    // hexadecimal prefix, an unfinished exponent or a trailing "f" make the whole text invalid.
    // Nothing is parsed in part.
    const Case cases[] = {
        {"1.5", 1.5f},     {"+2", 2.0f},          {"-7.25", -7.25f},  {"1e3", 1000.0f},   {"+.5", 0.5f},
        {"100.", 100.0f},  {"0.6", 0.6f},         {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt},
        {"+-1", std::nullopt}, {"++1", std::nullopt}, {"--1", std::nullopt}, {" 1", std::nullopt},
        {"1 ", std::nullopt},  {"1,5", std::nullopt}, {"0x10", std::nullopt}, {"abc", std::nullopt},
        {"1e", std::nullopt},  {"1.5f", std::nullopt}, {"\xD0\x96", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_float(c.text);
        // Stopping on a mismatch keeps the expected value from being dereferenced when it is
        // empty.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.value) << c.text;
        }
    }
}

TEST(ParseFloat, OutOfRangeBecomesInfinityOrZero) {
    // A number too large for the type is still a number, so the result is infinity and not a
    // refusal. The largest float is about 3.4e38.
    EXPECT_EQ(*parse_float("1e39"), kInf);
    EXPECT_EQ(*parse_float("+1e39"), kInf);
    EXPECT_EQ(*parse_float("-1e39"), -kInf);
    EXPECT_EQ(*parse_float("340282350000000000000000000000000000000000"), kInf);
    EXPECT_EQ(*parse_float("1e-50"), 0.0f);
    const auto negative_tiny = parse_float("-1e-50");
    ASSERT_TRUE(negative_tiny);
    EXPECT_EQ(*negative_tiny, 0.0f);
    // The sign survives even when the value shrinks to zero, and only signbit can show it.
    EXPECT_TRUE(std::signbit(*negative_tiny));
    // A subnormal float is a value, not an underflow.
    const auto sub = parse_float("1e-40");
    ASSERT_TRUE(sub);
    EXPECT_GT(*sub, 0.0f);
    // min() is the smallest normal float, about 1.18e-38, so the value lies in the subnormal
    // range.
    EXPECT_LT(*sub, std::numeric_limits<float>::min());
    EXPECT_EQ(*parse_double("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(*parse_double("-1e400"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(*parse_double("1e-400"), 0.0);
    // The same text that overflows a float fits a double easily; the range is that of the result
    // type.
    EXPECT_EQ(*parse_double("1e39"), 1e39);
    EXPECT_TRUE(std::isinf(*parse_float("inf")));
    EXPECT_TRUE(std::isnan(*parse_float("nan")));
}

TEST(Numbers, IndependentOfTheCLocale) {
    if (!use_comma_c_locale()) {
        GTEST_SKIP() << "no locale with a decimal comma can be set up here";
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1,5");  // the locale is really in effect
    EXPECT_EQ(format_float(1.5f), "1.5");
    EXPECT_EQ(format_double(0.25), "0.25");
    EXPECT_EQ(format_float_point(400.0f), "400.0");
    EXPECT_EQ(format_fixed(2.25, 1), "2.3");
    EXPECT_EQ(parse_float("1.5"), std::optional<float>(1.5f));
    // The comma is refused even while the C library itself writes one.
    EXPECT_EQ(parse_float("1,5"), std::nullopt);
    EXPECT_EQ(parse_double("-0.125"), std::optional<double>(-0.125));
    // The locale belongs to the whole process, so leaving the comma in place would change number
    // formatting for any test that runs later in it.
    std::setlocale(LC_ALL, "C");
}

TEST(SaturatingCast, ClampsAndMapsNaNToZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN lies neither below nor above the range, so clamping alone gives no answer and zero is
    // fixed as the result.
    EXPECT_EQ(saturating_cast<int>(nan), 0);
    EXPECT_EQ(saturating_cast<int>(inf), INT32_MAX);
    EXPECT_EQ(saturating_cast<int>(-inf), INT32_MIN);
    EXPECT_EQ(saturating_cast<int>(1e30), INT32_MAX);
    EXPECT_EQ(saturating_cast<int>(-1e30), INT32_MIN);
    // Fractions are cut toward zero on both sides, so -3.9 becomes -3 and not -4.
    EXPECT_EQ(saturating_cast<int>(3.9), 3);
    EXPECT_EQ(saturating_cast<int>(-3.9), -3);
    EXPECT_EQ(saturating_cast<int>(2147483647.0), INT32_MAX);
    EXPECT_EQ(saturating_cast<int>(2147483646.5), 2147483646);
    EXPECT_EQ(saturating_cast<std::uint8_t>(-1.0), 0);
    // 255.9 is above the largest value but needs no clamping, since cutting the fraction gives
    // 255.
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.9), 255);
    EXPECT_EQ(saturating_cast<std::uint8_t>(300.0f), 255);
    // 4294967296 is 2 to the power of 32, the first value that no longer fits.
    EXPECT_EQ(saturating_cast<std::uint32_t>(4294967296.0), UINT32_MAX);
    EXPECT_EQ(saturating_cast<std::uint32_t>(-0.0), 0u);
    EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(saturating_cast<std::int64_t>(-9.3e18), INT64_MIN);
    EXPECT_EQ(saturating_cast<std::uint64_t>(1.9e19), UINT64_MAX);
    EXPECT_EQ(saturating_cast<std::uint64_t>(static_cast<double>(kNaN)), 0u);
    // A double has no room for 2 to the power of 53 plus 1, so the literal is already
    // 9007199254740992 before the cast sees it.
    EXPECT_EQ(saturating_cast<std::int64_t>(9007199254740993.0), 9007199254740992);
}

TEST(SaturatingCast, RoundsHalvesAwayFromZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(saturating_round<int>(2.5), 3);
    EXPECT_EQ(saturating_round<int>(-2.5), -3);
    // The float just below one half. Adding 0.5 in float arithmetic would round up to 1, so that
    // shortcut would give 1 here instead of 0.
    EXPECT_EQ(saturating_round<int>(0.49999997f), 0);
    EXPECT_EQ(saturating_round<int>(-0.5), -1);
    EXPECT_EQ(saturating_round<int>(nan), 0);
    EXPECT_EQ(saturating_round<std::uint8_t>(254.5), 255);
    EXPECT_EQ(saturating_round<std::uint8_t>(0.6 * 255), 153);
    // Rounding comes before the range check matters: -0.4 becomes zero, which an unsigned type can
    // hold.
    EXPECT_EQ(saturating_round<std::uint32_t>(-0.4), 0u);
    EXPECT_EQ(saturating_round<std::uint32_t>(1e12), UINT32_MAX);
    EXPECT_EQ(saturating_round<int>(std::numeric_limits<double>::infinity()), INT32_MAX);
}
