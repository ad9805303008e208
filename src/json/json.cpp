/*
 * Reads JSON text into value trees, writes them back and converts single values to C++ types with
 * range checks. Parsing feeds events to a builder that keeps a stack of open containers and stores
 * only what a shape asks for, while still checking depth and repeated keys in the parts it drops.
 * Writing walks the tree recursively under the same depth limit. A separate scan can replace
 * oversized numbers before parsing and report where they stood. Failures, including exceptions
 * caught around parsing, writing and field lookup, come back as error results.
 */
#include "json/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vx::json {
namespace {

// The length of the JSON number at the start of `s` (-?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?),
// or 0 when it is not one.
std::size_t json_number_length(std::string_view s) {
    // A part that is begun must be finished: "1." and "1e+" give 0, not the length of the valid
    // prefix "1".
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    if (i < s.size() && s[i] == '-') ++i;
    if (i < s.size() && s[i] == '0') {
        // A leading zero ends the integer part, so "01" yields length 1 and the second digit is
        // left to the caller.
        ++i;
    } else if (digits() == 0) {
        return 0;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (digits() == 0) return 0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return 0;
    }
    return i;
}

// Whether a well-formed JSON number lies beyond the double range (rather than below it, which reads
// as zero).
bool overflows_double(std::string_view token) {
    double ignored = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), ignored);
    if (r.ec != std::errc::result_out_of_range) return false;
    // Out of range either way: the decimal exponent of the leading digit tells which.
    std::size_t i = token[0] == '-' ? 1 : 0;
    long long lead = 0;  // decimal exponent of the first non-zero digit, without the exponent part
    bool seen = false;
    long long before_point = 0;
    for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
        const char c = token[i];
        if (c == '.') {
            before_point = -1;
            continue;
        }
        if (before_point >= 0) {
            if (seen || c != '0') {
                seen = true;
                ++before_point;
            }
        } else if (!seen) {
            --lead;
            if (c != '0') seen = true;
        }
    }
    if (before_point > 0) lead = before_point - 1;
    long long exponent = 0;
    if (i < token.size()) {
        std::size_t j = i + 1;
        const bool minus = j < token.size() && token[j] == '-';
        if (j < token.size() && (token[j] == '+' || token[j] == '-')) ++j;
        // Clamped at each digit, so an exponent of any length cannot overflow the arithmetic; the
        // sign is applied afterwards.
        for (; j < token.size(); ++j) exponent = std::min<long long>(exponent * 10 + (token[j] - '0'), 1'000'000'000);
        if (minus) exponent = -exponent;
    }
    // "1e400" gives 0 + 400 and counts as too large, "1e-400" gives -400 and does not. For
    // "0.001e400" the three places after the point make lead -3, and 397 is still positive.
    return lead + exponent > 0;
}

}  // namespace

// Text inside strings is left alone; nothing is copied when no number overflows.
std::vector<Overflow> find_overflows(std::string_view text, std::string& patched) {
    // For [1, -1e999, 2] the patched text becomes [1, 0, 2] and the result holds one entry,
    // ordinal 1 with the negative flag. The output is appended to `patched`, so it should arrive
    // empty, and it stays untouched when the result is empty: the caller then goes on with the
    // original text.
    std::vector<Overflow> found;
    std::size_t ordinal = 0;
    std::size_t copied = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) continue;
        const std::size_t len = json_number_length(text.substr(i));
        if (len == 0) continue;  // not a number: the reader reports it
        const std::string_view token = text.substr(i, len);
        if (overflows_double(token)) {
            // Copies the text between the previous replacement and this number; `copied` then
            // marks where the next piece begins.
            patched.append(text.substr(copied, i - copied));
            patched.push_back('0');
            copied = i + len;
            found.push_back({ordinal, token[0] == '-'});
        }
        // Counts every number outside strings, replaced or not, so an ordinal can be matched to
        // the numbers of the document in text order.
        ++ordinal;
        // The loop's own ++i adds the last step past the token.
        i += len - 1;
    }
    if (!found.empty()) patched.append(text.substr(copied));
    return found;
}

