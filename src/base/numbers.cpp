/*
 * Converts floating-point numbers to text and back with std::to_chars and std::from_chars, so the
 * decimal point is a dot in whatever locale is set. The float and double entry points share one
 * template for the shortest text and one for parsing. The fixed-decimals formatter rounds the
 * decimal digits as a string instead of doing arithmetic on the value. The formatters spell
 * non-finite values "nan", "inf" and "-inf" before any digits are produced.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include "base/base.hpp"

namespace vx {
namespace {

template <class F>
std::string format_shortest(F value) {
    // A NaN prints without its sign.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// The whole text must be one number: spaces or trailing characters give nullopt. One leading '+'
// is removed here because from_chars does not accept it.
template <class F>
std::optional<F> parse_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-1" and "++1" are not numbers.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    F value{};
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // Tested before the range error, so "1e999x" is refused rather than read as infinity.
    if (res.ptr != text.data() + text.size()) return std::nullopt;
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value unchanged: decide overflow or underflow from the text.
        const bool negative = text.front() == '-';
        // A float out of range is read again as double: 1e-50 is below 1 and gives zero, 1e50
        // gives infinity. For a double such as 1e-400 this read fails too, and the sign of the
        // exponent decides.
        double wide = 0;
        const auto wres = std::from_chars(text.data(), text.data() + text.size(), wide);
        const bool underflow = wres.ec == std::errc{} ? std::fabs(wide) < 1.0
                                                       : [&] {
                                                             const auto e = text.find_first_of("eE");
                                                             return e != std::string_view::npos &&
                                                                    e + 1 < text.size() && text[e + 1] == '-';
                                                         }();
        if (underflow) return negative ? -F{0} : F{0};
        return negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    }
    if (res.ec != std::errc{}) return std::nullopt;
    return value;
}

}  // namespace

std::string format_float(float value) { return format_shortest(value); }
std::string format_double(double value) { return format_shortest(value); }

std::string format_float_plain(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[128];  // the widest float in fixed notation needs 48 characters
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

std::string format_float_point(float value) {
    std::string text = format_float_plain(value);
    // The finiteness test keeps "inf" from becoming "inf.0".
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string format_fixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (decimals < 0) decimals = 0;
    // Rounded on the digits of the shortest text, so 0.25 -> "0.3" and 0.05f (0.0500000007) -> "0.1";
    // arithmetic on the binary value would turn 1.005 * 100 into 100.49999.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const bool negative = sci.front() == '-';
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e)) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    int exponent = 0;
    // from_chars takes a '-' but not a '+', so the plus of "e+03" is skipped.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    // value = 0.d1d2d3... * 10^(exponent + 1); keep the digits down to 10^-decimals.
    const long keep = static_cast<long>(exponent) + 1 + decimals;
    std::string kept;
    bool round_up = false;
    // With a negative count even the first digit lies too low to round up: 0.004 to one decimal
    // gives -1 and ends as "0.0".
    if (keep >= 0) {
        const auto k = static_cast<std::size_t>(keep);
        kept = digits.substr(0, std::min(k, digits.size()));
        kept.append(k - kept.size(), '0');
        round_up = k < digits.size() && digits[k] >= '5';
    }
    // The carry runs left through the nines: 9.96 to one decimal keeps "99", becomes "00", then
    // "100", printed as "10.0".
    if (round_up) {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0) {
            kept.insert(kept.begin(), '1');
        } else {
            ++kept[i - 1];
        }
    }
    const auto dec = static_cast<std::size_t>(decimals);
    // Zeros in front guarantee a digit before the point: 0.05 to one decimal is "1" here and
    // becomes "01", then "0.1".
    if (kept.size() < dec + 1) kept.insert(0, dec + 1 - kept.size(), '0');
    std::string out;
    if (negative && kept.find_first_not_of('0') != std::string::npos) out.push_back('-');  // no "-0.0"
    out.append(kept, 0, kept.size() - dec);
    if (dec > 0) {
        out.push_back('.');
        out.append(kept, kept.size() - dec, dec);
    }
    return out;
}

std::optional<float> parse_float(std::string_view text) { return parse_number<float>(text); }
std::optional<double> parse_double(std::string_view text) { return parse_number<double>(text); }

}  // namespace vx
