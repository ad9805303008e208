// The one JSON layer for every file that comes from outside (projects, meshes, recent list, settings).
//
// Reading is strict where nlohmann-json alone is lenient: a repeated key at any depth, a NUL byte anywhere
// (nlohmann stops at it and reports success), nesting deeper than kMaxDepth and anything but JSON white
// space (space, tab, CR, LF) after the document are errors. A leading UTF-8 byte order mark is skipped.
// Writing never throws: invalid UTF-8 in a string is an error value, numbers are the shortest text that
// reads back to the same value, whole numbers keep ".0" (100.0), non-finite numbers print as null.
// Nothing in this module throws; std::bad_alloc is reported as an error too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base.hpp"

namespace vx::json {

// Objects keep their keys sorted by byte value; numbers are int64, uint64 or double.
using Value = nlohmann::json;

// The detail is for diagnostics only; callers show their own fixed messages.
struct JsonError {
    std::string text;
};

template <class T>
using JsonResult = Result<T, JsonError>;

// Containers nested deeper than this (counting the outermost as 1) are refused when reading and writing.
inline constexpr std::size_t kMaxDepth = 64;

// ---- Reading text ---------------------------------------------------------------------------------

JsonResult<Value> parse(std::string_view text);

// What the reader builds of a value, by its place in the document: only what a record reader looks at,
// so that memory stays bounded by the document's size whatever it holds in places no reader looks.
// Values it does not build are still read: the syntax, the nesting depth and repeated keys are checked
// as parse checks them, so a document fails exactly when parse fails.
struct Shape {
    enum class Kind {
        Any,     // built in full
        Scalar,  // a scalar as it is; a container as an empty one of its kind (scalar readers test the type)
        Record,  // an object: listed keys by their shapes, other keys dropped, or kept as null with
                 // keep_other_keys; an array, with accept_array: element i by field i's shape and one null
                 // for all further elements (so a size test still fails), else kept empty
        List,    // an array: the first max_elements elements by element's shape, one null for all further
                 // ones; an object is kept empty
    };
    struct Field {
        std::string_view key;
        const Shape* shape;
    };
    Kind kind = Kind::Any;
    std::vector<Field> fields;       // Record
    bool accept_array = false;       // Record
    bool keep_other_keys = false;    // Record
    std::size_t max_elements = 0;    // List
    const Shape* element = nullptr;  // List
};

// parse, keeping only what `shape` describes.
JsonResult<Value> parse_shaped(std::string_view text, const Shape& shape);

// The keys of one object as they are read, for the repeated-key test of a reader that does not keep
// them: costs their bytes and 8 bytes each, far less than a tree or a set of strings would.
class KeyLog {
public:
    // False when the keys of all objects together pass 4 GiB (no document here comes near).
    bool add(std::string_view key);
    // Whether a key was added twice; sorts what was added.
    bool has_repeats();
    void clear();

private:
    std::string bytes_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;  // offset, length
};

// True for the bytes JSON allows around a document.
inline bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A number beyond the double range, by its position among the numbers of a document (text order).
struct Overflow {
    std::size_t ordinal;
    bool negative;
};
// The numbers of `text` beyond the double range (nlohmann refuses them outright). When there are any,
// `patched` is the text with a 0 in their place.
std::vector<Overflow> find_overflows(std::string_view text, std::string& patched);

// Forwards SAX events, giving the numbers listed as ±infinity.
template <class Handler>
struct OverflowFilter {
    Handler& handler;
    const std::vector<Overflow>& overflows;
    std::size_t next = 0;
    std::size_t numbers = 0;
    std::string empty_text;

