/*
 * Converts text between UTF-8 and other encodings with POSIX iconv. Every public conversion goes
 * through Convert, which never reports failure: an unknown encoding returns the input unchanged,
 * and bytes it cannot convert are replaced. The UTF-8 names are recognised first and pass through
 * without iconv.
 */
#include "Encoding.h"

#include <iconv.h>

#include <cerrno>

#include "TextUtil.h"

namespace halvern {
namespace {

// Case-insensitive only on the a side: b must be given in upper case.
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
    // When iconv_open fails (for example an unknown encoding name), the text comes back
    // unconverted.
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
            // E2BIG only means buf is full; its bytes are already appended, so the loop goes on
            // from where iconv stopped.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: skip the offending character.
            size_t skip = 1;
            // For UTF-8 input the whole sequence that Utf8CharBytes measures is skipped, so one
            // bad multi-byte character yields one replacement rather than several.
            if (utf8Input) skip = Utf8CharBytes(std::string_view(inp, inleft));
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

// Counts the converted bytes; a character GBK cannot hold counts as one, the byte of its '?'.
std::size_t GbkLength(std::string_view utf8) { return Utf8ToGbk(utf8).size(); }

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8CharBytes(s.substr(i));
        // A sequence is well formed when Utf8CharBytes consumes exactly the length its lead byte
        // announces; a shorter take means a truncated or broken sequence.
        if (static_cast<int>(n) != Utf8SequenceLength(static_cast<unsigned char>(s[i]))) return false;
        i += n;
    }
    return true;
}

}  // namespace halvern
