#include "Encoding.h"

#include <iconv.h>

#include <cerrno>

namespace halvern {
namespace {

bool SameEncoding(const std::string& a, const char* b) {
    if (a.size() != std::char_traits<char>::length(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// Converts with iconv, replacing what cannot be converted by `replacement` (in the target
// encoding) and skipping one input byte for each invalid sequence.
std::string Convert(std::string_view in, const char* to, const char* from, std::string_view replacement,
                    bool utf8Input) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    char* inp = const_cast<char*>(in.data());
    size_t inleft = in.size();
    char buf[1024];
    while (inleft > 0) {
        char* outp = buf;
        size_t outleft = sizeof buf;
        size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
        out.append(buf, static_cast<size_t>(outp - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: skip the offending character.
            size_t skip = 1;
            if (utf8Input) {
                unsigned char c = static_cast<unsigned char>(*inp);
                skip = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                if (skip > inleft) skip = inleft;
            }
            inp += skip;
            inleft -= skip;
            out.append(replacement);
        }
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) { return Convert(utf8, "GBK", "UTF-8", "?", true); }
std::string GbkToUtf8(std::string_view gbk) { return Convert(gbk, "UTF-8", "GBK", "\xEF\xBF\xBD", false); }

std::string FromUtf8(std::string_view utf8, const std::string& encoding) {
    if (encoding.empty() || SameEncoding(encoding, "UTF-8") || SameEncoding(encoding, "UTF8"))
        return std::string(utf8);
    return Convert(utf8, encoding.c_str(), "UTF-8", "?", true);
}
std::string ToUtf8(std::string_view text, const std::string& encoding) {
    if (encoding.empty() || SameEncoding(encoding, "UTF-8") || SameEncoding(encoding, "UTF8"))
        return std::string(text);
    return Convert(text, "UTF-8", encoding.c_str(), "\xEF\xBF\xBD", false);
}

std::size_t GbkLength(std::string_view utf8) { return Utf8ToGbk(utf8).size(); }

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 99;
        if (n == 99 || i + n >= s.size() + (n == 0 ? 1 : 0)) {
            if (n == 0) {
                ++i;
                continue;
            }
            return false;
        }
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace halvern
