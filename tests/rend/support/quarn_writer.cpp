// Geometry-unit record streams for renderer tests.
#include "tests/rend/support/quarn_writer.h"

#include <cstring>

namespace rendtest {

namespace {

// Assembles a byte stream of records, each a kind byte, a four-byte length with the low byte
// first, and a payload. Most builders lay out a vector of 32-bit words and hand it through command
// and record_words to record, which appends to bytes, so records stand in call order. model goes
// straight to record, because its payload may be cut at a byte that is not a word boundary. Kinds
// with 0x80 added mark records as outside.
constexpr uint32_t kCommandBit = 0x08000000u;

uint32_t type_word(uint32_t type)
{
    return kCommandBit | (type << 8);
}

} // namespace

Mat4 identity4()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Mat4 translation(float x, float y, float z)
{
    Mat4 m = identity4();
    // Column-major, so elements 12 to 14 are the top of the fourth column.
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

uint32_t QVert::control() const
{
    // The cast to uint8_t comes first so that a negative component does not sign-extend over its
    // neighbours: nx = -1 adds 0xFF, not 0xFFFFFFFF.
    uint32_t w = uint32_t(uint8_t(nx)) | (uint32_t(uint8_t(ny)) << 8) | (uint32_t(uint8_t(nz)) << 16);
    if (strip_end)
        w |= 0x80000000u;
    if (fan)
        w |= 0x40000000u;
    return w;
}

uint16_t upper_half(float f)
{
    // Drops the low 16 mantissa bits: 1.0f, 0x3F800000, becomes 0x3F80.
    return uint16_t(bits_of(f) >> 16);
}

void QuarnWriter::record(uint8_t kind, const std::vector<uint8_t>& payload)
{
    uint32_t n = uint32_t(payload.size());
    // 300 bytes (0x12C) are written as 2C 01 00 00.
    bytes.insert(bytes.end(), {kind, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
}

void QuarnWriter::record_words(uint8_t kind, const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> payload(words.size() * 4);
    std::memcpy(payload.data(), words.data(), payload.size());
    record(kind, payload);
}

void QuarnWriter::pass_through(const std::vector<Param>& params, bool outside)
{
    std::vector<uint32_t> words;
    for (const Param& p : params)
        words.insert(words.end(), p.begin(), p.end());
    record_words(outside ? 0x80 : 0, words);
}

void QuarnWriter::command(const std::vector<uint32_t>& words, bool outside)
{
    record_words(outside ? 0x81 : 1, words);
}

void QuarnWriter::projection(float fx, float cx, float fy, float cy)
{
    command({type_word(3), 0, bits_of(fx), bits_of(cx), bits_of(fy), bits_of(cy), 0, 0});
}

// The normal matrix arrives column-major and is written row by row, n[1] going to w[13], while the
// model matrix stays column by column.
void QuarnWriter::matrix(const Mat4& m, const float* normal, float near, float far, float env_u, float env_v,
                         bool outside, uint32_t length)
{
    static const float kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float* n = normal ? normal : kIdentity3;
    std::vector<uint32_t> w(40, 0);
    w[0] = type_word(4);
    w[1] = 15;
    w[2] = 127;
    w[9] = bits_of(env_u);
    w[19] = bits_of(env_v);
    // Row by row.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            w[10 + 3 * r + c] = bits_of(n[3 * c + r]);
    w[25] = bits_of(near);
    w[38] = bits_of(far);
    // The unit's x and z columns are negated.
    for (int c = 0; c < 4; c++) {
        // Each column of m becomes three words, its fourth element dropped. A translation by (1,
        // 2, 3) gives w[35] = -1, w[36] = 2, w[37] = -3.
        w[26 + 3 * c] = bits_of(-m[4 * c]);
        w[27 + 3 * c] = bits_of(m[4 * c + 1]);
        w[28 + 3 * c] = bits_of(-m[4 * c + 2]);
    }
    // The default 160 bytes keep all 40 words; a smaller length cuts the command short and a
    // larger one pads it with zeros.
    w.resize(length / 4);
    command(w, outside);
}

void QuarnWriter::light(const SlotLight& l, bool outside)
{
    // Splits a signed 12-bit value into its upper eight and lower four bits. The shift keeps the
    // sign: -2047 (0x801) gives byte 0x80 and nibble 1.
    auto split = [](int v, uint32_t& byte, uint32_t& nibble) {
        byte = uint32_t(uint8_t(int8_t(v >> 4)));
        nibble = uint32_t(v) & 0xF;
    };
    uint32_t bx, nxn, by, nyn, bz, nzn;
    split(l.dx, bx, nxn);
    split(l.dy, by, nyn);
    split(l.dz, bz, nzn);
    std::vector<uint32_t> w(8, 0);
    // The low nibbles go here and the high bytes into word 2. The x nibble sits at bit 16, apart
    // from y at bit 4 and z at bit 0.
    w[0] = type_word(4) | nzn | (nyn << 4) | (nxn << 16) | (l.direction_only ? 1u << 20 : 0);
    w[1] = uint32_t(l.slot & 0xF) | (uint32_t(l.dmode & 7) << 5) | (uint32_t(l.b) << 8) | (uint32_t(l.g) << 16) |
           (uint32_t(l.r) << 24);
    w[2] = bz | (by << 8) | (bx << 16) | (uint32_t(l.routing & 0xF) << 24) | (uint32_t(l.smode & 3) << 28) |
           (l.linear ? 0x80000000u : 0);
    w[3] = bits_of(l.pos[0]);
    w[4] = bits_of(l.pos[1]);
    w[5] = bits_of(l.pos[2]);
    w[6] = uint32_t(l.a0) | (uint32_t(l.a1) << 16);
    w[7] = uint32_t(l.s0) | (uint32_t(l.s1) << 16);
    command(w, outside);
}

void QuarnWriter::global(const GlobalLight& g, bool outside)
{
    std::vector<uint32_t> w(8, 0);
    w[0] = type_word(4);
    // Bit 4 tells this record from a slot light, whose word 1 fills bits 0-3 and 5-7 and leaves
    // bit 4 clear.
    w[1] = 0x10 | (g.base_mat ? 1u << 5 : 0) | (g.offs_mat ? 1u << 6 : 0) | (g.base_mat1 ? 1u << 7 : 0) |
           (g.offs_mat1 ? 1u << 8 : 0) | (g.overflow ? 1u << 9 : 0);
    w[2] = uint32_t(g.diffuse0) | (uint32_t(g.specular0) << 16);
    w[3] = g.base0;
    w[4] = g.offs0;
    w[5] = uint32_t(g.diffuse1) | (uint32_t(g.specular1) << 16);
    w[6] = g.base1;
    w[7] = g.offs1;
    command(w, outside);
}

void QuarnWriter::material(uint32_t powers, uint32_t flags, uint32_t col0, uint32_t col1, bool outside,
                           uint32_t length)
{
    std::vector<uint32_t> w(16, 0);
    w[0] = type_word(5);
    w[1] = powers;
    w[2] = flags;
    w[3] = col0;
    w[4] = col1;
    w.resize(length / 4);
    command(w, outside);
}

void QuarnWriter::reset(uint32_t w1, uint32_t w3)
{
    command({type_word(14), w1, 0, w3, 0, 0, 0, 0});
}

void QuarnWriter::link(uint32_t w0, uint32_t w1, uint32_t w2)
{
    // Kind 2 bypasses command, and w0 adds its bits to the type word.
    record_words(2, {w0 | type_word(8), w1, w2, 0, 0, 0, 0, 0});
}

void QuarnWriter::link_end()
{
    record(3, {});
}

uint32_t QuarnWriter::stride(uint32_t format)
{
    // Sizes in bytes. The control word and position take 16; u and v add 8, so format 10 has 24.
    // Formats not named get 40.
    switch (format) {
    case 2: return 16;
    case 10:
    case 66: return 24;
    case 74: return 32;
    default: return 40;
    }
}

std::vector<uint32_t> QuarnWriter::model_words(const ModelHead& head, uint32_t format, const std::vector<QVert>& verts)
{
    std::vector<uint32_t> w = {head.w0, head.isp, head.tsp, head.tcw, head.tsp1, head.tcw1, format,
                               uint32_t(verts.size())};
    uint32_t s = stride(format) / 4;
    for (const QVert& v : verts) {
        // Starts as zeros, so words a format does not set stay 0: format 74 sets seven of its
        // eight.
        std::vector<uint32_t> r(s, 0);
        r[0] = v.control();
        r[1] = bits_of(v.x);
        r[2] = bits_of(v.y);
        r[3] = bits_of(v.z);
        // Format 2 must skip both branches, as its record ends at r[3].
        if (format == 66) {
            r[4] = v.colour;
        } else if (format != 2) {
            r[4] = bits_of(v.u);
            r[5] = bits_of(v.v);
            if (format == 74)
                r[6] = v.colour;
        }
        w.insert(w.end(), r.begin(), r.end());
    }
    return w;
}

void QuarnWriter::model(const ModelHead& head, uint32_t format, const std::vector<QVert>& verts, int extra_bytes,
                        uint32_t count_override)
{
    std::vector<uint32_t> w = model_words(head, format, verts);
    // Changes only the count the head claims; the records stay as they are, so the two can
    // disagree.
    if (count_override)
        w[7] = count_override;
    std::vector<uint8_t> payload(w.size() * 4);
    std::memcpy(payload.data(), w.data(), payload.size());
    // The cut must not exceed the payload, or the unsigned subtraction wraps. record runs
    // afterwards, so the length it writes is the changed one.
    if (extra_bytes < 0)
        payload.resize(payload.size() - size_t(-extra_bytes));
    else
        payload.resize(payload.size() + size_t(extra_bytes), 0);
    record(1, payload);
}

} // namespace rendtest
