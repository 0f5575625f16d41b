// The mask table, the colour maths, and the recolouring of the game's colour
// entries, its fighter records and the renderer's recolour list.
#include "game/recolour.h"

#include "board/board.h"
#include "game/edition.h"
#include "game/game_ram.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace orvex2 {

using game_ram::read16;
using game_ram::read32;
using game_ram::read8;

// Indexed by fighter, variant and part. A negative value means the base colour is unknown, and
// colour_shifts then computes no shifts. Being atomic, the entries are read and written without
// mask_mutex.
std::atomic<int32_t> base_colours[16][2][4] = {
#define ZK_UNKNOWN4 {{-1}, {-1}, {-1}, {-1}}
#define ZK_UNKNOWN_FIGHTER {ZK_UNKNOWN4, ZK_UNKNOWN4}
    ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER,
    ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER,
    ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER,
    ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER, ZK_UNKNOWN_FIGHTER,
#undef ZK_UNKNOWN_FIGHTER
#undef ZK_UNKNOWN4
};
// Raised whenever stored masks or base colours change, and on each reset; storing equal data again
// leaves it alone.
std::atomic<uint64_t> tex_colour_changes{0};

namespace {

using MaskList = std::vector<std::shared_ptr<const TexMask>>;

// Guards the lists; the masks in them are immutable and shared.
std::mutex mask_mutex;
// Indexed by fighter, variant and slot, where the slot is numbered like look_colour's j: 0 hair, 1
// eyes, 2-5 the colour parts.
MaskList mask_lists[16][2][6];

// The fighters whose costume B is variant 0.
constexpr uint32_t kSwappedVariants = 0x8632;

// Describes the path entry_writes follows: slot, elements, one pointer per part, then a run of
// entries. A slot's index is costume + 2 * fighter, so for zk4zam fighter 3's costume B is slot 7
// at 0x1C3564 + 7 * 8 = 0x1C359C, and its word 4 bytes on leads to the elements.
struct Walk {
    uint32_t slot_table;
    uint32_t slot_stride;
    uint32_t elements;
    uint32_t array_at;    // the slot's word that leads to its elements
    bool pointer_array;   // the elements are reached through pointers
    uint32_t entry_size;  // 24 or 16
};

// Null for the kinds without such a table, for which colour_entry_writes returns an empty set.
const Walk* walk_of(EditionKind kind)
{
    static const Walk zam = {0x1C3564, 8, 2, 4, false, 24};
    static const Walk zamct = {0x1B86C8, 8, 2, 4, false, 24};
    static const Walk halvn = {0x1DF904, 12, 5, 8, true, 16};
    switch (kind) {
    case EditionKind::zk4zam: return &zam;
    case EditionKind::zk4zamct: return &zamct;
    case EditionKind::zk4halvn: return &halvn;
    default: return nullptr;
    }
}

// A game pointer as an offset with 64 bytes of room, or 0.
uint32_t usable(const Board& board, uint32_t pointer)
{
    // Dropping the top three bits makes the SH-4's mirrored addresses equal: 0x8C001000 and
    // 0x0C001000 both give offset 0x1000.
    uint32_t masked = pointer & 0x1FFFFFFF;
    // The very start of RAM is refused as well, because offset 0 is the answer for an unusable
    // pointer.
    if (masked <= game_ram::kRamBase)
        return 0;
    uint32_t offset = masked - game_ram::kRamBase;
    return uint64_t{offset} + 64 < board.system_ram.size() ? offset : 0;
}

// Only the bits set in mask are taken from value; apply_writes keeps the others as they are in
// RAM. In a WriteSet the key is the RAM offset, so a later write to the same word replaces the
// earlier one.
struct Write {
    uint32_t value;
    uint32_t mask;
};
using WriteSet = std::map<uint32_t, Write>;

// The look's free colour j (0 hair, 1 eyes, 2-5 the colour parts) of
// costume B when asked and the look has one, else of costume A.
uint32_t look_colour(const Zk4Look& look, bool costume_b, int j)
{
    // Once costume B has a look of its own, a colour it leaves at 0 means none and does not fall
    // back to costume A's.
    bool b = costume_b && look.own_b;
    if (j == 0)
        return b ? look.b_hair_rgb : look.hair_rgb;
    if (j == 1)
        return b ? look.b_eye_rgb : look.eye_rgb;
    return b ? look.b_rgb[j - 2] : look.rgb[j - 2];
}

// The colour tables have one slot per fighter and costume, with none per side, so both players'
// looks must share it: the first look wins, and the second only fills in where the first has no
// colour.
uint32_t wanted_colour(const Zk4Look* looks_1, const Zk4Look* looks_2, int fighter, bool costume_b, int j)
{
    uint32_t c = look_colour(looks_1[fighter], costume_b, j);
    if (c == 0 && looks_2)
        c = look_colour(looks_2[fighter], costume_b, j);
    return c;
}

// The low byte stays 0 because the callers' mask 0xFFFFFF00 leaves it to the game. 0x804020
// becomes 0x20408000.
uint32_t rgb_bytes(uint32_t r, uint32_t g, uint32_t b)
{
    return (r << 8) | (g << 16) | (b << 24);
}

// The colour entries of one fighter's costume part.
void entry_writes(const Board& board, const Walk& w, int fighter, int costume, int part, uint32_t wanted,
                  int32_t base, bool masked, WriteSet& set)
{
    uint32_t slot = w.slot_table + (costume + 2u * fighter) * w.slot_stride;
    uint32_t array = usable(board, read32(board, slot + w.array_at));
    if (!array)
        return;
    uint32_t rgb = wanted & 0xFFFFFF;
    uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    bool wide = w.entry_size == 24;
    for (uint32_t k = 0; k < w.elements; ++k) {
        // Elements are either reached through a list of pointers or lie in a row, 16 bytes each,
        // which is room for the four part pointers.
        uint32_t element = w.pointer_array ? usable(board, read32(board, array + 4 * k)) : array + 16 * k;
        if (!element || !game_ram::inside(board, element, 16))
            continue;
        uint32_t run = usable(board, read32(board, element + 4u * part));
        if (!run)
            continue;
        // A run ends at the first entry whose leading number is above 1024, or after 16 entries,
        // so a bad pointer cannot lead the loop far.
        for (uint32_t n = 0; n < 16; ++n) {
            uint32_t e = run + n * w.entry_size;
            if (!game_ram::inside(board, e, w.entry_size))
                break;
            // The narrow form must look at 16 bits only: the upper half of the same word receives
            // the lightness and saturation bytes written below, and would push the number past
            // 1024 on the next call.
            uint32_t first = wide ? read32(board, e) : read16(board, e);
            if (first > 1024)
                break;
            uint32_t colour_at = e + (wide ? 16 : 8);
            uint32_t half_at = e + (wide ? 20 : 12);
            auto saved = board.recolour_cache.find(colour_at);
            // The game's own word decides, not the one now in RAM. If white is wanted, RAM holds
            // 0xFFFFFF in the colour bytes after the first call, and reading that back would turn
            // a plain entry into a white one.
            uint32_t w0 = saved != board.recolour_cache.end() ? saved->second : read32(board, colour_at);
            // An entry that is white in the game keeps its colour and gets its change through the
            // shifts instead.
            bool plain = w0 < 0xFFFFFF00;
            if (plain)
                set[colour_at] = {rgb_bytes(r, g, b), 0xFFFFFF00};
            // Half of each channel, rounded down, so 255 becomes 127; written for plain and white
            // entries alike.
            set[half_at] = {rgb_bytes(r / 2, g / 2, b / 2), 0xFFFFFF00};
            ColourShifts s = colour_shifts(rgb, base, plain, masked);
            if (wide) {
                set[e + 4] = {static_cast<uint32_t>(s.lightness), 0xFFFFFFFF};
                set[e + 8] = {static_cast<uint32_t>(s.saturation), 0xFFFFFFFF};
                // The hue takes only the low 16 bits, -90 being stored as 0xFFA6; the upper half
                // of the word stays the game's.
                set[e + 12] = {static_cast<uint16_t>(s.hue), 0x0000FFFF};
            } else {
                // Lightness goes to bits 16-23 and saturation to bits 24-31 as signed bytes, -10
                // being stored as 0xF6. The mask spares the entry's number in the low half.
                uint32_t bytes = ((s.lightness & 0xFFu) << 16) | ((s.saturation & 0xFFu) << 24);
                set[e] = {bytes, 0xFFFF0000};
                set[e + 4] = {static_cast<uint16_t>(s.hue), 0x0000FFFF};
            }
        }
    }
}

WriteSet colour_entry_writes(const Board& board, const Edition& ed, const Zk4Look* looks_1, const Zk4Look* looks_2,
                             bool plain)
{
    WriteSet set;
    const Walk* w = walk_of(ed.kind);
    if (!w)
        return set;
    for (int i = 0; i < 16; ++i) {
        for (int p = 0; p < 4; ++p) {
            for (int c = 0; c < 2; ++c) {
                uint32_t wanted = wanted_colour(looks_1, looks_2, i, c == 1, p + 2);
                if (wanted == 0)
                    continue;
                int v = costume_variant(i, c == 1);
                // With plain set, the base counts as unknown, so entries get their colours but no
                // computed shifts.
                int32_t base = plain ? -1 : base_colours[i][v][p].load(std::memory_order_relaxed);
                bool masked;
                {
                    std::lock_guard<std::mutex> lock(mask_mutex);
                    // Where masks exist, the recolour list carries the wanted colour with them, so
                    // entry_writes must not shift the white entries as well.
                    masked = !mask_lists[i][v][p + 2].empty();
                }
                entry_writes(board, *w, i, c, p, wanted, base, masked, set);
            }
        }
    }
    return set;
}

TexRecolourList recolour_list(const Zk4Look* looks_1, const Zk4Look* looks_2)
{
    auto list = std::make_shared<std::vector<TexRecolour>>();
    std::lock_guard<std::mutex> lock(mask_mutex);
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 6; ++j) {
            for (int v = 0; v < 2; ++v) {
                // The inverse of costume_variant: for a fighter whose bit is set, variant 0
                // belongs to costume B and variant 1 to costume A.
                bool costume_b = v != static_cast<int>((kSwappedVariants >> i) & 1);
                uint32_t colour = wanted_colour(looks_1, looks_2, i, costume_b, j);
                if (colour == 0)
                    continue;
                for (const auto& mask : mask_lists[i][v][j])
                    list->push_back({mask, colour & 0xFFFFFF});
            }
        }
    }
    // No entries gives null rather than an empty list, so same_list sees it as equal to having no
    // recolouring at all.
    if (list->empty())
        return nullptr;
    return list;
}

