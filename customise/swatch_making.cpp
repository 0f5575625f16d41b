// Making one swatch set: pictures of chosen looks on the book's preview,
// compared pixel by pixel and texture by texture.
#include "customise/swatch_book.h"

#include <algorithm>
#include <thread>

namespace swatches {

namespace {

constexpr float kDistance = 2.8f;

// The integer mean colour of the chosen pixels as 0xRRGGBB; -1 below `least`.
template <typename Chosen>
int32_t average_colour(const Picture& p, Chosen chosen, size_t least)
{
    // The sums are 64-bit, so large pictures can't overflow them. Red comes from the lowest byte
    // of a pixel but goes to the highest of the result: pixel 0x000000FF gives 0xFF0000.
    uint64_t r = 0, g = 0, b = 0, n = 0;
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        if (!chosen(i))
            continue;
        uint32_t px = p.pixels[i];
        r += px & 0xFF;
        g += (px >> 8) & 0xFF;
        b += (px >> 16) & 0xFF;
        ++n;
    }
    if (n < least || n == 0)
        return -1;
    return static_cast<int32_t>((r / n) << 16 | (g / n) << 8 | (b / n));
}

bool same_size(const Picture& a, const Picture& b)
{
    return a.width == b.width && a.height == b.height && a.pixels.size() == b.pixels.size();
}

bool same_shape(const TexEntry& a, const TexEntry& b)
{
    return a.width == b.width && a.height == b.height && (a.control >> 27) == (b.control >> 27);
}

// An entry whose texels weren't kept counts as 0, which makes the callers pass over it instead of
// following the null pointer.
size_t texel_count(const TexEntry& t)
{
    return t.texels ? t.texels->size() : 0;
}

bool has_mask(const std::vector<orvex2::TexMask>& list, uint64_t key)
{
    return std::any_of(list.begin(), list.end(), [&](const orvex2::TexMask& m) { return m.content_hash == key; });
}

// Marks that survive: texels changed against every counterpart, with at
// least two such neighbours, in 8-connected groups of at least `least`.
std::vector<uint8_t> changed_texels(const std::vector<uint8_t>& count, int matched, uint32_t w, uint32_t h,
                                    size_t least)
{
    // count says against how many counterparts each texel changed; only a count equal to matched
    // is full. With matched 2, a texel that changed against one counterpart has count 1 and drops
    // out. matched must be at least 1, or unchanged texels would be full too.
    std::vector<uint8_t> mark(count.size(), 0);
    auto full = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < static_cast<int>(w) && y < static_cast<int>(h) &&
               count[static_cast<size_t>(y) * w + static_cast<size_t>(x)] == matched;
    };
    for (int y = 0; y < static_cast<int>(h); ++y)
        for (int x = 0; x < static_cast<int>(w); ++x) {
            if (!full(x, y))
                continue;
            // Neighbours are looked up in count, not in mark, so the result doesn't depend on the
            // scan order. In a 2 by 2 block each texel has three and stays; in a lone row of three
            // only the middle one does.
            int neighbours = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    neighbours += (dx || dy) && full(x + dx, y + dy);
            if (neighbours >= 2)
                mark[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = 1;
        }
    std::vector<uint8_t> seen(mark.size(), 0);
    // An explicit stack instead of recursion, as a group can span the whole texture.
    std::vector<size_t> stack, component;
    for (size_t start = 0; start < mark.size(); ++start) {
        if (!mark[start] || seen[start])
            continue;
        component.clear();
        stack.assign(1, start);
        seen[start] = 1;
        while (!stack.empty()) {
            size_t i = stack.back();
            stack.pop_back();
            component.push_back(i);
            int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= static_cast<int>(w) || ny >= static_cast<int>(h))
                        continue;
                    size_t j = static_cast<size_t>(ny) * w + static_cast<size_t>(nx);
                    if (mark[j] && !seen[j]) {
                        // Set when pushed, not when popped, so a texel reached from several
                        // neighbours enters the stack and the group's size once.
                        seen[j] = 1;
                        stack.push_back(j);
                    }
                }
        }
        if (component.size() < least)
            for (size_t i : component)
                mark[i] = 0;
    }
    return mark;
}

} // namespace

// The state of one making step.
struct Making {
    Book& book;
    PreviewPort& preview;
    int fighter;
    int costume;