namespace {

// Builds the value tree like nlohmann's own DOM parser, but refuses repeated keys and deep nesting, and
// keeps of each value what its shape asks for.
class ShapedBuilder {
public:
    // Only references are held: the root and the shape must outlive the builder.
    ShapedBuilder(Value& root, const Shape& shape) : root_(root), root_shape_(shape) {}

    bool null() { return scalar(Value(nullptr)); }
    bool boolean(bool v) { return scalar(Value(v)); }
    bool number_integer(Value::number_integer_t v) { return scalar(Value(v)); }
    bool number_unsigned(Value::number_unsigned_t v) { return scalar(Value(v)); }
    bool number_float(Value::number_float_t v, const std::string&) { return scalar(Value(v)); }
    bool string(std::string& v) { return scalar(Value(std::move(v))); }
    bool binary(Value::binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        Frame& f = frames_[depth_ - 1];
        // Logged even when the object itself is dropped, so a repeated key is refused wherever it
        // stands in the text.
        if (!f.keys.add(k)) return fail("too many keys");
        if (f.container) f.key.assign(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        return fail(e.what());
    }

    const std::string& error() const { return error_; }

private:
    // Null keeps a value's presence but not its content, so a later check can still see that an
    // extra key or element was there.
    enum class Keep { Drop, Null, Build };
    struct Place {
        Keep keep;
        const Shape* shape;
    };
    // One open container. The pointer in `container` stays valid while the frame is open, because
    // the parent gets no further element until this one is closed.
    struct Frame {
        Value* container = nullptr;    // none: nothing inside is kept
        const Shape* shape = nullptr;  // how the values inside are kept
        bool is_object = false;
        std::size_t count = 0;  // elements seen (arrays)
        std::string key;        // the key whose value comes next (kept objects)
        KeyLog keys;
    };

    bool fail(std::string text) {
        // The first message wins, so a later report cannot hide the original cause. Returning
        // false tells the parser to stop.
        if (error_.empty()) error_ = std::move(text);
        return false;
    }

    // When the kind of container does not fit the shape, it is stored empty and its contents are
    // dropped. The value still has its real type, so a reader that expects something else can
    // report the mismatch without the memory cost of the contents.
    static bool keeps_contents(const Shape& shape, bool is_object) {
        switch (shape.kind) {
            case Shape::Kind::Any: return true;
            case Shape::Kind::Scalar: return false;
            case Shape::Kind::Record: return is_object || shape.accept_array;
            case Shape::Kind::List: return !is_object;
        }
        return false;
    }

    // What is kept of the value that comes next, and by which shape.
    Place next_place() {
        // Has a side effect: in a shaped array it advances the element count, so it must run
        // exactly once for each value, scalar or container.
        if (depth_ == 0) return {Keep::Build, &root_shape_};
        Frame& f = frames_[depth_ - 1];
        if (!f.container) return {Keep::Drop, nullptr};
        const Shape& s = *f.shape;
        // Everything below an Any shape inherits it, which keeps the whole subtree.
        if (s.kind == Shape::Kind::Any) return {Keep::Build, &s};
        if (f.is_object) {
            for (const Shape::Field& field : s.fields) {
                if (field.key == f.key) return {Keep::Build, field.shape};
            }
            return {s.keep_other_keys ? Keep::Null : Keep::Drop, nullptr};
        }
        const std::size_t i = f.count++;
        const std::size_t kept = s.kind == Shape::Kind::Record ? s.fields.size() : s.max_elements;
        if (i < kept) return {Keep::Build, s.kind == Shape::Kind::Record ? s.fields[i].shape : s.element};
        // The first element past the limit becomes null and the rest vanish. A record of three
        // fields given as an array of 1000 elements is stored with four, enough for record_fields
        // to see that the count is wrong when it asks for three.
        return {i == kept ? Keep::Null : Keep::Drop, nullptr};
    }

    // Puts the value into the innermost open container, or makes it the root when none is open. It
    // relies on next_place having said that the parent keeps something, since the container
    // pointer is not tested here.
    Value* store(Value&& v) {
        if (depth_ == 0) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& f = frames_[depth_ - 1];
        if (f.is_object) {
            Value& slot = (*f.container)[f.key];
            slot = std::move(v);
            return &slot;
        }
        f.container->push_back(std::move(v));
        return &f.container->back();
    }

    bool scalar(Value&& v) {
        const Place p = next_place();
        if (p.keep == Keep::Build) store(std::move(v));
        if (p.keep == Keep::Null) store(Value(nullptr));
        return true;
    }

    bool open(bool is_object) {
        // Tested before anything is stored, and for dropped containers as well, so at most
        // kMaxDepth containers are open at once.
        if (depth_ >= kMaxDepth) return fail("nesting too deep");
        const Place p = next_place();
        Value* container = nullptr;
        const Shape* shape = nullptr;
        // Storing must come before depth_ goes up: until then the top frame is the parent that
        // receives the new container.
        if (p.keep == Keep::Null) store(Value(nullptr));
        if (p.keep == Keep::Build) {
            Value* v = store(is_object ? Value::object() : Value::array());
            if (keeps_contents(*p.shape, is_object)) {
                container = v;
                shape = p.shape;
            }
        }
        // Frames are reused, so that their key logs keep their buffers.
        if (depth_ == frames_.size()) frames_.emplace_back();
        // Taken only after the possible emplace_back, which may move the frames and would leave an
        // earlier reference dangling.
        Frame& f = frames_[depth_++];
        f.container = container;
        f.shape = shape;
        f.is_object = is_object;
        f.count = 0;
        return true;
    }

    bool close() {
        Frame& f = frames_[depth_ - 1];
        // Repeats are looked for once, when the object is complete, instead of at each key. The
        // check may reorder the log, which does no harm as it is cleared next.
        if (f.is_object && f.keys.has_repeats()) return fail("repeated key");
        f.keys.clear();
        f.key.clear();
        --depth_;
        return true;
    }

    Value& root_;
    const Shape& root_shape_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    std::string error_;
};

const Shape kWhole{};

// ---- numbers ----

// Lays out the shortest digits the way nlohmann does (plain notation for decimal exponents -3..15,
// exponent notation beyond), always with a fractional part in plain notation.
void layout(std::string& out, const char* sci, std::size_t len) {
    // Expects the scientific form that to_chars writes, such as "1.2345e+03": an optional minus,
    // the digits, then an exponent that is present even when zero.
    const std::string_view s(sci, len);
    std::size_t i = 0;
    if (s[0] == '-') {
        out.push_back('-');
        i = 1;
    }
    const std::size_t epos = s.find('e');
    char digits[32];
    int k = 0;  // number of significant digits
    for (std::size_t j = i; j < epos; ++j) {
        if (s[j] != '.') digits[k++] = s[j];
    }
    int exp10 = 0;
    std::string_view e = s.substr(epos + 1);
    const bool negative = !e.empty() && e[0] == '-';
    // from_chars does not accept a plus sign, so the sign is removed and applied by hand.
    if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
    std::from_chars(e.data(), e.data() + e.size(), exp10);
    if (negative) exp10 = -exp10;
    const int n = exp10 + 1;  // digits before the decimal point
    // All digits lie before the point: 1500 arrives as 1.5e+03 with k = 2 and n = 4, and gets two
    // zeros and ".0", giving 1500.0. Zero has k = 1 and n = 1 and becomes 0.0.
    if (k <= n && n <= 15) {
        out.append(digits, static_cast<std::size_t>(k));
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 15) {
        // The point falls inside the digits: 1234.5 has k = 5 and n = 4, so four digits go before
        // it and one after.
        out.append(digits, static_cast<std::size_t>(n));
        out.push_back('.');
        out.append(digits + n, static_cast<std::size_t>(k - n));
    } else if (-4 < n && n <= 0) {
        // For 0.00025, which arrives as 2.5e-04, n is -3: three zeros follow the point, then 25.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out.append(digits, static_cast<std::size_t>(k));
    } else {
        // Copied as to_chars wrote it, from i on because the minus is already out. 1e15 has n = 16
        // and stays 1e+15.
        out.append(s.substr(i));
    }
}

template <class F>
void append_shortest(std::string& out, F value) {
    // JSON has no notation for infinity or NaN. The null written instead is not a number when read
    // back: read_double refuses it.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[64];
    // The type F decides how many digits are needed: 0.1f gives 0.1, while the same value widened
    // to double would give 0.10000000149011612.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    layout(out, buf, static_cast<std::size_t>(r.ptr - buf));
}

// ---- strings ----

void append_string(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : s) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters below; as unsigned they are copied unchanged. Callers check the encoding
        // first.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// Appends to `out` as it walks the tree. After a failure `out` holds a partial text, which the
// dump functions discard by returning the error instead.
struct Writer {
    std::string& out;
    bool pretty;
    Numbers numbers = Numbers::Double;

