// The texture cache: keys, content hashes, decoding of every pixel format and
// layout, render-to-texture overlays, colour tints, copies and eviction.
#include "rend/texture_cache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace orvex2::rend {

namespace {

// Turns a texture's control words, video memory and palette registers into RGBA texels, and keeps
// the result under a key made from those words. A lookup tries renderer-made textures, then the
// last key, then this frame's keys; after that it hashes the source bytes, with rendered pictures
// laid over them, and decodes only if the version differs. A fresh decode is copied, if copies are
// wanted, before it is tinted, and eviction comes last. Starting a frame forgets the quick
// answers, so changed memory is noticed at a key's next lookup.
constexpr uint64_t kVramMask = TexCache::kVramSize - 1;

// Every decode in the process takes the next number; renderer-made textures
// count from 0x4000000000000000 elsewhere, so the two never meet.
std::atomic<uint64_t> next_serial{0};

// Where a level of size s starts inside a mipmapped texture: in texels for the
// plain formats, in index bytes after the codebook for VQ. Smallest level first.
constexpr uint32_t kMipTexels[11] = {3, 4, 8, 24, 88, 344, 1368, 5464, 21848, 87384, 349528};
// Both tables are indexed by log2 of the level size. With one byte per 2 x 2 block, the levels 1,
// 2 and 4 take 1, 1 and 4 bytes, so size 8 starts at 6.
constexpr uint32_t kMipVqBytes[11] = {0, 1, 2, 6, 22, 86, 342, 1366, 5462, 21846, 87382};

// Rounds up when v is not a power of two: 8 gives 3 and 5 also gives 3.
uint32_t log2_of(uint32_t v)
{
    uint32_t n = 0;
    while ((1u << n) < v)
        n++;
    return n;
}

// Repeating the top bits in the low ones makes the range reach both ends: 0 stays 0 and 31 becomes
// 248 + 7 = 255.
uint32_t widen5(uint32_t v)
{
    return (v << 3) | (v >> 2);
}

// Red sits in the lowest byte and alpha in the highest; the tinting code unpacks texels in this
// same order.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Formats 0-4; 3 (YUV) never goes through the table but keeps its slot.
const uint32_t* conversion_table()
{
    // Built once, on the first call, and read-only afterwards; C++ makes other threads wait while
    // a function's static is being initialised.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(5 * 65536);
        for (int f = 0; f < 5; f++)
            for (uint32_t v = 0; v < 65536; v++)
                t[f * 65536 + v] = convert_texel(f, v);
        return t;
    }();
    return table.data();
}

// The table of a 16-bit format; format 7 decodes as 1555 and so do the
// formats without a 16-bit conversion of their own (YUV, palettes) in VQ codebooks.
const uint32_t* table_for(int format)
{
    int f = (format == 1 || format == 2 || format == 4) ? format : 0;
    return conversion_table() + f * 65536;
}

// Format 3 uses the whole word, with alpha on top and then red, green and blue; the others use the
// low 16 bits.
uint32_t palette_entry(uint32_t word, int palette_format)
{
    switch (palette_format) {
    case 1: return convert_texel(1, word & 0xFFFF);
    case 2: return convert_texel(2, word & 0xFFFF);
    case 3: return rgba((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF, word >> 24);
    default: return convert_texel(0, word & 0xFFFF);
    }
}

// Assembled byte by byte, so the hash does not depend on the host's byte order or on p being
// aligned.
uint64_t load64le(const unsigned char* p)
{
    uint64_t w = 0;
    for (int i = 7; i >= 0; i--)
        w = (w << 8) | p[i];
    return w;
}

// Takes the running hash in t and returns it, so a range that wraps can be hashed in two calls.
// Eight bytes go in at a time, then the remaining ones singly.
uint64_t hash_piece(uint64_t t, const unsigned char* p, uint64_t n)
{
    uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        t ^= load64le(p + i);
        t *= 0x9E3779B97F4A7C15ull;
        t ^= t >> 31;
    }
    for (; i < n; i++) {
        t ^= p[i];
        t *= 0x100000001B3ull;
    }
    return t;
}

