/*
 * Pins down the behaviour of the JSON layer built on nlohmann's value type: what the reader
 * refuses, how the writer prints, and how typed reads convert. Parsing, dumping and the read
 * functions return results that hold either a value or an error, so tests check ok() before
 * looking inside. Several tests go round the loop from value to text and back, because reader and
 * writer have to agree on depth, number form and string encoding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "json/json.hpp"

namespace {

using vx::json::Style;
using vx::json::Value;

TEST(JsonParse, AcceptsDocumentsWithSurroundingWhiteSpace) {
    // The three numbers cover the three ways a number is stored: 1 as unsigned, -2 as signed, 3.5
    // as floating point. Later reads of integers depend on that distinction.
    auto v = vx::json::parse(" \t\r\n{\"b\": [1, -2, 3.5, true, null, \"x\"], \"a\": {}}\r\n\t ");
    ASSERT_TRUE(v.ok()) << v.error().text;
    EXPECT_TRUE((*v)["b"][0].is_number_unsigned());
    EXPECT_TRUE((*v)["b"][1].is_number_integer());
    EXPECT_TRUE((*v)["b"][2].is_number_float());
    EXPECT_EQ(v->begin().key(), "a");  // keys are sorted
}

// The rows go beyond plain syntax errors. By default nlohmann lets the last of several repeated
// keys win without a word; here a repeat is an error at any depth.
TEST(JsonParse, RefusesWhatNlohmannAloneAccepts) {
    struct Case {
        const char* name;
        // A std::string and not a C string, because some rows contain a NUL; those are built with
        // an explicit length so that the bytes behind it are kept.
        std::string text;
    };
    const Case cases[] = {
        {"NUL after the document", std::string("[1]\0xyz", 7)},
        {"NUL alone after the document", std::string("[1]\0", 4)},
        {"NUL inside a string", std::string("[\"a\0b\"]", 7)},
        {"repeated key at top level", R"({"a": 1, "a": 2})"},
        {"repeated key deep inside", R"({"x": [{"k": {"a": 1, "b": 2, "a": 3}}]})"},
        {"repeated key spelled with an escape", R"({"ab": 1, "a\u0062": 2})"},
        {"second document", "[1] [2]"},
        {"trailing garbage", "{}x"},
        {"form feed after the document", "{}\f"},
        {"non-breaking space after the document", "{}\xc2\xa0"},
        {"empty text", ""},
        {"only white space", "  \n"},
        {"invalid UTF-8 in a string", "[\"\xff\"]"},
        {"lone surrogate escape", R"(["\ud800"])"},
        {"leading zero", "[01]"},
        {"comment", "[1] // x"},
        {"trailing comma", "[1,]"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(vx::json::parse(c.text).ok()) << c.name;
    }
}

// A number too large for a double is valid JSON, so it must read as infinity instead of failing
// the whole document.
TEST(JsonParse, NumbersBeyondTheDoubleRangeReadAsInfinity) {
    const double inf = std::numeric_limits<double>::infinity();
    // 401 digits without a fraction or exponent, so overflow is also covered for numbers written
    // as integers.
    const std::string huge = "1" + std::string(400, '0');
    // 2.5e308 lies just above the largest double, about 1.8e308, and 1e-400 is too small and
    // becomes 0. The string holds number-like text around an escaped quote, which would be altered
    // if the quote were taken for the string's end.
    auto v = vx::json::parse("{\"a\": [1e400, -1e400, " + huge + ", -" + huge + ", 2.5e308, 1e-400, 7],"
                             " \"s\": \"1e400 \\\" 1e400\", \"b\": 1E+400}");
    ASSERT_TRUE(v.ok()) << v.error().text;
    const Value& a = (*v)["a"];
    ASSERT_EQ(a.size(), 7u);
    const double expected[] = {inf, -inf, inf, -inf, inf, 0.0, 7.0};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(vx::json::read_double(a[i]).value(), expected[i]) << i;
    EXPECT_EQ((*v)["s"].get<std::string>(), "1e400 \" 1e400");  // strings are left alone
    EXPECT_EQ(vx::json::read_double((*v)["b"]).value(), inf);
    EXPECT_EQ(vx::json::read_float((*v)["b"]).value(), std::numeric_limits<float>::infinity());

    // Still refused where the text is not JSON at all.
    EXPECT_FALSE(vx::json::parse("[01e400]").ok());
    // Contains a number that overflows, but the trailing comma is still an error: tolerance for
    // large numbers must not hide bad syntax.
    EXPECT_FALSE(vx::json::parse("[1e400,]").ok());
    EXPECT_FALSE(vx::json::parse("[1e400").ok());
}

TEST(JsonParse, BoundsTheNestingDepth) {
    // Balanced brackets, so depth 2 gives "[[]]". The text is valid at any depth, and the limit
    // alone decides.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(vx::json::parse(nested(vx::json::kMaxDepth)).ok());
    EXPECT_FALSE(vx::json::parse(nested(vx::json::kMaxDepth + 1)).ok());
    // Far deeper input is refused quickly and without exhausting the stack.
    EXPECT_FALSE(vx::json::parse(std::string(1000000, '[')).ok());
    std::string objects;
    // Runs kMaxDepth + 1 times, since the bound is inclusive. Objects count towards the same limit
    // as arrays, and the matching number of closing braces leaves depth as the one reason to
    // refuse.
    for (std::size_t i = 0; i <= vx::json::kMaxDepth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(vx::json::kMaxDepth + 1, '}');
    EXPECT_FALSE(vx::json::parse(objects).ok());
}

TEST(JsonParse, LeadingByteOrderMarkIsSkipped) {
    auto v = vx::json::parse("\xEF\xBB\xBF[1]");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ((*v)[0], 1);
    // Two of the mark's three bytes are not a mark, and the next check shows that a full one is
    // skipped only at the start.
    EXPECT_FALSE(vx::json::parse("\xEF\xBB[1]").ok());
    EXPECT_FALSE(vx::json::parse("[1]\xEF\xBB\xBF").ok());
}

// Without this limit the writer could produce text that parse would later refuse.
TEST(JsonDump, RefusesTreesDeeperThanTheReaderAccepts) {
    Value deep = Value::array();
    // The empty array already has depth 1, so counting from 1 ends at exactly kMaxDepth. The extra
    // wrap after the first check goes one level over.
    for (std::size_t i = 1; i < vx::json::kMaxDepth; ++i) deep = Value::array({deep});
    EXPECT_TRUE(vx::json::dump(deep, Style::Compact).ok());
    deep = Value::array({deep});
    EXPECT_FALSE(vx::json::dump(deep, Style::Compact).ok());
}

// Keys have to be tracked per object. In the last element the inner "a" is closed before the outer
// "a" appears, so a single set for the whole document would report a false repeat.
TEST(JsonParse, SameKeyInSiblingObjectsIsFine) {
    EXPECT_TRUE(vx::json::parse(R"([{"a": 1}, {"a": 2}, {"b": {"a": 3}, "a": 4}])").ok());
}

TEST(JsonDump, PrettyFormMatchesTwoSpaceLayout) {
    auto v = vx::json::parse(R"({"b": [1, {"c": []}], "a": {}, "d": "x"})");
    ASSERT_TRUE(v.ok());
    auto text = vx::json::dump(*v, Style::Pretty);
    ASSERT_TRUE(text.ok());
    // Keys come out sorted although the input began with "b". Empty objects and arrays stay on one
    // line, and there is no final line break.
    EXPECT_EQ(*text,
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": [\n"
              "    1,\n"
              "    {\n"
              "      \"c\": []\n"
              "    }\n"
              "  ],\n"
              "  \"d\": \"x\"\n"
              "}");
    EXPECT_EQ(*vx::json::dump(*v, Style::Compact), R"({"a":{},"b":[1,{"c":[]}],"d":"x"})");
    // The same text as nlohmann's own writer for trees without floats.
    EXPECT_EQ(*text, v->dump(2));
}

TEST(JsonDump, NumbersAreShortestAndKeepAFraction) {
    struct Case {
        double value;
        const char* text;
    };
    // The text is the shortest that reads back as the same double. Whole values get ".0" so that
    // they stay floating point when read again. An exponent appears from 1e16 upwards and, in
    // these rows, for 1.5e-05 and smaller. JSON has no NaN or infinity, so both become null.
    const Case cases[] = {
        {0.25, "0.25"},
        {static_cast<double>(0.6f), "0.6000000238418579"},
        {static_cast<double>(0.9f), "0.8999999761581421"},
        {100.0, "100.0"},
        {1.0, "1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e6, "1000000.0"},
        {123456789012345.0, "123456789012345.0"},
        {1e16, "1e+16"},
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {1.5e-5, "1.5e-05"},
        {-2.5, "-2.5"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        std::string out;
        vx::json::append_number(out, c.value);
        EXPECT_EQ(out, c.text) << c.text;
    }
    // 2^64 - 1 has no exact double, so integers must be printed from their own storage and not by
    // way of append_number.
    EXPECT_EQ(*vx::json::dump(Value(static_cast<std::uint64_t>(18446744073709551615u)), Style::Compact),
              "18446744073709551615");
    EXPECT_EQ(*vx::json::dump(Value(static_cast<std::int64_t>(-7)), Style::Compact), "-7");
}

TEST(JsonDump, FloatWriterUsesThe32BitShortestText) {
    struct Case {
        float value;
        const char* text;
    };
    // The same 0.6f that prints as 0.6000000238418579 once widened needs just "0.6" here, because
    // fewer digits are enough to single out a 32-bit value.
    const Case cases[] = {
        {0.6f, "0.6"},        {100.0f, "100.0"},   {1e6f, "1000000.0"}, {-1e6f, "-1000000.0"},
        {0.5f, "0.5"},        {0.0f, "0.0"},       {-0.0f, "-0.0"},     {16777216.0f, "16777216.0"},
        {1e-3f, "0.001"},     {1.5e-7f, "1.5e-07"}, {3.4028235e38f, "3.4028235e+38"},
        {123.456f, "123.456"},
    };
    for (const Case& c : cases) {
        std::string out;
        vx::json::append_float(out, c.value);
        EXPECT_EQ(out, c.text) << c.text;
    }
}

// The loop starts at zero, passes through the subnormals and stops before 0x7f800000, the pattern
// of infinity. The step gives 28,688 values, and being odd it varies the low bits too. The sign
// bit stays clear, so negative floats are not part of the sweep.
TEST(JsonDump, EveryFloatReadsBackExactly) {
    // A sweep of bit patterns across the whole finite range, through text and back.
    for (std::uint64_t bits = 0; bits < 0x7f800000u; bits += 0x00012345u) {
        float f;
        const auto b = static_cast<std::uint32_t>(bits);
        std::memcpy(&f, &b, sizeof f);
        std::string text;
        vx::json::append_float(text, f);
        auto v = vx::json::parse("[" + text + "]");
        ASSERT_TRUE(v.ok()) << text;
        // Exact equality is meant: the shortest text is correct only if it leads back to the very
        // same float.
        EXPECT_EQ(*vx::json::read_float((*v)[0]), f) << text;
        std::string wide;
        // The widened value takes the 64-bit route, which must be just as exact.
        vx::json::append_number(wide, static_cast<double>(f));
        auto w = vx::json::parse("[" + wide + "]");
        ASSERT_TRUE(w.ok()) << wide;
        EXPECT_EQ((*w)[0].get<double>(), static_cast<double>(f)) << wide;
    }
}

TEST(JsonDump, StringsEscapeOnlyWhatJsonRequires) {
    Value v = std::string("Куб \"1\"\\\n\t\x01/\x7f");
    EXPECT_EQ(*vx::json::dump(v, Style::Compact), "\"Куб \\\"1\\\"\\\\\\n\\t\\u0001/\x7f\"");
    auto back = vx::json::parse(*vx::json::dump(v, Style::Compact));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, v);
}

// By default nlohmann's own dump throws on invalid UTF-8; callers of this layer get an error
// result instead. Values, keys and nested strings are each tried, since all of them reach the
// output.
TEST(JsonDump, InvalidUtf8IsAnErrorNotAnException) {
    // 0xD0 opens a two-byte sequence that is missing its second byte.
    Value bad_string = std::string("\xd0");
    EXPECT_FALSE(vx::json::dump(bad_string, Style::Pretty).ok());
    Value bad_key = Value::object();
    bad_key[std::string("\xff")] = 1;
    EXPECT_FALSE(vx::json::dump(bad_key, Style::Compact).ok());
    Value nested = Value::array();
    nested.push_back(Value::object({{"name", std::string("ok\xc3")}}));
    EXPECT_FALSE(vx::json::dump(nested, Style::Pretty).ok());
}

TEST(JsonDump, FieldsKeepTheirOrder) {
    // The field list holds pointers to these values, so they are named locals that live through
    // the calls.
    const Value one = 1u, mm = "mm", none = Value::array();
    auto text = vx::json::dump_fields({{"version", &one}, {"units", &mm}, {"objects", &none}}, Style::Pretty);
    ASSERT_TRUE(text.ok());
    // An ordinary object would come out sorted as objects, units, version; dump_fields keeps the
    // order of the list.
    EXPECT_EQ(*text, "{\n  \"version\": 1,\n  \"units\": \"mm\",\n  \"objects\": []\n}");
    EXPECT_EQ(*vx::json::dump_fields({{"b", &one}, {"a", &mm}}, Style::Compact), R"({"b":1,"a":"mm"})");
}

TEST(JsonDump, FloatNumbersPrintTheir32BitText) {
    // Floats widened into the tree print as the float they were; the 64-bit form is the default.
    const Value tenths = vx::json::float_value(0.6f), whole = vx::json::float_value(400.0f);
    // The 7 is an integer, and the Float mode must print it without a fraction.
    const Value nested = Value::array({vx::json::float_value(1999.9f), vx::json::float_value(-0.0f), 7});
    EXPECT_EQ(*vx::json::dump_fields({{"w", &tenths}, {"l", &whole}}, Style::Compact, vx::json::Numbers::Float),
              R"({"w":0.6,"l":400.0})");
    // The same value without the mode argument shows the digits that widening brings in.
    EXPECT_EQ(*vx::json::dump_fields({{"w", &tenths}}, Style::Compact), R"({"w":0.6000000238418579})");
    EXPECT_EQ(*vx::json::dump(nested, Style::Compact, vx::json::Numbers::Float), "[1999.9,-0.0,7]");
}

TEST(JsonRecord, RequiresEveryFieldAndIgnoresOrRejectsOthers) {
    auto v = vx::json::parse(R"({"width_mm": 400, "length_mm": 300.5, "extra": [1]})");
    ASSERT_TRUE(v.ok());
    // Fields come back in the order they were asked for and not in the tree's sorted order, where
    // length_mm would be first. The entries are pointers, so v is kept alive while they are read.
    auto f = vx::json::record_fields(*v, {"width_mm", "length_mm"});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(*vx::json::read_float(*(*f)[0]), 400.0f);
    EXPECT_EQ(*vx::json::read_float(*(*f)[1]), 300.5f);
    // "extra" is ignored by default and becomes an error only with this option.
    EXPECT_FALSE(vx::json::record_fields(*v, {"width_mm", "length_mm"}, {.reject_unknown_keys = true}).ok());
    EXPECT_FALSE(vx::json::record_fields(*v, {"width_mm", "height_mm"}).ok());

    // An array can stand in for a record, its items matched to the names by position. That has to
    // be asked for, and the lengths must be equal: two items fit two names, but neither three nor
    // one.
    auto arr = vx::json::parse("[1, 2]");
    EXPECT_FALSE(vx::json::record_fields(*arr, {"a", "b"}).ok());
    EXPECT_TRUE(vx::json::record_fields(*arr, {"a", "b"}, {.accept_array = true}).ok());
    EXPECT_FALSE(vx::json::record_fields(*arr, {"a", "b", "c"}, {.accept_array = true}).ok());
    EXPECT_FALSE(vx::json::record_fields(*arr, {"a"}, {.accept_array = true}).ok());
    EXPECT_FALSE(vx::json::record_fields(Value("x"), {"a"}, {.accept_array = true}).ok());
}

TEST(JsonRecord, NumberKindsAreTold) {
    // The indices below refer to this list. 18446744073709551616 is 2^64, one more than an
    // unsigned 64-bit integer holds, and 4294967296 is 2^32, one more than 32 bits hold.
    auto v = vx::json::parse(R"([1, 1.0, -1, "1", 1e2, 18446744073709551615, 18446744073709551616, 4294967296,
                                 1e39, -1e39, true, null])");
    ASSERT_TRUE(v.ok());
    const Value& a = *v;
    EXPECT_EQ(*vx::json::read_u64(a[0]), 1u);
    // 1.0 is whole but was written with a fraction, so it is stored as a float and refused;
    // integer reads go by the stored kind and not by the value.
    EXPECT_FALSE(vx::json::read_u64(a[1]).ok());
    EXPECT_FALSE(vx::json::read_u64(a[2]).ok());
    EXPECT_FALSE(vx::json::read_u64(a[3]).ok());
    EXPECT_FALSE(vx::json::read_u64(a[4]).ok());  // an exponent makes a float
    EXPECT_EQ(*vx::json::read_u64(a[5]), 18446744073709551615u);
    EXPECT_FALSE(vx::json::read_u64(a[6]).ok());
    EXPECT_FALSE(vx::json::read_u32(a[7]).ok());
    EXPECT_EQ(*vx::json::read_i64(a[2]), -1);
    // Fits the unsigned type but is above the largest signed 64-bit value, so it must be refused
    // and not wrap to -1.
    EXPECT_FALSE(vx::json::read_i64(a[5]).ok());
    EXPECT_EQ(*vx::json::read_float(a[0]), 1.0f);
    EXPECT_EQ(*vx::json::read_float(a[4]), 100.0f);
    // 1e39 fits a double but not a float, and narrowing gives infinity instead of an error.
    EXPECT_EQ(*vx::json::read_float(a[8]), std::numeric_limits<float>::infinity());
    EXPECT_EQ(*vx::json::read_float(a[9]), -std::numeric_limits<float>::infinity());
    EXPECT_FALSE(vx::json::read_float(a[3]).ok());
    EXPECT_FALSE(vx::json::read_float(a[10]).ok());
    EXPECT_FALSE(vx::json::read_float(a[11]).ok());
    EXPECT_TRUE(*vx::json::read_bool(a[10]));
    // No conversion between kinds: 1 is not true, and the string "1" is not a number.
    EXPECT_FALSE(vx::json::read_bool(a[0]).ok());
    EXPECT_EQ(*vx::json::read_string(a[3]), "1");
    EXPECT_FALSE(vx::json::read_string(a[0]).ok());
}

TEST(JsonRecord, FloatRoundingAtTheEdgeOfTheRange) {
    // Just below FLT_MAX + half an ulp rounds to FLT_MAX; at it, to infinity.
    const double half_ulp_above = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    // The largest double below the tie, so it still rounds down.
    EXPECT_EQ(*vx::json::read_float(Value(std::nextafter(half_ulp_above, 0.0))), std::numeric_limits<float>::max());
    EXPECT_EQ(*vx::json::read_float(Value(half_ulp_above)), std::numeric_limits<float>::infinity());
    EXPECT_EQ(*vx::json::read_float(Value(-half_ulp_above)), -std::numeric_limits<float>::infinity());
    // NaN becomes null already when the value is made, and not first when it is written.
    EXPECT_TRUE(vx::json::float_value(std::nanf("")).is_null());
    EXPECT_EQ(vx::json::float_value(0.6f).get<double>(), static_cast<double>(0.6f));
}

}  // namespace