    // Two spaces per level in pretty style and nothing in compact style, so callers need not test
    // the style for line breaks.
    void newline(std::size_t level) {
        if (!pretty) return;
        out.push_back('\n');
        out.append(level * 2, ' ');
    }

    bool value(const Value& v, std::size_t level, std::string& error) {
        switch (v.type()) {
            case Value::value_t::null: out += "null"; return true;
            case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return true;
            case Value::value_t::number_integer: {
                char buf[32];
                const auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
                out.append(buf, r.ptr);
                return true;
            }
            case Value::value_t::number_unsigned: {
                char buf[32];
                const auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
                out.append(buf, r.ptr);
                return true;
            }
            case Value::value_t::number_float:
                if (numbers == Numbers::Float) append_float(out, static_cast<float>(v.get<double>()));
                else append_number(out, v.get<double>());
                return true;
            case Value::value_t::string: {
                const auto& s = v.get_ref<const std::string&>();
                if (!is_valid_utf8(s)) {
                    error = "invalid UTF-8 in a string";
                    return false;
                }
                append_string(out, s);
                return true;
            }
            case Value::value_t::array: {
                // `level` counts the containers around this value, so the one about to open is
                // number level + 1. The builder allows the same number, so nesting accepted here
                // is also accepted when the text is parsed.
                if (level + 1 > kMaxDepth) {
                    error = "nesting too deep";
                    return false;
                }
                if (v.empty()) {
                    out += "[]";
                    return true;
                }
                out.push_back('[');
                bool first = true;
                for (const auto& e : v) {
                    if (!first) out.push_back(',');
                    first = false;
                    newline(level + 1);
                    if (!value(e, level + 1, error)) return false;
                }
                // Back at the container's own level, so the closing bracket lines up with the line
                // that opened it.
                newline(level);
                out.push_back(']');
                return true;
            }
            case Value::value_t::object: {
                if (level + 1 > kMaxDepth) {
                    error = "nesting too deep";
                    return false;
                }
                if (v.empty()) {
                    out += "{}";
                    return true;
                }
                out.push_back('{');
                bool first = true;
                for (auto it = v.begin(); it != v.end(); ++it) {
                    if (!first) out.push_back(',');
                    first = false;
                    newline(level + 1);
                    if (!member(it.key(), it.value(), level + 1, error)) return false;
                }
                newline(level);
                out.push_back('}');
                return true;
            }
            case Value::value_t::binary:
            case Value::value_t::discarded: error = "not a JSON value"; return false;
        }
        error = "not a JSON value";
        return false;
    }