bool same_list(const TexRecolourList& a, const TexRecolourList& b)
{
    if (!a || !b)
        return a == b;
    return std::equal(a->begin(), a->end(), b->begin(), b->end(), [](const TexRecolour& x, const TexRecolour& y) {
        // Masks are compared by pointer, which is enough because make_tex_masks keeps the stored
        // objects when the same content arrives again.
        return x.mask == y.mask && x.colour == y.colour;
    });
}

void apply_writes(Board& board, const WriteSet& set)
{
    std::map<uint32_t, uint32_t>& saved = board.recolour_cache;
    // First undo: words written earlier but absent from the new set get the game's value back and
    // are forgotten. An empty set thus restores everything.
    for (auto it = saved.begin(); it != saved.end();) {
        if (set.count(it->first)) {
            ++it;
            continue;
        }
        game_ram::write32(board, it->first, it->second);
        it = saved.erase(it);
    }
    for (const auto& [offset, w] : set) {
        uint32_t current = read32(board, offset);
        // emplace does nothing if the offset is already saved, so the game's value from the first
        // write survives later calls, when RAM already holds a changed one.
        saved.emplace(offset, current);
        // Takes the masked bits from value and the rest from RAM: 0x11223344 with value 0xAABBCC00
        // and mask 0xFFFFFF00 becomes 0xAABBCC44.
        uint32_t next = current ^ ((current ^ w.value) & w.mask);
        if (next != current)
            game_ram::write32(board, offset, next);
    }
}

