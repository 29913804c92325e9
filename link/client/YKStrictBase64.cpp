#include "link/client/YKStrictBase64.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace YKStrictBase64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kBad = 0xFF000000u;

// One table per position in a quad, each holding the sextet already shifted into place, so a quad
// decodes with four loads and three ORs; any byte outside the alphabet sets bits above the 24
// data bits, which one test per quad catches.
struct Tables {
    std::array<std::uint32_t, 256> at[4];
};

constexpr Tables makeTables()
{
    Tables t{};
    for (auto& table : t.at)
        table.fill(kBad);
    for (std::uint32_t i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(kAlphabet[i]);
        t.at[0][c] = i << 18;
        t.at[1][c] = i << 12;
        t.at[2][c] = i << 6;
        t.at[3][c] = i;
    }
    return t;
}

constexpr Tables kTables = makeTables();

inline std::uint32_t sextets(const unsigned char* q)
{
    return kTables.at[0][q[0]] | kTables.at[1][q[1]] | kTables.at[2][q[2]] | kTables.at[3][q[3]];
}

#if defined(__x86_64__)

// Where `c` lies from `low` to `high`. Signed comparisons: a byte from 0x80 up reads as negative
// and falls in no range.
__attribute__((target("avx2"))) inline __m256i between(__m256i c, char low, char high)
{
    return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(char(low - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(char(high + 1)), c));
}

// Decodes 32 characters a step for as long as a step's 32-byte store stays inside the bytes the
// whole quads before the last stand for; how many characters it took, a multiple of 32. Any byte
// outside the alphabet sets `bad`. A live list is megabytes of base64 a second, which the tables
// above take four loads per three bytes for.
__attribute__((target("avx2"))) qsizetype decodeBlocksAvx2(const unsigned char* in, qsizetype length,
                                                            unsigned char* out, bool& bad)
{
    __m256i invalid = _mm256_setzero_si256();
    qsizetype i = 0;
    // Each step writes 32 bytes of which 24 are its own: 12 more characters must follow it.
    for (; i + 44 <= length; i += 32) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i upper = between(c, 'A', 'Z');
        const __m256i lower = between(c, 'a', 'z');
        const __m256i digit = between(c, '0', '9');
        const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
        const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
        // What each class adds to a character to make its sextet.
        __m256i offset = _mm256_and_si256(upper, _mm256_set1_epi8(char(-'A')));
        offset = _mm256_or_si256(offset, _mm256_and_si256(lower, _mm256_set1_epi8(char(26 - 'a'))));
        offset = _mm256_or_si256(offset, _mm256_and_si256(digit, _mm256_set1_epi8(char(52 - '0'))));
        offset = _mm256_or_si256(offset, _mm256_and_si256(plus, _mm256_set1_epi8(char(62 - '+'))));
        offset = _mm256_or_si256(offset, _mm256_and_si256(slash, _mm256_set1_epi8(char(63 - '/'))));
        const __m256i known = _mm256_or_si256(_mm256_or_si256(upper, lower),
                                              _mm256_or_si256(_mm256_or_si256(digit, plus), slash));
        invalid = _mm256_or_si256(invalid, _mm256_andnot_si256(known, _mm256_set1_epi8(char(0xFF))));
        const __m256i sextet = _mm256_add_epi8(c, offset);
        // Two sextets to twelve bits, two twelves to the 24 bits of a quad, in each 32-bit lane.
        const __m256i pairs = _mm256_maddubs_epi16(sextet, _mm256_set1_epi32(0x01400140));
        const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        // Each lane's three bytes, high first, packed together at the front.
        const __m256i packed = _mm256_shuffle_epi8(
            quads, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                    2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
        const __m256i bytes = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 4 * 3), bytes);
    }
    bad = !_mm256_testz_si256(invalid, invalid);
    return i;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

} // namespace

void encodeInto(QByteArrayView raw, char* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
    const qsizetype whole = raw.size() / 3 * 3;
    qsizetype i = 0;
    for (; i < whole; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    const qsizetype rest = raw.size() - whole;
    if (rest == 0)
        return;
    std::uint32_t v = std::uint32_t(in[i]) << 16;
    if (rest == 2)
        v |= std::uint32_t(in[i + 1]) << 8;
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
}

qsizetype decodedLength(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return -1;
    if (n == 0)
        return 0;
    const int padding = text[n - 1] == '=' ? (text[n - 2] == '=' ? 2 : 1) : 0;
    return n / 4 * 3 - padding;
}

bool decodeInto(QByteArrayView text, char* out)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return false;
    if (n == 0)
        return true;

    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const int padding = in[n - 1] == '=' ? (in[n - 2] == '=' ? 2 : 1) : 0;
    auto* o = reinterpret_cast<unsigned char*>(out);

    const qsizetype fullQuads = n / 4 - 1;  // the last quad may carry padding
    std::uint32_t bad = 0;
    qsizetype q = 0;
#if defined(__x86_64__)
    if (hasAvx2()) {
        bool refused = false;
        q = decodeBlocksAvx2(in, fullQuads * 4, o, refused) / 4;
        if (refused)
            return false;
        o += q * 3;
    }
#endif
    for (; q < fullQuads; ++q) {
        const std::uint32_t v = sextets(in + q * 4);
        bad |= v;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        o += 3;
    }
    if (bad & kBad)
        return false;

    // The padding (at most two "=") is replaced by "A", which contributes zero bits; any other "="
    // is outside the alphabet and fails the test below.
    unsigned char last[4] = {in[n - 4], in[n - 3], in[n - 2], in[n - 1]};
    for (int k = 0; k < padding; ++k)
        last[3 - k] = 'A';
    const std::uint32_t v = sextets(last);
    if (v & kBad)
        return false;
    o[0] = static_cast<unsigned char>(v >> 16);
    if (padding < 2)
        o[1] = static_cast<unsigned char>(v >> 8);
    if (padding < 1)
        o[2] = static_cast<unsigned char>(v);
    return true;
}

std::optional<QByteArray> decode(QByteArrayView text)
{
    const qsizetype length = decodedLength(text);
    if (length < 0)
        return std::nullopt;
    QByteArray out(length, Qt::Uninitialized);
    if (!decodeInto(text, out.data()))
        return std::nullopt;
    return out;
}

} // namespace YKStrictBase64
