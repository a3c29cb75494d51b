// Code-page conversion through iconv.
#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>
#include <map>
#include <mutex>

namespace platform {
namespace {

// iconv_open is costly; keep one converter per direction and code page.
class ConverterCache {
public:
    // A failed iconv_open is stored as -1 and must not be passed to iconv_close.
    ~ConverterCache()
    {
        for (auto& [key, cd] : _open)
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
    }
    // Runs f with the converter (or (iconv_t)-1 when unknown) under the cache's lock.
    template <typename F>
    auto with(const std::string& to, const std::string& from, F f)
    {
        // Held while f runs, because a converter carries shift state and two threads must not use
        // it at once. The mutex is not recursive: f must not call with again, or it deadlocks.
        std::lock_guard<std::mutex> guard(_mutex);
        auto key = to + "<" + from;
        auto it = _open.find(key);
        // A failed open is cached too, so an unknown code page is looked up once per direction.
        if (it == _open.end())
            it = _open.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
        iconv_t cd = it->second;
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv(cd, nullptr, nullptr, nullptr, nullptr); // reset shift state
        return f(cd);
    }

private:
    std::mutex _mutex;
    std::map<std::string, iconv_t> _open;
};

ConverterCache& cache()
{
    static ConverterCache c;
    return c;
}

// Joins byte pairs with the low byte first, whatever the host's byte order: AC 20 becomes U+20AC.
// An odd last byte is dropped.
void appendUtf16LE(std::u16string& out, const char* bytes, size_t n)
{
    for (size_t i = 0; i + 1 < n; i += 2)
        out.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
}

} // namespace

// Converts in pieces of up to 256 output bytes and does not fail: each byte that iconv rejects
// goes to appendUndecodable, and conversion resumes at the next one.
std::u16string decodeCodePage(const std::string& bytes, const std::string& codePage, UndecodableBytes undecodable)
{
    return cache().with("UTF-16LE", codePage, [&](iconv_t cd) {
        std::u16string out;
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            // Without a converter only ASCII can be taken over as it is; the other bytes are
            // treated as undecodable.
            for (unsigned char c : bytes) {
                if (c < 0x80)
                    out.push_back(c);
                else
                    appendUndecodable(out, c, undecodable);
            }
            return out;
        }
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char buf[256];
        while (inLeft > 0) {
            char* o = buf;
            size_t oLeft = sizeof buf;
            size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
            // Output made before an error is valid and must be kept, so it is appended before r is
            // looked at.
            appendUtf16LE(out, buf, sizeof buf - oLeft);
            if (r == static_cast<size_t>(-1)) {
                // The buffer was full. iconv has already moved in and inLeft past what it
                // converted, so the next round carries on from there.
                if (errno == E2BIG)
                    continue;
                // EILSEQ or an incomplete sequence at the end: one byte does not convert.
                appendUndecodable(out, static_cast<unsigned char>(*in), undecodable);
                // Skipping a single byte guarantees progress, and the reset below drops any state
                // the bad sequence left behind.
                ++in;
                --inLeft;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    });
}

bool isKnownCodePage(const std::string& codePage)
{
    return cache().with("UTF-16LE", codePage, [](iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); });
}

// All or nothing for the caller: one character the code page lacks makes it return false, and
// bytes may then hold the part converted so far.
bool encodeCodePage(const std::u16string& text, const std::string& codePage, std::string& bytes)
{
    return cache().with(codePage, "UTF-16LE", [&](iconv_t cd) {
        bytes.clear();
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        std::string in;
        // Lays the text out as little-endian bytes by hand to match "UTF-16LE" on any host: U+20AC
        // becomes AC 20.
        for (char16_t c : text) {
            in.push_back(static_cast<char>(c & 0xFF));
            in.push_back(static_cast<char>(c >> 8));
        }
        char* ip = in.data();
        size_t inLeft = in.size();
        char buf[256];
        while (inLeft > 0) {
            char* o = buf;
            size_t oLeft = sizeof buf;
            size_t r = iconv(cd, &ip, &inLeft, &o, &oLeft);
            bytes.append(buf, sizeof buf - oLeft);
            if (r == static_cast<size_t>(-1) && errno != E2BIG)
                return false;
        }
        // A null input makes iconv write the sequence that returns to the initial shift state.
        // Stateful encodings such as ISO-2022-JP would otherwise end in the middle of a shift.
        char* o = buf;
        size_t oLeft = sizeof buf;
        iconv(cd, nullptr, nullptr, &o, &oLeft);
        bytes.append(buf, sizeof buf - oLeft);
        return true;
    });
}

} // namespace platform