uint32_t read16(const unsigned char* src, uint64_t address)
{
    // Clearing the low bit keeps a + 1 inside memory even at the very end, and the mask wraps
    // larger addresses to the start.
    uint64_t a = address & kVramMask & ~uint64_t(1);
    return uint32_t(src[a]) | (uint32_t(src[a + 1]) << 8);
}

uint8_t read8(const unsigned char* src, uint64_t address)
{
    return src[address & kVramMask];
}

uint32_t clamp255(int v)
{
    return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// YUV 4:2:2: a pair of texels shares U (low byte of the first word) and V
// (low byte of the second); Y is each word's high byte.
uint32_t yuv_texel(uint32_t w0, uint32_t w1, bool odd)
{
    // Chroma is centred on 128. With Y 100, U 128 and V 228, red is 100 + 137 = 237, green is 100
    // - 68 = 32 and blue stays 100.
    int y = int((odd ? w1 : w0) >> 8);
    float u = float(int(w0 & 0xFF) - 128);
    float v = float(int(w1 & 0xFF) - 128);
    int r = y + int(std::trunc(1.375f * v));
    int g = y - int(std::trunc(0.34375f * u + 0.6875f * v));
    int b = y + int(std::trunc(1.71875f * u));
    return rgba(clamp255(r), clamp255(g), clamp255(b), 255);
}

// The weights add up to 1, so a grey has its own value as luma and no chroma is left after
// subtracting it.
double luma(double r, double g, double b)
{
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

// Rounds to the nearest step, so 0.5 becomes 128 rather than 127.
uint32_t to_byte(double c)
{
    c = std::clamp(c, 0.0, 1.0);
    return uint32_t(std::floor(c * 255.0 + 0.5));
}

} // namespace

// Each field is stretched to 0-255: the 6-bit green repeats its top two bits, and a nibble times
// 17 takes 15 to 255. In the default layout the top bit alone decides between alpha 0 and 255.
uint32_t convert_texel(int format, uint32_t v)
{
    v &= 0xFFFF;
    switch (format) {
    case 1:
        return rgba(widen5(v >> 11), ((v >> 5) & 0x3F) << 2 | ((v >> 5) & 0x3F) >> 4, widen5(v & 0x1F), 255);
    case 2:
        return rgba(((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17, (v >> 12) * 17);
    case 4:
        return rgba(v & 0xFF, v & 0xFF, v & 0xFF, 255);
    default:
        return rgba(widen5((v >> 10) & 0x1F), widen5((v >> 5) & 0x1F), widen5(v & 0x1F), (v & 0x8000) ? 255 : 0);
    }
}

struct TexCache::Layout {
    uint32_t tcw;
    uint64_t address;   // byte offset, already modulo 16 MB
    int format;
    bool vq;
    bool mip;
    bool twiddled;
    bool palette;
    bool stride;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;     // texels per row of a linear texture
    uint32_t bpp;
    // Bytes from address that the hash covers, including any codebook and the smaller mip levels.
    uint64_t span;
};

// The first full lookup of a key in a frame settles its texels: later lookups return the same
// pointer without hashing again until begin_frame.
Texture* TexCache::lookup(uint32_t tcw, uint32_t tsp, const unsigned char* vram, const unsigned* regs)
{
    // If no made texture has exactly this control word, the lookup carries on as for any other
    // texture.
    if (tcw & (1u << 24)) {
        auto it = made.find(tcw);
        if (it != made.end())
            return &it->second;
    }

    Layout l;
    l.tcw = tcw;
    // The address field counts units of 8 bytes, so 0x1000 means byte 0x8000.
    l.address = (uint64_t(tcw & 0x1FFFFF) * 8) & kVramMask;
    l.format = int((tcw >> 27) & 7);
    l.vq = tcw & (1u << 30);
    l.palette = l.format == 5 || l.format == 6;
    // In palette formats these bits belong to the palette bank number that decode reads, so they
    // must not be taken as layout flags.
    bool scan = !l.palette && (tcw & (1u << 26));
    bool stride_select = !l.palette && (tcw & (1u << 25));
    l.twiddled = l.palette || l.vq || !scan;
    l.mip = (tcw & (1u << 31)) && l.twiddled && !scan;
    // Sizes run from 8 to 1024, so log2 is at most 10, the last index of the mip tables. A
    // mipmapped texture is square and its height field is ignored.
    l.width = 8u << ((tsp >> 3) & 7);
    l.height = l.mip ? l.width : 8u << (tsp & 7);
    l.bpp = l.format == 5 ? 4 : l.format == 6 ? 8 : 16;
    uint32_t stride_field = regs[0xE4 / 4] & 0x1F;
    l.stride = !l.twiddled && stride_select;
    // A stride field of 20 means 640 texels per row; 0 falls back to the width.
    l.pitch = (l.stride && stride_field != 0) ? stride_field * 32 : l.width;

    // The size bits fill bits 0-5, the palette format bits 8-9 and the stride bits 12-16, so they
    // cannot overlap. The two register values belong in the key because they change the decode
    // without changing the control words.
    uint64_t key = (uint64_t(tcw) << 32) | (tsp & 0x3F);
    if (l.stride)
        key |= uint64_t(stride_field) << 12;
    if (l.palette)
        key |= uint64_t(regs[0x108 / 4] & 3) << 8;

    // begin_frame nulls last, so a key left over from the previous frame cannot match here.
    if (last && key == last_key)
        return last;
    if (auto it = this_frame.find(key); it != this_frame.end()) {
        last_key = key;
        last = it->second;
        return last;
    }

    // A VQ codebook is 256 codes of four 16-bit texels, 2048 bytes, followed by one index byte per
    // four texels. A plain 64 x 64 VQ texture thus spans 2048 + 1024 = 3072 bytes; with mipmaps,
    // 342 bytes of smaller levels come in between.
    uint32_t w = l.width, h = l.height;
    if (!l.twiddled)
        l.span = uint64_t(h) * l.pitch * 2;
    else if (l.mip && l.vq)
        l.span = 2048 + kMipVqBytes[log2_of(w)] + uint64_t(w) * w / 4;
    else if (l.mip)
        l.span = (uint64_t(kMipTexels[log2_of(w)]) + uint64_t(w) * w) * l.bpp / 8;
    else if (l.vq)
        l.span = 2048 + uint64_t(w) * h / 4;
    else
        l.span = uint64_t(w) * h * l.bpp / 8;

    // A picture the game rendered into this memory on the GPU stands in for
    // the bytes the chip would have written there.
    const unsigned char* src = vram;
    uint64_t span_end = l.address + l.span;
    if (!l.twiddled && !l.vq && span_end <= kVramSize) {
        bool hit = false;
        for (const auto& o : overlays)
            if (o.bytes && o.address < span_end && uint64_t(o.address) + o.bytes->size() > l.address)
                hit = true;
        if (hit) {
            // scratch is as large as video memory so that the same addresses work in both, but
            // just the texture's own span is filled in.
            if (scratch.size() != kVramSize)
                scratch.resize(kVramSize);
            std::memcpy(scratch.data() + l.address, vram + l.address, l.span);
            // Overlays are pasted in list order, each clipped to the span, so a later one wins
            // where two overlap.
            for (const auto& o : overlays) {
                if (!o.bytes)
                    continue;
                uint64_t from = std::max<uint64_t>(o.address, l.address);
                uint64_t to = std::min<uint64_t>(uint64_t(o.address) + o.bytes->size(), span_end);
                if (from < to)
                    std::memcpy(scratch.data() + from, o.bytes->data() + (from - o.address), to - from);
            }
            src = scratch.data();
        }
    }

    uint64_t t = 0xCBF29CE484222325ull;
    // A texture running past the end of memory continues at address 0, as the masked reads in
    // decode do.
    uint64_t first = std::min(l.span, kVramSize - l.address);
    t = hash_piece(t, src + l.address, first);
    if (first < l.span)
        t = hash_piece(t, src, l.span - first);
    if (l.palette) {
        // All 1024 entries are hashed, not just the texture's own bank, so a change elsewhere in
        // the palette also causes a new decode.
        for (int i = 0; i < 1024; i++) {
            t ^= regs[0x1000 / 4 + i];
            t *= 0x9E3779B97F4A7C15ull;
        }
    }

    auto [it, inserted] = textures.try_emplace(key);
    Texture& tex = it->second;
    tex.last_frame = frame;
    this_frame[key] = &tex;
    last_key = key;
    last = &tex;
    // tint_salt is part of the version, so changing it forces a new decode and tints start from
    // plain texels instead of stacking on earlier ones.
    uint64_t version = (key * 0x9E3779B97F4A7C15ull ^ tint_salt * 0xC2B2AE3D27D4EB4Full ^ t) * 0x100000001B3ull;
    if (version == tex.version && !tex.texels.empty()) {
        if (keep_copies)
            keep_copy(key, tcw, tsp, tex);
        return &tex;
    }

    decode(tex, l, src, regs);
    tex.version = version;
    tex.content_hash = t;
    decodes++;
    // A new serial marks new texels; a version match above returns with the old one.
    tex.serial = ++next_serial;
    // Taken before apply_tints, so this copy holds the colours as decoded.
    if (keep_copies)
        keep_copy(key, tcw, tsp, tex);
    if (tints)
        apply_tints(tex);
    if (textures.size() > kEvictAbove)
        evict();
    return &tex;
}

void TexCache::begin_frame()
{
    frame++;
    this_frame.clear();
    last = nullptr;
}

void TexCache::keep_copy(uint64_t key, uint32_t tcw, uint32_t tsp, const Texture& tex)
{
    std::lock_guard lock(copies_mutex);
    TexCopy& c = copies[key];
    // Unchanged contents keep their existing copy. Otherwise a new vector replaces the pointer,
    // and whoever still holds the old one sees no change.
    if (c.content_hash == tex.content_hash && c.texels)
        return;
    c.tcw = tcw;
    c.tsp = tsp;
    c.width = tex.width;
    c.height = tex.height;
    c.content_hash = tex.content_hash;
    // Level 0 sits at offset 0, so the first width x height texels are that level alone.
    c.texels = std::make_shared<std::vector<uint32_t>>(tex.texels.begin(),
                                                       tex.texels.begin() + size_t(tex.width) * tex.height);
}

void TexCache::evict()
{
    // Whatever was looked up this frame is never old, so the pointers handed
    // out for the current draw stay valid.
    for (auto it = textures.begin(); it != textures.end();) {
        // The unsigned difference stays right when the counter wraps: frame 2 less 0xFFFFFFFF is
        // an age of 3.
        if (uint32_t(frame - it->second.last_frame) > kEvictAge)
            it = textures.erase(it);
        else
            ++it;
    }
}

// The two tables use separate bits, so OR joins them into a texel index. In 8 x 8, x = 3 gives 10
// and y = 1 gives 1, together 11. In 16 x 8, x = 8 gives 64, the start of the second 8 x 8 square.
void TexCache::build_twiddle(uint32_t w, uint32_t h)
{
    // Bit i of y goes to bit 2i and bit i of x to 2i + 1 while both have bits;
    // the larger side's remaining bits follow in order.
    uint32_t lw = log2_of(w), lh = log2_of(h), m = std::min(lw, lh);
    twiddle_x.resize(w);
    twiddle_y.resize(h);
    for (uint32_t x = 0; x < w; x++) {
        uint32_t p = 0;
        for (uint32_t i = 0; i < lw; i++)
            if (x & (1u << i))
                p |= 1u << (i < m ? 2 * i + 1 : m + i);
        twiddle_x[x] = p;
    }
    for (uint32_t y = 0; y < h; y++) {
        uint32_t p = 0;
        for (uint32_t i = 0; i < lh; i++)
            if (y & (1u << i))
                p |= 1u << (i < m ? 2 * i : m + i);
        twiddle_y[y] = p;
    }
}

void TexCache::decode(Texture& t, const Layout& l, const unsigned char* src, const unsigned* regs)
{
    t.width = l.width;
    t.height = l.height;
    t.levels = l.mip ? log2_of(l.width) + 1 : 1;
    uint32_t total = 0;
    // Decoded levels are stored largest first, the reverse of the source. Size 8 has four levels
    // at offsets 0, 64, 80 and 84, 85 texels in all; unused levels get zero sizes.
    for (uint32_t k = 0; k < 11; k++) {
        bool used = k < t.levels;
        t.level_width[k] = used ? std::max(1u, l.width >> k) : 0;
        t.level_height[k] = used ? std::max(1u, l.height >> k) : 0;
        t.level_offset[k] = used ? total : 0;
        total += t.level_width[k] * t.level_height[k];
    }
    t.texels.resize(total);

    const uint32_t* table = table_for(l.format);
    uint32_t bank[256];
    if (l.palette) {
        int pf = int(regs[0x108 / 4] & 3);
        // Four-bit textures pick one of 64 banks of 16 entries and eight-bit ones one of 4 banks
        // of 256, so four-bit bank 5 starts at entry 80.
        uint32_t first = l.format == 5 ? ((l.tcw >> 21) & 0x3F) * 16 : ((l.tcw >> 25) & 3) * 256;
        int n = l.format == 5 ? 16 : 256;
        for (int i = 0; i < n; i++)
            bank[i] = palette_entry(regs[0x1000 / 4 + ((first + i) & 0x3FF)], pf);
    }
    std::vector<uint32_t> codebook;
    if (l.vq) {
        codebook.resize(1024);
        for (int i = 0; i < 1024; i++)
            codebook[i] = table[read16(src, l.address + 2 * i)];
    }

    for (uint32_t k = 0; k < t.levels; k++) {
        uint32_t w = t.level_width[k], h = t.level_height[k];
        uint32_t* out = t.texels.data() + t.level_offset[k];
        uint32_t size_log = log2_of(w);
        if (!l.twiddled) {
            for (uint32_t y = 0; y < h; y++) {
                // Source rows are a pitch apart but output rows are packed to the width.
                uint64_t row = l.address + uint64_t(y) * l.pitch * 2;
                for (uint32_t x = 0; x < w; x++) {
                    if (l.format == 3) {
                        // Both texels of a pair read the same two words: x = 5 uses words 4 and 5.
                        uint64_t pair = row + uint64_t(x & ~1u) * 2;
                        out[y * w + x] = yuv_texel(read16(src, pair), read16(src, pair + 2), x & 1);
                    } else {
                        out[y * w + x] = table[read16(src, row + uint64_t(x) * 2)];
                    }
                }
            }
            continue;
        }
        // The tables depend on the level's size, so they are rebuilt for each level.
        build_twiddle(w, h);
        uint64_t start;
        if (l.vq)
            start = l.address + 2048 + (l.mip ? kMipVqBytes[size_log] : 0);
        else
            start = l.address + (l.mip ? uint64_t(kMipTexels[size_log]) * l.bpp / 8 : 0);
        for (uint32_t y = 0; y < h; y++) {
            uint32_t ty = twiddle_y[y];
            for (uint32_t x = 0; x < w; x++) {
                // For VQ the upper bits of p choose the code and the lower two a texel within it:
                // 11 means code 2, texel 3.
                uint32_t p = twiddle_x[x] | ty;
                uint32_t texel;
                if (l.vq) {
                    // A 1 x 1 level is the last texel of its code.
                    uint32_t code = read8(src, start + (p >> 2));
                    texel = codebook[code * 4 + (w * h == 1 ? 3 : (p & 3))];
                } else if (l.format == 5) {
                    uint32_t byte = read8(src, start + p / 2);
                    // An even index takes the low nibble, an odd one the high nibble.
                    texel = bank[(byte >> (4 * (p & 1))) & 15];
                } else if (l.format == 6) {
                    texel = bank[read8(src, start + p)];
                } else if (l.format == 3) {
                    uint32_t p0 = twiddle_x[x & ~1u] | ty;
                    // A level one texel wide has no right-hand neighbour, so the texel is paired
                    // with itself.
                    uint32_t p1 = twiddle_x[std::min(x | 1u, w - 1)] | ty;
                    texel = yuv_texel(read16(src, start + uint64_t(p0) * 2), read16(src, start + uint64_t(p1) * 2), x & 1);
                } else {
                    texel = table[read16(src, start + uint64_t(p) * 2)];
                }
                out[y * w + x] = texel;
            }
        }
    }
}

// Applies each tint whose mask matches this texture's source hash and size, in list order, so a
// later match works on texels already tinted. tints must be set; lookup checks that.
void TexCache::apply_tints(Texture& t)
{
    uint32_t w = t.width, h = t.height;
    for (const TexRecolour& tint : *tints) {
        const TexMask* m = tint.mask.get();
        if (!m || m->content_hash != t.content_hash || m->width != w || m->height != h ||
            m->bytes.size() != size_t(w) * h || m->bytes.empty())
            continue;

        // The average covers the masked texels of level 0 and then serves all levels, so they
        // shift alike.
        double sr = 0, sg = 0, sb = 0;
        uint64_t n = 0;
        for (size_t i = 0; i < m->bytes.size(); i++) {
            if (!m->bytes[i])
                continue;
            uint32_t c = t.texels[i];
            sr += double(c & 0xFF);
            sg += double((c >> 8) & 0xFF);
            sb += double((c >> 16) & 0xFF);
            n++;
        }
        if (n == 0)
            continue;
        double ar = std::trunc(sr / double(n)) / 255.0;
        double ag = std::trunc(sg / double(n)) / 255.0;
        double ab = std::trunc(sb / double(n)) / 255.0;
        double avg_l = luma(ar, ag, ab);
        // Chroma is held as red and blue less luma; green follows from those two and the luma.
        double cr = ar - avg_l, cb = ab - avg_l, mag = std::hypot(cr, cb);
        double tr_ = double((tint.colour >> 16) & 0xFF) / 255.0;
        double tg_ = double((tint.colour >> 8) & 0xFF) / 255.0;
        double tb_ = double(tint.colour & 0xFF) / 255.0;
        double lt = luma(tr_, tg_, tb_);
        double tr = tr_ - lt, tb = tb_ - lt, mt = std::hypot(tr, tb);
        // Nearly grey texels have no hue to turn: they take the target's chroma.
        double cs = 1, sn = 0, scale = 0;
        if (mag >= 0.04) {
            double angle = std::atan2(tr, tb) - std::atan2(cr, cb);
            cs = std::cos(angle);
            sn = std::sin(angle);
            // Capped at 1, so the spread of chroma around the average can shrink but not grow.
            scale = std::min(1.0, mt / mag);
        }

        for (uint32_t k = 0; k < t.levels; k++) {
            uint32_t lw = t.level_width[k], lh = t.level_height[k];
            // Smaller levels sample the mask near the middle of the block they cover: at level 2,
            // texel 1 covers 4-7 and reads 2 + 4 = 6.
            uint32_t half = (1u << k) / 2;
            uint32_t* texels = t.texels.data() + t.level_offset[k];
            for (uint32_t j = 0; j < lh; j++) {
                uint32_t my = std::min(h - 1, half + (j << k));
                for (uint32_t i = 0; i < lw; i++) {
                    uint32_t mx = std::min(w - 1, half + (i << k));
                    if (!m->bytes[size_t(my) * w + mx])
                        continue;
                    uint32_t c = texels[j * lw + i];
                    double r = double(c & 0xFF) / 255.0, g = double((c >> 8) & 0xFF) / 255.0,
                           b = double((c >> 16) & 0xFF) / 255.0;
                    double L = luma(r, g, b);
                    // Luma moves by the gap between target and average, which keeps the shading; a
                    // texel of average colour lands on the target itself.
                    double l = L + lt - avg_l;
                    // The texel's difference from the average chroma is turned and scaled, then
                    // placed around the target's chroma.
                    double b2 = ((b - L - cb) * cs - (r - L - cr) * sn) * scale + tb + l;
                    double r2 = ((r - L - cr) * cs + (b - L - cb) * sn) * scale + tr + l;
                    // Solves the luma formula for green so that the result has luma l before
                    // clamping.
                    double g2 = (l - 0.299 * r2 - 0.114 * b2) / 0.587;
                    texels[j * lw + i] = rgba(to_byte(r2), to_byte(g2), to_byte(b2), c >> 24);
                }
            }
        }
    }
}

} // namespace orvex2::rend
