/*
 * Checks, decodes, encodes and trims UTF-8 text. Validation, decoding, repair and trimming all
 * step through the bytes with one strict decoder, which reports a bad sequence as length 0, so
 * they agree on what is valid. Counting and cutting skip decoding and only look for bytes that are
 * not continuation bytes (10xxxxxx).
 */
#include "base/base.hpp"

namespace vx {
namespace {

// Length of the sequence starting at text[i] and its value; 0 when invalid.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t len;
    char32_t cp;
    // The smallest value that needs this length; a smaller one is an overlong form, as C0 AF would
    // be for '/'.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte cannot start a sequence, nor can F8 and above.
        return 0;
    }
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    // Written only on success; after a 0 the caller's variable keeps its old value.
    out = cp;
    return len;
}

}  // namespace

// A 0 means either the end of the text or an invalid sequence.
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& out) {
    return i < text.size() ? decode_one(text, i, out) : 0;
}

bool is_valid_utf8(std::string_view text) {
    char32_t c;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = decode_one(text, i, c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// On failure, out holds the characters decoded before the bad sequence.
bool decode_utf8(std::string_view text, std::u32string& out) {
    out.clear();
    char32_t c;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = decode_one(text, i, c);
        if (n == 0) return false;
        out.push_back(c);
        i += n;
    }
    return true;
}

// The caller must pass a Unicode scalar value. U+20AC, for example, takes the three-byte branch
// and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    char32_t c;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = decode_one(bytes, i, c);
        if (n == 0) {
            append_utf8(out, U'\uFFFD');
            // Only one byte is skipped, so decoding resumes at the very next one: a cut-off E2 82
            // yields two replacement characters.
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Equals the number of characters for valid UTF-8; stray continuation bytes add nothing.
std::size_t count_scalars(std::string_view text) {
    std::size_t n = 0;
    for (const char ch : text) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::string cut_scalars(std::string_view text, std::size_t max_scalars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The cut falls where the first surplus character starts, so no sequence is split: two
            // characters of "aбв" are its first three bytes.
            if (seen == max_scalars) return std::string(text.substr(0, i));
            ++seen;
        }
    }
    return std::string(text);
}

// White_Space property of Unicode.
bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The result points into the caller's bytes, which must outlive it. An invalid sequence counts as
// text and stops the trimming on its side.
std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    char32_t c;
    while (begin < text.size()) {
        const std::size_t n = decode_one(text, begin, c);
        if (n == 0 || !is_unicode_space(c)) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const std::size_t n = decode_one(text, start, c);
        // The decoded character must end exactly at the current end: in "x", 20, 80 the step back
        // lands on the space, but the stray 80 behind it stops the trim.
        if (n == 0 || start + n != end || !is_unicode_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace vx