uint8_t item_byte(const Board& board, const Edition& ed, int fighter, int place, uint8_t item)
{
    if (!board.rom_board.disc)
        return 0;
    uint32_t first = ed.first_entry_number;
    // Also covers item 0, no item, since nothing is below 0. The limit of 192 applies only to
    // editions whose first entry number is 0.
    if (item <= first || (first == 0 && item > 192))
        return 0;
    std::vector<uint8_t> allowed = fighter_part_textures(board, fighter, place);
    // An empty list of part textures sets no limit; otherwise an item the fighter lacks at this
    // place is written as 0.
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), item) == allowed.end())
        return 0;
    // With a first entry number of 0 and a texture number base of 10, item 3 gives 12.
    return static_cast<uint8_t>(item + ed.texture_number_base - 1 - first);
}

void write_costume(Board& board, const Edition& ed, uint32_t record, int fighter, const Zk4Look& look, bool costume_b,
                   bool retro)
{
    bool b = costume_b && look.own_b;
    const uint8_t* items = b ? look.b_items : look.items;
    const uint8_t* colours = b ? look.b_colours : look.colours;
    const uint32_t* own = b ? look.b_rgb : look.rgb;
    uint8_t item_bytes[4] = {};
    uint32_t packed = 0;
    // For the first game's model, items and colour choices stay all zero, which also clears what
    // an earlier call wrote.
    if (!retro) {
        uint32_t field = (1u << ed.item_bits) - 1;
        for (int k = 0; k < 4; ++k) {
            item_bytes[k] = item_byte(board, ed, fighter, k, items[k]);
            // A part with a free colour gets choice 1, whatever choice the look holds for it.
            uint32_t choice = own[k] ? 1 : colours[k];
            // With 5 bits per part, choices 1, 2, 0, 3 pack to 1 + (2 << 5) + (3 << 15) = 0x18041.
            // Four parts of 4 bits fill 16 bits exactly, which is why the store below differs in
            // width.
            packed |= (choice & field) << (k * ed.item_bits);
        }
    }
    game_ram::write_bytes(board, record + (costume_b ? ed.items_b : ed.items_a), item_bytes, 4);
    uint32_t at = record + (costume_b ? ed.colours_b : ed.colours_a);
    if (ed.item_bits == 4)
        game_ram::write16(board, at, static_cast<uint16_t>(packed));
    else
        game_ram::write32(board, at, packed);
}