    // Requests the look and polls until its picture is there. False means the book is stopping,
    // more urgent work waits, the preview failed or the time ran out; only the second sets
    // interrupted, so that it can be told from a failure.
    bool take_picture(const orvex2::Zk4Look& look, Picture& out)
    {
        uint64_t number = preview.request(fighter, costume, look);
        auto deadline = std::chrono::steady_clock::now() + book.timing.picture_limit;
        for (;;) {
            {
                // The lock covers just the book's flags and queues and is released before the
                // preview is asked or the thread sleeps, so other threads aren't held up for the
                // length of a picture.
                std::lock_guard<std::mutex> lock(book.mutex);
                if (book.stop)
                    return false;
                if (book.should_yield()) {
                    book.interrupted = true;
                    return false;
                }
            }
            if (preview.take_finished(number, out))
                return true;
            if (preview.failed() || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(book.timing.poll);
        }
    }

    // The textures the preview decodes for the look it is drawing now.
    TexSnapshot texture_snapshot()
    {
        // Emptied only after the look's picture has arrived, so that textures of earlier looks
        // don't remain. Call this straight after take_picture, before another look is requested.
        preview.clear_textures();
        std::this_thread::sleep_for(book.timing.snapshot_wait);
        return preview.copy_textures();
    }

    bool colour_pass(Set& result);
    bool part_pass(int part, const orvex2::Zk4Look& base, std::vector<orvex2::TexMask>& masks, int32_t* colours);
    std::vector<orvex2::TexMask> texture_masks(int variants, const std::vector<TexSnapshot>& shots,
                                              std::vector<orvex2::TexMask> masks);
};

// Works in three steps: find the textures each slot changes, give each pixel to a slot, then
// average each slot's pixels for every colour choice. On false, result may already be partly
// filled.
bool Making::colour_pass(Set& result)
{
    const orvex2::Zk4Look zero;
    Picture p0;
    preview.set_texel_keeping(true);
    if (!take_picture(zero, p0)) {
        preview.set_texel_keeping(false);
        return false;
    }
    // The snapshot shares ownership of the texels, so they outlive the renderer's cache, which is
    // emptied when keeping is turned off.
    TexSnapshot t0 = texture_snapshot();
    preview.set_texel_keeping(false);

    // 255 stands for no slot. best starts at the threshold, so a change of 48 or less never claims
    // a pixel.
    std::vector<uint8_t> owner(p0.pixels.size(), 255);
    std::vector<int> best(p0.pixels.size(), 48);

    // Which textures change with each slot's colour choice: those are its masks.
    Picture slot_pictures[4];
    preview.set_texel_keeping(true);
    for (int k = 0; k < 4; ++k) {
        // Choice 3 is tried only when choice 8 gave the slot no mask. The picture for choice 8 is
        // kept in either case, as pixel ownership is decided from it.
        for (int choice : {8, 3}) {
            orvex2::Zk4Look look;
            look.colours[k] = static_cast<uint8_t>(choice);
            Picture p;
            if (!take_picture(look, p)) {
                preview.set_texel_keeping(false);
                return false;
            }
            if (choice == 8)
                slot_pictures[k] = std::move(p);
            TexSnapshot tk = texture_snapshot();
            for (const auto& [key, t] : t0) {
                // A texture still present under the same key wasn't changed by this choice. One
                // that vanished counts only if a new texture of the same shape has appeared in its
                // place.
                if (tk.count(key) || !t.texels || texel_count(t) != static_cast<size_t>(t.width) * t.height)
                    continue;
                for (const auto& [other, u] : tk) {
                    if (t0.count(other) || !same_shape(t, u))
                        continue;
                    orvex2::TexMask m;
                    m.content_hash = key;
                    m.width = t.width;
                    m.height = t.height;
                    m.bytes.resize(texel_count(t));
                    // The mask takes every texel that isn't fully transparent, not just those
                    // whose colour changed.
                    for (size_t i = 0; i < m.bytes.size(); ++i)
                        m.bytes[i] = ((*t.texels)[i] >> 24) != 0;
                    result.masks[2 + k].push_back(std::move(m));
                    break;
                }
            }
            if (!result.masks[2 + k].empty())
                break;
        }
    }
    preview.set_texel_keeping(false);

    // A pixel belongs to the slot whose choice changed it most (above 48).
    for (int k = 0; k < 4; ++k) {
        // The pictures are compared index by index, which only works when their sizes agree.
        if (!same_size(slot_pictures[k], p0))
            return false;
        for (size_t i = 0; i < p0.pixels.size(); ++i) {
            int change = change_measure(slot_pictures[k].pixels[i], p0.pixels[i]);
            // Strictly greater, so a tie stays with the lower slot: changes of 60, 90, 90 and 10
            // for slots 0 to 3 make slot 1 the owner.
            if (change > best[i]) {
                best[i] = change;
                owner[i] = static_cast<uint8_t>(k);
            }
        }
    }
    // Choice 0 is read from the reference picture, which saves a request. A slot owning fewer than
    // 30 pixels gets -1.
    for (int k = 0; k < 4; ++k)
        result.colours[k][0] = average_colour(p0, [&](size_t i) { return owner[i] == k; }, 30);
    // All four slots take choice c at once, since owner already tells their pixels apart. One
    // picture per choice is enough: 15 more for 16 words.
    for (int c = 1; c < book.words; ++c) {
        orvex2::Zk4Look look;
        for (uint8_t& colour : look.colours)
            colour = static_cast<uint8_t>(c);
        Picture p;
        if (!take_picture(look, p) || !same_size(p, p0))
            return false;
        for (int k = 0; k < 4; ++k)
            result.colours[k][c] = average_colour(p, [&](size_t i) { return owner[i] == k; }, 30);
    }
    return true;
}

// The masks of the textures of shots[1] (the first variant) that change in
// every other shot: shots[0] is the base look's, shots[2..] the other variants'.
std::vector<orvex2::TexMask> Making::texture_masks(int variants, const std::vector<TexSnapshot>& shots,
                                                  std::vector<orvex2::TexMask> masks)
{
    const TexSnapshot& s1 = shots[1];
    std::vector<uint8_t> count;
    for (const auto& [key, t] : s1) {
        size_t n = texel_count(t);
        if (!n)
            continue;
        count.assign(n, 0);
        int matched = 0, unmatched = 0;
        for (size_t xi = 0; xi < shots.size(); ++xi) {
            if (xi == 1)
                continue;
            const TexSnapshot& x = shots[xi];
            // Neither counter moves here, so a texture shared with any other shot can't reach the
            // whole-texture case below.
            if (x.count(key))
                continue;  // the same texture: this variant doesn't change it
            std::vector<const TexEntry*> candidates;
            // Only textures absent from shots[1] can be the changed form of t; one present in both
            // is its own counterpart.
            for (const auto& [k2, c] : x)
                if (!s1.count(k2) && same_shape(c, t))
                    candidates.push_back(&c);
            const TexEntry* counterpart = nullptr;
            if (candidates.size() == 1) {
                // One texture each way of this shape: they are the pair.
                const TexEntry* only = nullptr;
                int others = 0;
                for (const auto& [k1, o] : s1)
                    if (!x.count(k1) && same_shape(o, *candidates[0])) {
                        only = &o;
                        ++others;
                    }
                if (others == 1 && only == &t)
                    counterpart = candidates[0];
            }
            if (!counterpart) {
                bool scored = false;
                double best = 0;
                for (const TexEntry* c : candidates) {
                    if (texel_count(*c) != n)
                        continue;
                    scored = true;
                    size_t similar = 0;
                    for (size_t i = 0; i < n; ++i)
                        similar += change_measure((*c->texels)[i], (*t.texels)[i]) <= 40;
                    // The score adds the share of nearly equal texels to the luminance
                    // correlation, so a recoloured texture can match by its pattern alone. A
                    // correlation of 0.3 with a share of 0.6 passes at 0.9, while 0.8 with 0.3 is
                    // rejected despite its 1.1, as neither limit is met.
                    double fraction = static_cast<double>(similar) / static_cast<double>(n);
                    double r = luma_correlation(*c, t);
                    double score = r + fraction;
                    if ((r > 0.85 || fraction >= 0.5) && score > 0 && score > best) {
                        best = score;
                        counterpart = c;
                    }
                }
                // Counts only shots where candidates were compared and all were rejected. A shot
                // without a comparable candidate proves nothing and leaves both counters alone.
                if (!counterpart && scored)
                    ++unmatched;
            }
            if (counterpart) {
                for (size_t i = 0; i < n; ++i)
                    count[i] += change_measure((*t.texels)[i], (*counterpart->texels)[i]) > 40;
                ++matched;
            }
        }
        orvex2::TexMask m;
        m.content_hash = key;
        m.width = t.width;
        m.height = t.height;
        if (matched >= 1 && t.height >= 1 && static_cast<size_t>(t.width) * t.height == n) {
            // The smallest group kept grows with the texture: 128 by 128 is 16384 texels and needs
            // 20, 256 by 256 is 65536 and needs 81.
            size_t least = n < 16800 ? 20 : n / 800;
            m.bytes = changed_texels(count, matched, t.width, t.height, least);
        } else if (matched == 0 && unmatched == variants) {
            // Found nowhere else: the whole texture belongs to the part.
            m.bytes.resize(n);
            for (size_t i = 0; i < n; ++i)
                m.bytes[i] = ((*t.texels)[i] >> 24) != 0;
        } else {
            continue;
        }
        // Masks with fewer than 16 marked texels are dropped. The key check matters because masks
        // gathered at earlier camera angles are passed in again.
        size_t marked = static_cast<size_t>(std::count(m.bytes.begin(), m.bytes.end(), 1));
        if (marked >= 16 && !has_mask(masks, key))
            masks.push_back(std::move(m));
    }
    return masks;
}

// The hair pass (part 0, two variants) or the eye pass (part 1, three).
bool Making::part_pass(int part, const orvex2::Zk4Look& base, std::vector<orvex2::TexMask>& masks, int32_t* colours)
{
    const int variants = part == 0 ? 2 : 3;
    for (float angle : {90.0f, 70.0f, 130.0f}) {
        preview.set_camera(angle, kDistance, 0);
        std::vector<Picture> pictures(static_cast<size_t>(variants) + 1);
        std::vector<TexSnapshot> shots(static_cast<size_t>(variants) + 1);
        for (int j = 1; j <= variants; ++j) {
            // Each look starts from a fresh copy of base, so it differs from it in this one choice
            // at most.
            orvex2::Zk4Look look = base;
            (part == 0 ? look.hair : look.eyes) = static_cast<uint8_t>(j);
            if (!take_picture(look, pictures[static_cast<size_t>(j)]))
                return false;
            shots[static_cast<size_t>(j)] = texture_snapshot();
        }
        if (!take_picture(base, pictures[0]))
            return false;
        shots[0] = texture_snapshot();

        // The preview rests while the textures and pixels are compared. Each way out from here has
        // to resume it, including the return on a size mismatch.
        preview.pause();
        masks = texture_masks(variants, shots, std::move(masks));
        const Picture& p0 = pictures[0];
        for (int j = 1; j <= variants; ++j)
            if (!same_size(pictures[static_cast<size_t>(j)], p0)) {
                preview.resume();
                return false;
            }
        // A pixel belongs to the part when at least one variant changed it by more than 48 against
        // base. The same pixels are averaged in every picture, so the colours of the variants are
        // comparable.
        auto in_part = [&](size_t i) {
            for (int j = 1; j <= variants; ++j)
                if (change_measure(p0.pixels[i], pictures[static_cast<size_t>(j)].pixels[i]) > 48)
                    return true;
            return false;
        };
        bool any = false;
        // Index 0 is the base picture, so hair fills colours[0..2] and eyes colours[0..3], the
        // full length of the arrays in Set.
        for (int j = 0; j <= variants; ++j) {
            const Picture& p = pictures[static_cast<size_t>(j)];
            colours[j] = p.pixels.empty() ? -1 : average_colour(p, in_part, 12);
            any = any || colours[j] != -1;
        }
        preview.resume();
        if (any)
            break;
    }
    return true;
}

// Without a look it makes the full set: colours first, then hair and eyes. With a look it runs
// only the hair and eye passes on that look, for an under-item job.
bool Book::make_set(int fighter, int costume, Set& result, const orvex2::Zk4Look* look)
{
    if (look && !under_items)
        return true;
    if (!preview)
        return false;
    Making m{*this, *preview, fighter, costume};
    if (!look) {
        if (!m.colour_pass(result))
            return false;
        if (!under_items)
            return true;
        {
            // The colours are stored and published before the slower hair and eye passes, so they
            // can be used meanwhile. The lock ends before publish, and the counter moves last, so
            // whoever sees the new count finds the set stored.
            std::lock_guard<std::mutex> lock(mutex);
            Set& stored = sets[fighter * 2 + costume];
            stored = result;
            stored.partial = true;
        }
        publish(fighter * 2 + costume, result);
        ++changes;
    }
    preview->set_render_scale(5);
    preview->set_texel_keeping(true);
    const orvex2::Zk4Look base = look ? *look : orvex2::Zk4Look{};
    bool ok = m.part_pass(0, base, result.masks[0], result.hair);
    // The eye pass is skipped once the hair pass has failed, but the lines below run either way,
    // so the preview doesn't keep the larger scale, the texel keeping or the last camera angle.
    ok = ok && m.part_pass(1, base, result.masks[1], result.eyes);
    preview->set_texel_keeping(false);
    preview->set_render_scale(1);
    preview->set_camera(70, kDistance, 0);
    return ok;
}

} // namespace swatches
