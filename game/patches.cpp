// The game RAM patches and the video RAM picture search.
#include "game/patches.h"

#include "board/board.h"
#include "game/edition.h"
#include "game/game_ram.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvex2 {

using game_ram::read16;
using game_ram::read32;
using game_ram::read8;

namespace {

// The ratio is kept as the bits of its float, the form in which patch_aspect compares and writes
// it; the starting 16/9 is 0x3FE38E39, the same as kAspect16x9.
std::atomic<uint32_t> custom_ratio_bits{std::bit_cast<uint32_t>(16.0f / 9.0f)};
// The last custom ratio patch_aspect wrote, so that a place still holding
// an older custom ratio counts as a ratio; 0 until one is written.
std::atomic<uint32_t> last_custom_bits{0};

std::vector<uint32_t> edition_aspect_places(const Board& board)
{
    if (board.rom_board.game_image.size() < kGameIdEnd)
        return {};
    // A game of no known edition gets no places: the addresses below are
    // code of the known ones, and in another game they would be anything.
    const Edition* ed = edition_of(board);
    if (!ed)
        return {};
    switch (ed->kind) {
    case EditionKind::zk4: return {0x020D84, 0x069E88, 0x0624DC};
    case EditionKind::zk4cart: return {0x020D84, 0x0693A8, 0x0619FC};
    case EditionKind::zk4zam: return {0x029A34, 0x0946E0, 0x092D90, 0x0AEA20};
    case EditionKind::zk4zamct: return {0x029894, 0x092160, 0x090810, 0x0AC4C0};
    case EditionKind::zk4halvn: return {0x02B834, 0x0B1530, 0x0AFB90, 0x0CB620};
    }
    // Reached only if kind holds a value outside the enumerators, since each case above returns.
    return {};
}

// The stub: RTS with MOV #0,R0 in its delay slot, then two NOPs.
constexpr uint64_t kStub = 0x00090009E000000BULL;
// Row i is the code at places[i] of stub_patch, so both must keep the same order. A row serves as
// the check before the stub goes in and as the bytes put back when it comes out.
constexpr std::array<std::array<uint16_t, 4>, 4> kStubExpected = {{
    {0x2F86, 0x2F96, 0x2FA6, 0x2FB6},
    {0x2F86, 0x2FE6, 0x4F22, 0x7FFC},
    {0x2FE6, 0x4F22, 0x6EF3, 0xD106},
    {0x2F86, 0x2F96, 0x2FA6, 0x2FB6},
}};

// SETT sets the T bit outright, while TST R0,R0 sets it only when R0 is zero. Swapping them
// decides the conditional branch that follows.
constexpr uint16_t kSett = 0x0018;
constexpr uint16_t kTstR0 = 0x2008;

// Low byte first, as the code lies in RAM: 0x2F86 becomes 86 2F.
std::array<uint8_t, 8> halfwords_bytes(const std::array<uint16_t, 4>& h)
{
    std::array<uint8_t, 8> b{};
    for (int k = 0; k < 4; ++k) {
        b[2 * k] = static_cast<uint8_t>(h[k]);
        b[2 * k + 1] = static_cast<uint8_t>(h[k] >> 8);
    }
    return b;
}

// ed is assigned before the disc flag is looked at and may be null, so callers may use it only
// when the result is true.
bool disc_edition(const Board& board, const Edition*& ed)
{
    ed = edition_of(board);
    return ed && board.rom_board.disc;
}

} // namespace

void set_custom_aspect(float ratio)
{
    custom_ratio_bits.store(std::bit_cast<uint32_t>(ratio), std::memory_order_relaxed);
}

float custom_aspect()
{
    return std::bit_cast<float>(custom_ratio_bits.load(std::memory_order_relaxed));
}

float shape_aspect(int shape)
{
    switch (shape) {
    case 1: return 1.6f;
    case 2: return 16.0f / 9.0f;
    case 3: return 64.0f / 27.0f;
    case 4: return custom_aspect();
    // The fallback's bits equal kAspect4x3, which patch_aspect relies on to tell a normal picture
    // from a wide one.
    default: return 4.0f / 3.0f;
    }
}

// "20D84,69e88" gives 0x20D84 and 0x69E88. An empty number ends the list, so "10,,20" gives only
// 0x10, while a trailing comma does no harm.
std::vector<uint32_t> parse_offset_list(std::string_view text)
{
    std::vector<uint32_t> list;
    size_t i = 0;
    while (i < text.size()) {
        uint32_t value = 0;
        size_t digits = 0;
        for (; i < text.size(); ++i, ++digits) {
            char c = text[i];
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                break;
            value = (value << 4) | d;
        }
        if (digits == 0)
            break;
        // The mask drops the two low bits and everything from 32 MB up, so a full address works as
        // well as an offset: 0C020D86 becomes 0x020D84.
        list.push_back(value & 0x1FFFFFC);
        if (i < text.size() && text[i] == ',')
            ++i;
        else
            break;
    }
    return list;
}