// Whether the side shows the fighter's first-game model (Halvane), keeping
// the game's retro byte in line with the look first.
bool shows_retro(Board& board, const Edition& ed, const Zk4Look* looks, int side)
{
    if (!ed.side_choice_table)
        return false;
    uint32_t h = read32(board, ed.side_choice_table + 4u * side);
    uint32_t k = read32(board, ed.side_choice_table + 8 + 4u * side);
    uint32_t retro_at = 0x293D8C + side, chosen_at = 0x299258 + side;
    uint32_t screen_at = screen_word_address(board);
    // The retro byte is changed only while the screen word is 2 and both words are in range; the
    // check on h also keeps the index into looks valid.
    if (screen_at && read32(board, screen_at) == 2 && k <= 1 && h <= 15) {
        // The look's zk1 forces 1. Without it, the byte keeps its value if the chosen byte is
        // nonzero and is cleared otherwise, so an earlier forced 1 does not linger.
        uint8_t v = looks[h].zk1 ? 1 : read8(board, chosen_at) != 0 ? read8(board, retro_at) : 0;
        game_ram::write8(board, retro_at, v);
    }
    return read8(board, retro_at) != 0 || read8(board, chosen_at) != 0 || k == 2 || k == 3;
}

void write_fighter_records(Board& board, const Edition& ed, const Zk4Look* looks_1, const Zk4Look* looks_2)
{
    for (int side = 0; side < 2; ++side) {
        if (!side_joined(board, ed, side))
            continue;
        // Side 2 uses the second set of looks if there is one, else it shares side 1's.
        const Zk4Look* looks = side == 1 && looks_2 ? looks_2 : looks_1;
        int fighter = side_fighter(board, ed, side);
        const Zk4Look& look = looks[fighter];
        uint32_t record = fighter_record(ed, side);
        bool retro = shows_retro(board, ed, looks, side);
        write_costume(board, ed, record, fighter, look, false, retro);
        write_costume(board, ed, record, fighter, look, true, retro);
        if (ed.look_flags) {
            auto flags = [](uint32_t eye_rgb, uint8_t eyes, uint32_t hair_rgb, uint8_t hair) {
                // Eyes take bits 0-1 and hair bits 2-3, a free colour again counting as choice 1.
                // Eyes choice 2 with a free hair colour gives 2 | 4 = 6, and if costume B has no
                // look of its own the byte becomes 0x66.
                return (eye_rgb ? 1 : eyes & 3) | (hair_rgb ? 4 : (hair << 2) & 12);
            };
            bool b = look.own_b;
            int a_bits = flags(look.eye_rgb, look.eyes, look.hair_rgb, look.hair);
            int b_bits = b ? flags(look.b_eye_rgb, look.b_eyes, look.b_hair_rgb, look.b_hair) : a_bits;
            game_ram::write8(board, record + ed.look_flags, static_cast<uint8_t>(a_bits | (b_bits << 4)));
        }
        if (ed.look_bits) {
            uint16_t v = read16(board, record + ed.look_bits);
            // Only bits 5-6 change, so moves 2 sets 0x40 and the game's other bits in the word
            // survive.
            game_ram::write16(board, record + ed.look_bits,
                              static_cast<uint16_t>((v & ~0x60) | ((look.moves << 5) & 0x60)));
        }
    }
}

} // namespace