    // Whether the current number is one of the list; its sign then.
    bool listed(bool& negative) {
        const std::size_t ordinal = numbers++;
        if (next >= overflows.size() || overflows[next].ordinal != ordinal) return false;
        negative = overflows[next++].negative;
        return true;
    }
    bool infinity(bool negative) {
        const double inf = std::numeric_limits<double>::infinity();
        return handler.number_float(negative ? -inf : inf, empty_text);
    }
    bool null() { return handler.null(); }
    bool boolean(bool v) { return handler.boolean(v); }
    bool number_integer(Value::number_integer_t v) {
        bool negative = false;
        return listed(negative) ? infinity(negative) : handler.number_integer(v);
    }
    bool number_unsigned(Value::number_unsigned_t v) {
        bool negative = false;
        return listed(negative) ? infinity(negative) : handler.number_unsigned(v);
    }
    bool number_float(Value::number_float_t v, const std::string& text) {
        bool negative = false;
        return listed(negative) ? infinity(negative) : handler.number_float(v, text);
    }
    bool string(std::string& v) { return handler.string(v); }
    bool binary(Value::binary_t& v) { return handler.binary(v); }
    bool start_object(std::size_t n) { return handler.start_object(n); }
    bool key(std::string& k) { return handler.key(k); }
    bool end_object() { return handler.end_object(); }
    bool start_array(std::size_t n) { return handler.start_array(n); }
    bool end_array() { return handler.end_array(); }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
        return handler.parse_error(at, token, e);
    }
};

// nlohmann's strict SAX reading of one document, except that numbers beyond the double range reach
// the handler as ±infinity, so that the checks of each field, not the reader, refuse them. May throw.
template <class Handler>
bool sax_parse(std::string_view text, Handler& handler) {
    std::string patched;
    const std::vector<Overflow> overflows = find_overflows(text, patched);
    if (!overflows.empty()) text = patched;
    OverflowFilter<Handler> filter{handler, overflows, 0, 0, {}};
    return Value::sax_parse(text.begin(), text.end(), &filter, nlohmann::json::input_format_t::json, true);
}

// ---- Writing text ---------------------------------------------------------------------------------

enum class Style {
    Pretty,   // two spaces per level, one member or element per line, ": " after keys, no final newline
    Compact,  // no white space at all
};

// How decimal numbers are printed: the shortest text that reads back as the same 64-bit number, or, for
// documents whose numbers are all floats widened by float_value, as the same 32-bit float (0.6, not
// 0.6000000238418579).
enum class Numbers { Double, Float };

JsonResult<std::string> dump(const Value& value, Style style, Numbers numbers = Numbers::Double);

// An object whose members are printed in the given order (not sorted), for documents whose top-level
// key order is fixed.
struct Field {
    std::string_view key;
    const Value* value;
};
JsonResult<std::string> dump_fields(std::initializer_list<Field> fields, Style style,
                                    Numbers numbers = Numbers::Double);

// Number writers used by dump, for callers that print numbers directly.
void append_number(std::string& out, double value);  // shortest 64-bit text: 0.6000000238418579, 100.0
void append_float(std::string& out, float value);    // shortest 32-bit text: 0.6, 100.0, 1000000.0

// ---- Reading declared records -----------------------------------------------------------------------

struct RecordRules {
    bool reject_unknown_keys = false;  // an undeclared key is an error instead of being ignored
    bool accept_array = false;         // also accept an array of exactly the field values, in order
};

// The fields of a record in declaration order: from an object (every key required) or, when allowed,
// from an array of exactly keys.size() elements. The pointers point into `value`.
JsonResult<std::vector<const Value*>> record_fields(const Value& value, std::initializer_list<std::string_view> keys,
                                                    RecordRules rules = {});

// Any JSON number (integer or decimal), rounded to the nearest float; beyond the float range it becomes
// +-infinity so that validation, not reading, refuses it.
JsonResult<float> read_float(const Value& value);
// The same rounding for a double already in hand.
float narrow_to_float(double value);
JsonResult<double> read_double(const Value& value);
// A JSON integer (written without fraction or exponent) within the type's range; nothing else.
JsonResult<std::uint64_t> read_u64(const Value& value);
JsonResult<std::uint32_t> read_u32(const Value& value);
JsonResult<std::int64_t> read_i64(const Value& value);
JsonResult<bool> read_bool(const Value& value);
JsonResult<std::string> read_string(const Value& value);

// A float widened exactly to the 64-bit number of the value tree (NaN and infinities become null).
Value float_value(float value);

}  // namespace vx::json
