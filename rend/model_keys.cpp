// Keys of the geometry unit's models and their pairing with the previous
// frame's models, for smooth motion. The game sends no identifiers: a model
// is known by its command words and how often they came before in the frame,
// and a pairing is refused where blending would smear the model.
#include "rend/builder_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvex2::rend {

using detail::float_at;
using detail::mix;
using detail::word_at;

// Pairs each model of the current frame with one of the previous frame, so that its vertices can
// be blended between the two. model_keys hashes a model's command words, then register_and_match
// records it in the current FrameKeys and looks for its partner in the previous one. Candidates
// found by key are judged by how far their eye-space vertices moved, and the caller gets the
// previous block or null. Models must pass through model_keys in drawing order, because repeats
// are told apart by counting.
void FrameKeys::clear()
{
    models.clear();
    points.clear();
    index.clear();
    by_base.clear();
}

// All four parts change hands together: index and by_base hold record numbers into models, and
// each record holds its place in points.
void FrameKeys::swap(FrameKeys& other) noexcept
{
    models.swap(other.models);
    points.swap(other.points);
    index.swap(other.index);
    by_base.swap(other.by_base);
}

// requests and unlit match entry by entry, so they are emptied together.
void Tween::clear()
{
    vertex_moves.clear();
    mod_tri_moves.clear();
    projections.clear();
    requests.clear();
    unlit.clear();
    light_sets.clear();
    steady = 0;
    moved = 0;
}

namespace {

// ZK4_MATCHDBG: "*" logs every matched model, a hexadecimal address those
// whose texture lies in the 256 KiB from it.
struct MatchLog {
    bool on = false;
    bool all = false;
    uint32_t base = 0;

    MatchLog()
    {
        const char* text = std::getenv("ZK4_MATCHDBG");
        if (!text)
            return;
        on = true;
        all = text[0] == '*';
        const char* p = text;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
            p += 2;
        uint32_t v = 0;
        for (; *p; p++) {
            int d;
            if (*p >= '0' && *p <= '9')
                d = *p - '0';
            else if (*p >= 'a' && *p <= 'f')
                d = *p - 'a' + 10;
            else if (*p >= 'A' && *p <= 'F')
                d = *p - 'A' + 10;
            else
                break;
            v = (v << 4) | uint32_t(d);
        }
        base = v & 0xFFFFFF;
    }