void make_tex_masks(int fighter, int variant, int slot, std::vector<TexMask> masks)
{
    if (fighter < 0 || fighter > 15 || variant < 0 || variant > 1 || slot < 0 || slot > 5)
        return;
    MaskList list;
    list.reserve(masks.size());
    // The masks are moved into shared objects before the lock is taken, so readers of the lists
    // wait only for the comparison and the swap.
    for (TexMask& m : masks)
        list.push_back(std::make_shared<const TexMask>(std::move(m)));
    std::lock_guard<std::mutex> lock(mask_mutex);
    MaskList& stored = mask_lists[fighter][variant][slot];
    // Differing lengths also compare unequal. The hash comes first because it settles most
    // differences without comparing the bytes.
    bool same = std::equal(list.begin(), list.end(), stored.begin(), stored.end(), [](const auto& a, const auto& b) {
        return a->content_hash == b->content_hash && a->width == b->width && a->height == b->height &&
               a->bytes == b->bytes;
    });
    if (same)
        return;
    // The old masks end up in list, which is destroyed after the lock is released; any still held
    // by a recolour list live on.
    stored.swap(list);
    tex_colour_changes.fetch_add(1);
}

std::vector<std::shared_ptr<const TexMask>> tex_masks(int fighter, int variant, int slot)
{
    if (fighter < 0 || fighter > 15 || variant < 0 || variant > 1 || slot < 0 || slot > 5)
        return {};
    std::lock_guard<std::mutex> lock(mask_mutex);
    // Returns a copy of the pointers, so the masks stay valid for the caller after a later
    // replacement or reset.
    return mask_lists[fighter][variant][slot];
}

void set_base_colour(int fighter, int variant, int part, int32_t colour)
{
    if (fighter < 0 || fighter > 15 || variant < 0 || variant > 1 || part < 0 || part > 3)
        return;
    // exchange hands back the old colour in the same step, so only a real change is counted.
    if (base_colours[fighter][variant][part].exchange(colour) != colour)
        tex_colour_changes.fetch_add(1);
}

void reset_tex_masks()
{
    {
        std::lock_guard<std::mutex> lock(mask_mutex);
        for (auto& fighter : mask_lists)
            for (auto& variant : fighter)
                for (MaskList& list : variant)
                    list.clear();
    }
    for (auto& fighter : base_colours)
        for (auto& variant : fighter)
            for (auto& colour : variant)
                colour.store(-1);
    tex_colour_changes.fetch_add(1);
}

int costume_variant(int fighter, bool costume_b)
{
    // Fighter 1 has its bit set in 0x8632, so its costume A is variant 1 and B variant 0; fighter
    // 0 has A as 0 and B as 1.
    return (costume_b ? 1 : 0) ^ static_cast<int>((kSwappedVariants >> (fighter & 15)) & 1);
}

