// The challenge texts: finding the game's pointers to its texts, packing the
// replacements into the bytes those texts held, redirecting the pointers,
// and putting it all back.
#include "game/challenge_text.h"

#include "board/board.h"
#include "game/game_ram.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace orvex2 {

using game_ram::read32;

namespace {

// Each log line looks at ZK4_CHLG_DBG once, at its first use.
enum LogLine { kReset, kWidth, kStray, kNoRoom, kOn, kFingerprint };

// A template so that every LogLine value gets its own static, read from the environment at that
// line's first use. Mere presence counts: an empty ZK4_CHLG_DBG turns the log on too.
template <LogLine Line> bool log_on()
{
    static const bool on = std::getenv("ZK4_CHLG_DBG") != nullptr;
    return on;
}

// The highest end among the text area and the scan ranges. For the layout in the table that is
// 0x2A2000, the end of the last range.
uint32_t ram_needed(const ChallengeLayout& layout)
{
    uint32_t end = layout.text_end;
    for (const auto& r : layout.ranges)
        end = std::max(end, r.end);
    return end;
}

// The zero-terminated text at `at`, cut at the end of the text area.
std::string_view game_text(const Board& board, const ChallengeLayout& layout, uint32_t at)
{
    // The view points straight into RAM, so its contents change once the area is rewritten; take
    // sizes from it before writing.
    const char* p = reinterpret_cast<const char*>(board.system_ram.data()) + at;
    size_t n = 0;
    while (at + n < layout.text_end && p[n] != 0)
        ++n;
    return {p, n};
}

bool in_area(const ChallengeLayout& layout, uint32_t t)
{
    // One unsigned comparison covers both ends. With the area 0x238048-0x2398C0 (0x1878 bytes), an
    // offset of 0x238047 wraps to 0xFFFFFFFF and fails.
    return t - layout.text_begin < layout.text_end - layout.text_begin;
}

template <typename F> void scan_words(const Board& board, const ChallengeLayout& layout, F&& f)
{
    // Steps word by word from the start of a range, so a pointer not aligned to that start is not
    // seen. The `at + 4` test keeps the last read whole.
    for (const auto& r : layout.ranges)
        for (uint32_t at = r.begin; at + 4 <= r.end; at += 4)
            f(at, read32(board, at));
}

bool ends_with(std::string_view s, std::string_view tail)
{
    // The size test has to come first, or the subtraction would wrap and substr would throw. A
    // text counts as its own tail, which the pointer step in `apply` relies on.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Drops the record without touching RAM. The fingerprint counter stays, so the pacing of its log
// line carries on.
void forget(ChallengeState& state)
{
    state.on = false;
    state.saved_pointers.clear();
    state.written_pointers.clear();
    state.spans.clear();
    state.saved_bytes.clear();
}

void restore(Board& board, ChallengeState& state)
{
    // saved_bytes is the spans' old contents joined in span order, so a running position finds
    // each piece. Call this only while the written pointers still stand, since it overwrites what
    // is there.
    size_t from = 0;
    for (const TextSpan& s : state.spans) {
        game_ram::write_bytes(board, s.offset, state.saved_bytes.data() + from, s.length);
        from += s.length;
    }
    for (uint64_t p : state.saved_pointers)
        game_ram::write32(board, static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32));
    forget(state);
}

// Works in two halves: first everything is checked and planned, then RAM is written. A return from
// the first half leaves RAM as it was and `on` false, so the next call with the feature on tries
// again.
void apply(Board& board, const ChallengeLayout& layout, ChallengeState& state)
{
    const uint8_t* ram = board.system_ram.data();
    uint32_t hash = fnv1a32(ram + layout.text_begin, layout.text_end - layout.text_begin);
    if (hash != layout.fingerprint) {
        if (log_on<kFingerprint>()) {
            if (state.fingerprint_calls % 300 == 0)
                std::fprintf(stderr, "chlg: fp %08x\n", hash);
            ++state.fingerprint_calls;
        }
        return;
    }

    std::map<uint32_t, std::string_view> texts;
    for (const ChallengeEntry& e : layout.table)
        texts[e.offset] = e.text;
    if (log_on<kWidth>()) {
        for (const ChallengeEntry& e : layout.table) {
            // The sizes are only a hint: a wider text may still fit, because the spans are shared
            // out among the replacements rather than kept one to one.
            size_t game = in_area(layout, e.offset) ? game_text(board, layout, e.offset).size() : 0;
            std::string text(e.text);
            std::fprintf(stderr, "chlg: width %x %zu/%zu%s %s\n", e.offset, e.text.size(), game,
                         game < e.text.size() ? " WIDER" : "", text.c_str());
        }
    }

    std::vector<std::pair<uint32_t, uint32_t>> found;
    std::set<uint32_t> starts;
    scan_words(board, layout, [&](uint32_t at, uint32_t w) {
        // A pointer is a word with 0x0C on top and a RAM offset below: 0x0C238048 aims at
        // 0x238048. Only words aimed exactly at a table offset are collected.
        uint32_t t = w & 0xFFFFFF;
        if ((w >> 24) != 0x0C || !in_area(layout, t) || !texts.count(t))
            return;
        found.push_back({at, t});
        // The pointer may aim inside a longer game text, so go back to just after the previous
        // zero, or to the start of the area. The set merges pointers that share one text.
        while (t != layout.text_begin && ram[t - 1] != 0)
            --t;
        starts.insert(t);
    });
    // One pointer more or fewer than the layout expects means the game's data is not what the
    // table describes, so nothing is changed.
    if (found.size() != layout.pointer_count)
        return;

    std::vector<TextSpan> spans;
    for (uint32_t s : starts) {
        size_t n = game_text(board, layout, s).size();
        // The extra byte is the terminating zero; the minimum leaves it out when a text runs right
        // up to the end of the area.
        spans.push_back({s, static_cast<uint32_t>(std::min<size_t>(n + 1, layout.text_end - s))});
    }

    // A pointer into the middle of a text being replaced would aim at
    // changed bytes afterwards.
    bool stray = false;
    scan_words(board, layout, [&](uint32_t at, uint32_t w) {
        uint32_t t = w & 0xFFFFFF;
        // Pointers to table texts are redirected later and so do no harm here. The scan cannot
        // stop early, hence the `stray` test first.
        if (stray || (w >> 24) != 0x0C || texts.count(t))
            return;
        for (const TextSpan& s : spans) {
            if (t >= s.offset && t - s.offset < s.length) {
                if (log_on<kStray>())
                    std::fprintf(stderr, "chlg: stray %x -> %x\n", at, t);
                stray = true;
                return;
            }
        }
    });
    if (stray)
        return;

    // A text that is the tail of a longer one is served from that one.
    std::vector<std::string_view> order;
    // Only strictly longer texts count, or two equal texts would each rule the other out. With
    // "XAB" and "AB", just "XAB" is stored.
    for (const auto& [offset, text] : texts) {
        bool tail = false;
        for (const auto& [other_offset, other] : texts)
            if (other.size() > text.size() && ends_with(other, text))
                tail = true;
        if (!tail)
            order.push_back(text);
    }
    // Sorting by content brings equal texts together for `unique`; the stable sort by length then
    // keeps that order among texts of one length, so the packing is repeatable.
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    std::stable_sort(order.begin(), order.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });

    // Longest first, each into the tightest span that holds it.
    std::vector<TextSpan> room = spans;
    std::map<std::string_view, uint32_t> placed;
    for (std::string_view text : order) {
        uint32_t need = static_cast<uint32_t>(text.size() + 1);
        TextSpan* best = nullptr;
        for (TextSpan& s : room)
            if (s.length >= need && (!best || s.length < best->length))
                best = &s;
        if (!best) {
            if (log_on<kNoRoom>()) {
                std::string t(text);
                std::fprintf(stderr, "chlg: no room %s\n", t.c_str());
            }
            return;
        }
        placed[text] = best->offset;
        best->offset += need;
        best->length -= need;
    }

    // Record `spans`, not `room`, whose offsets and lengths the packing has used up. The old bytes
    // must be copied before the zeros go in.
    state.spans = spans;
    state.saved_bytes.clear();
    for (const TextSpan& s : spans)
        state.saved_bytes.insert(state.saved_bytes.end(), ram + s.offset, ram + s.offset + s.length);
    for (const TextSpan& s : spans) {
        std::vector<uint8_t> zeros(s.length, 0);
        game_ram::write_bytes(board, s.offset, zeros.data(), zeros.size());
    }
    for (const auto& [text, offset] : placed) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        game_ram::write_bytes(board, offset, bytes.data(), bytes.size());
    }
    state.saved_pointers.clear();
    state.written_pointers.clear();
    for (const auto& [at, t] : found) {
        std::string_view r = texts[t];
        // A match is certain, since a text left out of `order` is the tail of one that was kept.
        // The size difference skips to the tail: "AB" within "XAB" lands one byte in.
        for (const auto& [text, offset] : placed) {
            if (!ends_with(text, r))
                continue;
            uint32_t value = game_ram::kRamBase | (offset + static_cast<uint32_t>(text.size() - r.size()));
            uint32_t old = read32(board, at);
            game_ram::write32(board, at, value);
            state.saved_pointers.push_back(at | uint64_t{old} << 32);
            state.written_pointers.push_back(at | uint64_t{value} << 32);
            break;
        }
    }
    state.on = true;
    if (log_on<kOn>())
        std::fprintf(stderr, "chlg: on, %zu pointers\n", state.saved_pointers.size());
}

} // namespace

// Xor before multiply is part of the hash; swapping them would make the layout's fingerprint
// useless. Zero length gives the starting value.
uint32_t fnv1a32(const uint8_t* bytes, size_t length)
{
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= 0x01000193u;
    }
    return h;
}

void challenge_text(Board& board, const ChallengeLayout& layout, ChallengeState& state, bool on)
{
    // Covers the fixed text area and the scan ranges, so the reads below need no bounds check of
    // their own.
    if (board.system_ram.size() < ram_needed(layout))
        return;
    if (state.on) {
        // Only the redirected pointers are compared, not the text bytes. While they hold, `apply`
        // must not run again: it would find its own texts and fail the fingerprint.
        bool intact = std::all_of(state.written_pointers.begin(), state.written_pointers.end(), [&](uint64_t p) {
            return read32(board, static_cast<uint32_t>(p)) == static_cast<uint32_t>(p >> 32);
        });
        if (intact) {
            if (!on)
                restore(board, state);
            return;
        }
        // The game rewrote a pointer (a reset): what was saved is stale.
        if (log_on<kReset>())
            std::fprintf(stderr, "chlg: reset seen\n");
        // Forgotten rather than restored, as writing the old bytes back could damage what the game
        // has since loaded. With `on` set, `apply` runs again in this same call.
        forget(state);
    }
    if (on)
        apply(board, layout, state);
}

void challenge_text(Board& board, bool on)
{
    // One caller, the per-field hook on the emulation thread.
    static ChallengeState state;
    challenge_text(board, challenge_layout(), state, on);
}

} // namespace orvex2