std::vector<uint32_t> aspect_places(const Board& board)
{
    // Read once per run: a diagnostic override of the places for any game.
    static const char* const override_text = std::getenv("ZK4_WS_OFFS");
    // A variable that is set but holds no number still overrides: the list is then empty and
    // patch_aspect changes nothing.
    if (override_text)
        return parse_offset_list(override_text);
    return edition_aspect_places(board);
}

bool patch_aspect(Board& board, int shape)
{
    std::vector<uint32_t> places = aspect_places(board);
    float target = shape_aspect(shape);
    uint32_t t = std::bit_cast<uint32_t>(target);
    // Read before the new ratio is stored below. When the custom ratio goes from 2.0 to 2.1, the
    // places still hold 2.0 and are recognised only through this older value.
    uint32_t previous = last_custom_bits.load(std::memory_order_relaxed);
    if (shape == 4)
        last_custom_bits.store(t, std::memory_order_relaxed);
    if (places.empty())
        return false;
    bool all_known = true;
    for (uint32_t place : places) {
        // A place outside RAM counts as unknown, but the remaining places are still handled.
        if (!game_ram::inside(board, place, 4)) {
            all_known = false;
            continue;
        }
        uint32_t v = read32(board, place);
        if (v == t)
            continue;
        // Only a word that already holds a known ratio is overwritten; anything else may be code
        // or other data, so it stays and the result becomes false.
        if (v == kAspect4x3 || v == kAspect16x10 || v == kAspect16x9 || v == kAspect64x27 ||
            (previous != 0 && v == previous))
            game_ram::write32(board, place, t);
        else
            all_known = false;
    }
    // False for 4:3 even when every place holds it, because the picture is then not wide.
    return all_known && t != kAspect4x3;
}

bool base_patches(Board& board)
{
    const Edition* ed;
    if (!disc_edition(board, ed))
        return false;
    static const std::vector<CodePatch16> zk4 = {
        {0x02CC92, 0x8801, 0x887F}, {0x02CD1C, 0x8801, 0x887F}, {0x02CD98, 0x0708, 0x0001}};
    static const std::vector<CodePatch16> zk4zam = {{0x074F68, 0x6843, 0xE800}, {0x02066A, 0x0708, 0x0001}};
    static const std::vector<CodePatch16> zk4halvn = {{0x07F42A, 0x6943, 0xE900}, {0x0206AC, 0x0708, 0x0001}};
    const std::vector<CodePatch16>* list = ed->kind == EditionKind::zk4      ? &zk4
                                           : ed->kind == EditionKind::zk4zam ? &zk4zam
                                                                             : &zk4halvn;
    // Each place is judged alone: the game's value is replaced, a patched one is left as it is,
    // and any other value stays and makes the result false. Repeated calls are therefore harmless.
    bool in_place = true;
    for (const CodePatch16& p : *list) {
        uint16_t v = read16(board, p.offset);
        if (v == p.game_value)
            game_ram::write16(board, p.offset, p.patch_value);
        else if (v != p.patch_value)
            in_place = false;
    }
    return in_place;
}

void pointer_patch(Board& board)
{
    const Edition* ed = edition_of(board);
    if (!ed || ed->kind != EditionKind::zk4zam)
        return;
    // The pointer moves only if its new target, offset 0x019D38, starts with RTS and MOV #0,R0, so
    // that a call through it just returns 0. The old pointer must match too, which makes a second
    // call do nothing.
    if (read32(board, 0x019D38) == 0xE000000B && read32(board, 0x041D50) == 0x0C021180)
        game_ram::write32(board, 0x041D50, 0x0C019D38);
}

void toggle_patch(Board& board, bool on)
{
    const Edition* ed = edition_of(board);
    if (!ed)
        return;
    uint32_t at;
    switch (ed->kind) {
    case EditionKind::zk4zam: at = 0x0BBC04; break;
    case EditionKind::zk4zamct: at = 0x0B9864; break;
    case EditionKind::zk4halvn: at = 0x0DAD04; break;
    default: return;
    }
    // The words around it (a call, the branch that tests T, what follows)
    // say this is the instruction meant.
    if (read32(board, at - 4) != 0x0009400B || read8(board, at + 3) != 0x8B || read32(board, at + 5) != 0x1B01AC90 ||
        read32(board, at + 8) != 0x7628661B)
        return;
    // The call just before leaves its result in R0. TST R0,R0 lets the BF after it depend on that
    // result; with SETT, T is set and the branch is never taken.
    uint16_t v = read16(board, at);
    if (v != kSett && v != kTstR0)
        return;
    game_ram::write16(board, at, on ? kSett : kTstR0);
}

