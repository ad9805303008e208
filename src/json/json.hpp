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

// True for the bytes JSON allows around a document.
inline bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---- Writing text ---------------------------------------------------------------------------------

enum class Style {
    Pretty,   // two spaces per level, one member or element per line, ": " after keys, no final newline
    Compact,  // no white space at all
};

JsonResult<std::string> dump(const Value& value, Style style);

// An object whose members are printed in the given order (not sorted), for documents whose top-level
// key order is fixed.
struct Field {
    std::string_view key;
    const Value* value;
};
JsonResult<std::string> dump_fields(std::initializer_list<Field> fields, Style style);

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
