#include <charconv>
#include <cmath>
#include <limits>

#include "base/base.hpp"

namespace vx {
namespace {

template <class F>
std::string format_shortest(F value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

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
    if (res.ptr != text.data() + text.size()) return std::nullopt;
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value unchanged: decide overflow or underflow from the text.
        const bool negative = text.front() == '-';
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

std::string format_fixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Round on the shortest decimal text so that 0.25 -> "0.3" and 0.05f (0.0500000007) -> "0.1".
    const double scale = std::pow(10.0, decimals);
    const std::string shortest = format_double(value);
    double exact = 0;
    std::from_chars(shortest.data(), shortest.data() + shortest.size(), exact);
    double rounded = std::round(exact * scale) / scale;
    if (rounded == 0) rounded = 0;  // no "-0.0"
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
    if (res.ec != std::errc{}) return shortest;
    return std::string(buf, res.ptr);
}

std::optional<float> parse_float(std::string_view text) { return parse_number<float>(text); }
std::optional<double> parse_double(std::string_view text) { return parse_number<double>(text); }

}  // namespace vx