void stub_patch(Board& board, bool on)
{
    const Edition* ed = edition_of(board);
    if (!ed)
        return;
    std::array<uint32_t, 4> places;
    switch (ed->kind) {
    case EditionKind::zk4zam: places = {0x09D280, 0x0AE480, 0x0AE520, 0x0AE680}; break;
    case EditionKind::zk4zamct: places = {0x09AD60, 0x0ABF20, 0x0ABFC0, 0x0AC120}; break;
    case EditionKind::zk4halvn: places = {0x0B95E0, 0x0CB060, 0x0CB100, 0x0CB260}; break;
    default: return;
    }
    // Unpacked low byte first into 0B 00 00 E0 09 00 09 00, independent of the host's byte order.
    uint8_t stub[8];
    for (int k = 0; k < 8; ++k)
        stub[k] = static_cast<uint8_t>(kStub >> (8 * k));
    for (int i = 0; i < 4; ++i) {
        uint32_t at = places[i];
        // The comparison below reads RAM directly, without the bounds check of the read helpers,
        // so all eight bytes must be inside first.
        if (!game_ram::inside(board, at, 8))
            continue;
        const uint8_t* now = board.system_ram.data() + at;
        std::array<uint8_t, 8> expected = halfwords_bytes(kStubExpected[i]);
        // All eight bytes must match in either direction, so code that is neither the original nor
        // the stub is left alone, and asking for the state already present writes nothing.
        if (on && std::memcmp(now, expected.data(), 8) == 0)
            game_ram::write_bytes(board, at, stub, 8);
        else if (!on && std::memcmp(now, stub, 8) == 0)
            game_ram::write_bytes(board, at, expected.data(), 8);
    }
}

// The product wraps modulo 2^64, as FNV-1a requires. A length of 0 returns the starting constant.
uint64_t fnv1a64(const uint8_t* bytes, size_t length)
{
    uint64_t h = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ULL;
    }
    return h;
}

uint32_t vram_prefilter(const uint8_t* bytes)
{
    uint64_t v = 0;
    // Eight bytes are read whatever the caller has, so the pointer needs that much room behind it.
    for (int k = 0; k < 8; ++k)
        v |= uint64_t{bytes[k]} << (8 * k);
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ULL) >> 32);
}

int64_t find_vram_block(const Board& board, uint32_t length, uint32_t anchor, uint32_t prefilter,
                        uint64_t anchor_hash, uint64_t block_hash)
{
    const std::vector<uint8_t>& vram = board.video_ram;
    // The 32 anchor bytes must lie within the block, which keeps the reads below inside video RAM.
    // The sum is made in 64 bits so that a huge anchor cannot wrap round and pass.
    if (uint64_t{anchor} + 32 > length || length > vram.size())
        return -1;
    const uint8_t* base = vram.data();
    for (uint64_t e = 0; e + length <= vram.size(); e += 32) {
        const uint8_t* a = base + e + anchor;
        // The tests run from cheap to dear: 8 bytes multiplied, then 32 bytes hashed, and the
        // whole block hashed only when both agree.
        if (vram_prefilter(a) != prefilter || fnv1a64(a, 32) != anchor_hash)
            continue;
        if (fnv1a64(base + e, length) == block_hash)
            return static_cast<int64_t>(e);
    }
    return -1;
}

void replace_vram_blocks(Board& board, const std::vector<uint8_t>& pattern, const std::vector<uint8_t>& replacement)
{
    constexpr size_t kQuick = 608;
    size_t n = pattern.size();
    // The quick test reads 8 bytes at 608, so patterns under 616 bytes are ignored, as is a
    // replacement shorter than the pattern.
    if (n < kQuick + 8 || replacement.size() < n)
        return;
    std::vector<uint8_t>& vram = board.video_ram;
    uint8_t* base = vram.data();
    size_t p = 0;
    while (p + n <= vram.size()) {
        if (std::memcmp(base + p + kQuick, pattern.data() + kQuick, 8) == 0 &&
            std::memcmp(base + p, pattern.data(), n) == 0) {
            std::memcpy(base + p, replacement.data(), n);
            // Marked as the board marks a page the game writes, so that the
            // frame hand-over copies it.
            for (size_t page = p / kPageSize; page <= (p + n - 1) / kPageSize && page < board.vram_page_marks.size();
                 ++page) {
                board.vram_page_marks[page] = board.vram_generation;
                if (page < board.page_generations.video.size())
                    board.page_generations.video[page] = board.generation;
            }
            // Steps over the block just written, so the replacement is not searched for the
            // pattern again.
            p += n;
        } else {
            p += 32;
        }
    }
}

} // namespace orvex2