    bool member(const std::string& key, const Value& v, std::size_t level, std::string& error) {
        // Keys need their own test, since the one in value() covers only string values.
        if (!is_valid_utf8(key)) {
            error = "invalid UTF-8 in a key";
            return false;
        }
        append_string(out, key);
        out.push_back(':');
        if (pretty) out.push_back(' ');
        return value(v, level, error);
    }
};

JsonError type_error(const char* what) { return JsonError{std::string("expected ") + what}; }

}  // namespace

// All keys share one buffer and are remembered as offset and length, not as pointers, because the
// buffer may move as it grows. Returns false once the offsets would no longer fit in 32 bits.
bool KeyLog::add(std::string_view key) {
    if (bytes_.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    spans_.emplace_back(static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(key.size()));
    bytes_.append(key);
    return true;
}

// May sort the spans, so the order in which keys arrived is lost; call it when the object is
// finished, then clear the log.
bool KeyLog::has_repeats() {
    const std::string_view all = bytes_;
    auto text = [&](const std::pair<std::uint32_t, std::uint32_t>& span) { return all.substr(span.first, span.second); };
    // Most objects have a handful of keys: comparing each pair is cheaper than sorting them.
    if (spans_.size() <= 8) {
        for (std::size_t i = 0; i < spans_.size(); ++i) {
            for (std::size_t j = i + 1; j < spans_.size(); ++j) {
                if (text(spans_[i]) == text(spans_[j])) return true;
            }
        }
        return false;
    }
    // Sorting puts equal keys side by side, so comparing neighbours is enough afterwards.
    std::sort(spans_.begin(), spans_.end(), [&](const auto& a, const auto& b) { return text(a) < text(b); });
    for (std::size_t i = 1; i < spans_.size(); ++i) {
        if (text(spans_[i - 1]) == text(spans_[i])) return true;
    }
    return false;
}

// Both containers keep their capacity, so a log reused for the next object at the same depth
// seldom has to allocate.
void KeyLog::clear() {
    bytes_.clear();
    spans_.clear();
}

JsonResult<Value> parse(std::string_view text) { return parse_shaped(text, kWhole); }

JsonResult<Value> parse_shaped(std::string_view text, const Shape& shape) {
    // nlohmann's lexer takes a NUL as the end of the input, so without this test any text after it
    // would go unread.
    if (std::memchr(text.data(), 0, text.size()) != nullptr) return Err{JsonError{"NUL byte in the text"}};
    try {
        Value root;
        ShapedBuilder builder(root, shape);
        const bool ok = sax_parse(text, builder);
        // The builder's message covers both its own refusals and syntax errors, which reach it
        // through parse_error.
        if (!ok) return Err{JsonError{builder.error().empty() ? "invalid JSON" : builder.error()}};
        return root;
    } catch (const std::exception& e) {
        return Err{JsonError{e.what()}};
    }
}

JsonResult<std::string> dump(const Value& value, Style style, Numbers numbers) {
    try {
        std::string out;
        std::string error;
        Writer w{out, style == Style::Pretty, numbers};
        if (!w.value(value, 0, error)) return Err{JsonError{error}};
        return out;
    } catch (const std::exception& e) {
        return Err{JsonError{e.what()}};
    }
}

// Writes an object from separate values in the order given, without first gathering them in one
// tree. The caller must give distinct keys: they are not compared here, and parsing the text again
// would refuse a repeat.
JsonResult<std::string> dump_fields(std::initializer_list<Field> fields, Style style, Numbers numbers) {
    try {
        std::string out;
        std::string error;
        Writer w{out, style == Style::Pretty, numbers};
        if (fields.size() == 0) return std::string("{}");
        out.push_back('{');
        bool first = true;
        for (const Field& f : fields) {
            if (!first) out.push_back(',');
            first = false;
            w.newline(1);
            // A null pointer is written as null. Level 1 accounts for the brace opened above,
            // which keeps indentation and the depth limit the same as in dump.
            if (!w.member(std::string(f.key), f.value ? *f.value : Value(), 1, error)) return Err{JsonError{error}};
        }
        w.newline(0);
        out.push_back('}');
        return out;
    } catch (const std::exception& e) {
        return Err{JsonError{e.what()}};
    }
}

void append_number(std::string& out, double value) { append_shortest(out, value); }
void append_float(std::string& out, float value) { append_shortest(out, value); }

// Returns one pointer per requested key, in the order of `keys`. They point into `value`, so they
// are good only while it lives and is not changed.
JsonResult<std::vector<const Value*>> record_fields(const Value& value, std::initializer_list<std::string_view> keys,
                                                    RecordRules rules) {
    try {
        std::vector<const Value*> out;
        out.reserve(keys.size());
        if (value.is_array() && rules.accept_array) {
            // An array carries no names: fields are matched by position, and a different count is
            // refused, not filled up.
            if (value.size() != keys.size()) return Err{JsonError{"wrong number of record fields"}};
            for (const auto& e : value) out.push_back(&e);
            return out;
        }
        if (!value.is_object()) return Err{type_error("an object")};
        for (const std::string_view key : keys) {
            const auto it = value.find(key);
            if (it == value.end()) return Err{JsonError{"missing key " + std::string(key)}};
            out.push_back(&*it);
        }
        if (rules.reject_unknown_keys) {
            // Runs after all requested keys were found, so a missing key is reported before an
            // unknown one.
            for (auto it = value.begin(); it != value.end(); ++it) {
                bool known = false;
                for (const std::string_view key : keys) known = known || it.key() == key;
                if (!known) return Err{JsonError{"unknown key " + it.key()}};
            }
        }
        return out;
    } catch (const std::exception& e) {
        return Err{JsonError{e.what()}};
    }
}

// Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992. Strings,
// booleans and null are refused, not converted.
JsonResult<double> read_double(const Value& value) {
    switch (value.type()) {
        case Value::value_t::number_integer: return static_cast<double>(value.get<std::int64_t>());
        case Value::value_t::number_unsigned: return static_cast<double>(value.get<std::uint64_t>());
        case Value::value_t::number_float: return value.get<double>();
        default: return Err{type_error("a number")};
    }
}

JsonResult<float> read_float(const Value& value) {
    auto d = read_double(value);
    if (!d) return Err{d.error()};
    // Too large for a float is not an error here: 1e39 succeeds and gives infinity, so callers
    // that need a finite value must test for it.
    return narrow_to_float(*d);
}

float narrow_to_float(double v) {
    // Values at or beyond FLT_MAX plus half an ulp round to infinity; casting them would be undefined.
    constexpr double limit = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    // The limit is exactly halfway, and ties round to the even neighbour, here infinity, hence >=.
    // NaN fails both comparisons and remains NaN in the cast.
    if (v >= limit) return std::numeric_limits<float>::infinity();
    if (v <= -limit) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// nlohmann's parser stores non-negative integers as unsigned, but a tree built in code may hold
// them as signed; both are accepted. A float such as 3.0 is refused even though it is whole.
JsonResult<std::uint64_t> read_u64(const Value& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= 0) return static_cast<std::uint64_t>(v);
    }
    return Err{type_error("a non-negative integer")};
}

JsonResult<std::uint32_t> read_u32(const Value& value) {
    auto v = read_u64(value);
    // The error test comes first, so *v is read only on success. Either failure gets the 32-bit
    // message.
    if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return Err{type_error("an unsigned 32-bit integer")};
    return static_cast<std::uint32_t>(*v);
}

JsonResult<std::int64_t> read_i64(const Value& value) {
    // Must come before the is_number_integer test, which is true for unsigned values too: 2^63
    // would pass there and turn negative in the conversion.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Err{type_error("a 64-bit integer")};
        }
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return Err{type_error("an integer")};
}

JsonResult<bool> read_bool(const Value& value) {
    if (!value.is_boolean()) return Err{type_error("true or false")};
    return value.get<bool>();
}

JsonResult<std::string> read_string(const Value& value) {
    if (!value.is_string()) return Err{type_error("a string")};
    return value.get<std::string>();
}

Value float_value(float value) {
    // The same rule as in append_shortest, applied when the tree is built, so the tree already
    // holds what the text would show.
    if (!std::isfinite(value)) return Value(nullptr);
    // Widening is exact, but the short digits return only when dumping with Numbers::Float; as a
    // double, 0.1f is written 0.10000000149011612.
    return Value(static_cast<double>(value));
}

}  // namespace vx::json