    // The subtraction is unsigned, so an address below base wraps to a huge value and fails the
    // same test.
    bool wants(uint32_t address) const { return on && (all || address - base <= 0x3FFFF); }
};

const MatchLog& match_log()
{
    // The environment is read once, at the first call; later changes to it have no effect.
    static const MatchLog log;
    return log;
}

// moved2 and deviation are squared distances, size and depth plain ones, so the limits square the
// latter.
struct Comparison {
    float moved2 = 0;
    float size = 0;
    float depth = 0;
    float deviation = 0;
};

// The current model's eye-space positions c against a previous block p (six
// floats per vertex).
Comparison compare(const float* cur, const float* prev, uint32_t count)
{
    // Needs a count of at least 1, as it reads the first previous vertex and divides by count.
    Comparison r;
    float lo[3], hi[3], mean[3] = {0, 0, 0}, depth = 0;
    for (int a = 0; a < 3; a++)
        lo[a] = hi[a] = prev[a];
    for (uint32_t i = 0; i < count; i++) {
        const float* c = cur + 3 * size_t(i);
        const float* p = prev + 6 * size_t(i);
        float d2 = 0;
        for (int a = 0; a < 3; a++) {
            float d = c[a] - p[a];
            d2 += d * d;
            mean[a] += d;
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
        r.moved2 = std::max(r.moved2, d2);
        depth += std::fabs(c[2]);
    }
    float n = float(count);
    for (int a = 0; a < 3; a++)
        mean[a] /= n;
    r.depth = depth / n;
    // The longest side of the previous block's bounding box.
    r.size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    for (uint32_t i = 0; i < count; i++) {
        const float* c = cur + 3 * size_t(i);
        const float* p = prev + 6 * size_t(i);
        float d2 = 0;
        for (int a = 0; a < 3; a++) {
            // Takes out the shift common to all vertices, leaving turning and deforming. Moves of
            // 3 and 1 along x give moved2 9, a mean of 2 and a deviation of 1.
            float d = (c[a] - p[a]) - mean[a];
            d2 += d * d;
        }
        r.deviation = std::max(r.deviation, d2);
    }
    return r;
}

bool close(const Comparison& c)
{
    // A tenth of the depth serves as a minimum size, so small distant models get more leeway: size
    // 1 at depth 50 counts as 5 and may move 3.75, three quarters of it.
    float s = std::max(c.size, c.depth * 0.1f);
    return c.moved2 <= 0.5625f * s * s + 1e-6f;
}

// The previous record's block, when the record exists, has the vertex count
// and lies inside the table.
const float* block_of(const FrameKeys& keys, uint32_t record, uint32_t count)
{
    if (record >= keys.models.size())
        return nullptr;
    const FrameKeys::Model& m = keys.models[record];
    // Widened to 64 bits so that a large first plus count cannot wrap past the check.
    if (m.count != count || (uint64_t(m.first) + count) * 6 > keys.points.size())
        return nullptr;
    return keys.points.data() + size_t(m.first) * 6;
}

} // namespace

namespace detail {

ModelKeys model_keys(SceneBuilder& b, const uint8_t* head, uint32_t count, uint32_t format)
{
    uint32_t w[4] = {word_at(head, 0), word_at(head, 1), word_at(head, 2), word_at(head, 3)};
    uint64_t base = (0xCBF29CE484222325ull ^ count) * kFnvPrime;
    uint64_t second = (0x9CE484222325CBF2ull ^ count) * kFnvPrime;
    base = mix(base, format);
    second = mix(second, format);
    for (int i = 0; i < 4; i++) {
        base = mix(base, w[i]);
        // The second key leaves the texture address out.
        second = mix(second, i == 3 ? (w[i] & 0xF8000000u) : w[i]);
    }
    ModelKeys k;
    k.base = base;
    // Mixes in how many models with the same words came before: the third one gets base ^ 2. The
    // count then goes up, so a model must pass through here once per frame.
    k.own = (base ^ uint64_t(b.occurrences[base]++)) * kFnvPrime;
    k.second = (second ^ uint64_t(b.occurrences[second]++)) * kFnvPrime;
    return k;
}

void register_and_match(SceneBuilder& b, const ModelKeys& keys, const uint8_t* head, const uint8_t* records,
                        uint32_t stride, uint32_t count, const float* matrix, int64_t& points,
                        const float*& prev_points)
{
    points = -1;
    prev_points = nullptr;
    // Registration comes before every early return below, so the next frame can find this model
    // even if it has no partner now.
    if (FrameKeys* ck = b.cur_keys) {
        uint32_t r = uint32_t(ck->models.size());
        ck->index.emplace(keys.own, r);
        ck->index.emplace(keys.second, r);
        ck->by_base.emplace(keys.base, r);
        // first counts vertices while points counts floats: after 20 vertices they are 20 and 120.
        // points is an offset because a later resize may move the storage.
        ck->models.push_back({keys.own, uint32_t(ck->points.size() / 6), count});
        points = int64_t(ck->points.size());
        ck->points.resize(ck->points.size() + size_t(count) * 6, 0.0f);
    }
    if (!b.prev_keys || !b.tween)
        return;
    const FrameKeys& pk = *b.prev_keys;

    thread_local std::vector<float> cur;
    cur.resize(size_t(count) * 3);
    uint64_t hash = uint64_t(count) ^ 0x6A09E667F3BCC908ull;
    for (uint32_t k = 0; k < count; k++) {
        const uint8_t* rec = records + size_t(k) * stride;
        float p[3] = {float_at(rec, 1), float_at(rec, 2), float_at(rec, 3)};
        float* c = cur.data() + 3 * size_t(k);
        // Without a matrix the positions are compared as they stand, so they must already be in
        // eye space.
        if (matrix)
            transform_point(matrix, p, c);
        else
            std::memcpy(c, p, sizeof p);
        for (int a = 0; a < 3; a++)
            hash = mix(hash, std::bit_cast<uint32_t>(c[a]));
    }

    const MatchLog& log = match_log();
    uint32_t texture = (word_at(head, 3) * 8) & 0xFFFFF8u;
    bool logged = log.wants(texture);

    // The same geometry earlier in this frame: take its outcome.
    if (auto it = b.seen.find(hash); it != b.seen.end()) {
        // Gives repeated layers of one model the same partner, or none, so they cannot drift
        // apart, and keeps them out of the moved and steady counts. The pointer leads into
        // prev_keys, whose points must stay unchanged while it is in use.
        prev_points = it->second;
        if (logged)
            std::fprintf(stderr, "match tex %06X count %u: in the place of a list before it\n", texture, count);
        return;
    }

    int64_t chosen = -1;
    const float* chosen_block = nullptr;
    Comparison cmp;
    bool far = false;
    auto found = pk.index.find(keys.own);
    if (found == pk.index.end())
        found = pk.index.find(keys.second);
    if (found != pk.index.end()) {
        if (const float* block = block_of(pk, found->second, count)) {
            chosen = found->second;
            chosen_block = block;
            cmp = compare(cur.data(), block, count);
            far = cmp.moved2 > 0.5625f * cmp.size * cmp.size + 1e-6f;
        }
    }
    // Repeats can change order between frames, so a missing or distant partner sends the search to
    // all records with the same base. The nearest close one wins; if there is none, the keyed
    // candidate stays and is judged below.
    if (chosen < 0 || !close(cmp)) {
        int64_t best = -1;
        const float* best_block = nullptr;
        Comparison best_cmp;
        auto [lo, hi] = pk.by_base.equal_range(keys.base);
        for (auto it = lo; it != hi; ++it) {
            if (int64_t(it->second) == chosen)
                continue;
            const float* block = block_of(pk, it->second, count);
            if (!block)
                continue;
            Comparison c = compare(cur.data(), block, count);
            if (close(c) && (best < 0 || c.moved2 < best_cmp.moved2)) {
                best = it->second;
                best_block = block;
                best_cmp = c;
            }
        }
        if (best >= 0) {
            chosen = best;
            chosen_block = best_block;
            cmp = best_cmp;
        }
    }

    if (chosen < 0) {
        if (logged)
            std::fprintf(stderr, "match tex %06X count %u: none\n", texture, count);
        b.seen.emplace(hash, nullptr);
        return;
    }

    float t = 0.5625f * cmp.size * cmp.size + 1e-6f;
    float s = std::max(cmp.size, cmp.depth * 0.1f);
    // far is left from the keyed candidate, so a model counts as moved even when a nearer record
    // replaced it.
    if (far || cmp.moved2 > t)
        b.moved++;
    else
        b.steady++;
    // Refuses a jump beyond three times s, or a large movement that is mostly not a common shift.
    // With size 2 and depth 10, t is 2.25: a shift by 4 is blended, as its deviation is 0, but a
    // half turn in place, with moved2 and deviation both 4, is not.
    bool refused = cmp.moved2 > 9.0f * s * s + 1e-6f ||
                   (cmp.moved2 > t && cmp.deviation > t && cmp.deviation > 0.95f * cmp.moved2);
    if (!refused)
        prev_points = chosen_block;
    if (logged) {
        auto own = pk.index.find(keys.own);
        bool by_own = own != pk.index.end() && int64_t(own->second) == chosen;
        std::fprintf(stderr, "match tex %06X count %u: %s\n", texture, count,
                     by_own ? "own key" : "nearest alike or second key");
        std::fprintf(stderr, "  moved %.2f, size %.2f, depth %.2f%s\n", double(std::sqrt(cmp.moved2)),
                     double(cmp.size), double(cmp.depth), refused ? " (not blended)" : "");
    }
    // A refusal is stored as null, so repeats of this geometry are not blended either.
    b.seen.emplace(hash, prev_points);
}

} // namespace detail

} // namespace orvex2::rend
