#include "link/client/YKStrictBase64.h"

#include <array>
#include <cstdint>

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
    for (qsizetype q = 0; q < fullQuads; ++q) {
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