// Compares luma and the red and blue differences from it. From base red 0xFF0000 to wanted green
// 0x00FF00, luma goes from 0.299 to 0.587, giving lightness 29; the colour strength goes from
// 0.762 to 0.830, giving saturation 9; the angle changes by -248 degrees, which wraps to hue 112.
ColourShifts colour_shifts(uint32_t wanted, int32_t base, bool plain_entry, bool masked)
{
    ColourShifts s;
    auto split = [](uint32_t c, float& r, float& g, float& b) {
        r = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
        g = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
        b = static_cast<float>(c & 0xFF) / 255.0f;
    };
    auto luma = [](float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; };
    float yw, cwr, cwb;
    if (plain_entry) {
        // A plain entry already carries the wanted colour, so the texture is steered to a light
        // grey instead. From base red this gives lightness 50 and saturation -100, and the hue is
        // left alone.
        yw = 0.8f;
        cwr = cwb = 0.0f;
    } else {
        if (masked)
            return s;
        float r, g, b;
        split(wanted, r, g, b);
        yw = luma(r, g, b);
        cwr = r - yw;
        cwb = b - yw;
    }
    if (base < 0)
        return s;
    float ru, gu, bu;
    split(static_cast<uint32_t>(base), ru, gu, bu);
    float yu = luma(ru, gu, bu);
    float cur = ru - yu, cub = bu - yu;
    // Limited to a signed byte, as the 16-byte entries keep only 8 bits of each value.
    auto clamp8 = [](float v) { return static_cast<int>(std::clamp(std::round(v), -128.0f, 127.0f)); };
    s.lightness = clamp8((yw - yu) * 100.0f);
    float cu = std::sqrt(cur * cur + cub * cub);
    float cw = std::sqrt(cwr * cwr + cwb * cwb);
    // A nearly grey base has no usable angle, and dividing by its tiny strength would blow up the
    // saturation.
    if (cu < 0.02f)
        return s;
    s.saturation = clamp8((cw / cu - 1.0f) * 100.0f);
    // A nearly grey target has no meaningful hue either, but its lightness and saturation still
    // count.
    if (cw < 0.01f)
        return s;
    float degrees = (std::atan2(cwr, cwb) - std::atan2(cur, cub)) * 180.0f / 3.1415927f;
    int hue = static_cast<int>(std::round(degrees));
    // Adding 540 before the second remainder keeps it positive, so the result lies in -180 to 179.
    s.hue = ((hue % 360) + 540) % 360 - 180;
    return s;
}

void recolour_textures(Board& board, const Zk4Look* looks_1, const Zk4Look* looks_2, bool plain)
{
    const Edition* ed = edition_of(board);
    if (!ed)
        return;
    // The guard word must already hold RTS and MOV #0,R0, or nothing is touched; an edition with
    // guard 0 skips the check.
    if (ed->patch_guard && read32(board, ed->patch_guard) != 0xE000000B)
        return;
    // Both loops check every place before the first write, so unfamiliar code at one place leaves
    // all of them unchanged. The patched value is accepted too, since this runs again on code it
    // has already patched.
    for (const CodePatch16& p : ed->code_patches16) {
        uint16_t v = read16(board, p.offset);
        if (v != p.game_value && v != p.patch_value)
            return;
    }
    for (const CodePatch32& p : ed->code_patches32) {
        uint32_t v = read32(board, p.offset);
        if (v != p.game_value && v != p.patch_value)
            return;
    }
    // Null looks_1 means off: the game's code goes back, and the empty set and null list below
    // undo the colours.
    for (const CodePatch16& p : ed->code_patches16)
        game_ram::write16(board, p.offset, looks_1 ? p.patch_value : p.game_value);
    for (const CodePatch32& p : ed->code_patches32)
        game_ram::write32(board, p.offset, looks_1 ? p.patch_value : p.game_value);

    WriteSet set;
    TexRecolourList list;
    if (looks_1) {
        set = colour_entry_writes(board, *ed, looks_1, looks_2, plain);
        list = recolour_list(looks_1, looks_2);
    }
    // An equal list leaves the board's present pointer in place instead of swapping in a new
    // object.
    if (!same_list(list, board.recolour_list))
        board.recolour_list = std::move(list);
    apply_writes(board, set);
    if (looks_1)
        write_fighter_records(board, *ed, looks_1, looks_2);
}

} // namespace orvex2
