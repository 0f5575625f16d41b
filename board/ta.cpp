// The display-list intake: list buffers, the parameter state table, tile
// stamping, the region-array walk and the frame hand-over.
#include "board/ta.h"

#include "board/quarn.h"
#include "board/scheduler.h"
#include "board/tamsel.h"

#include <cstring>

namespace orvex2 {

namespace {

// Graphics core registers, by offset from 0x5F8000.
constexpr uint32_t kRegIntakeReset = 0x008;
constexpr uint32_t kRegRenderStart = 0x014;
constexpr uint32_t kRegRegionArray = 0x02C;
constexpr uint32_t kRegRegionFormat = 0x07C;  // bit 21: 24-byte region entries
constexpr uint32_t kRegObjectLists = 0x124;   // the list's key
constexpr uint32_t kRegParamStart = 0x128;
constexpr uint32_t kRegBlockPointer = 0x134;
constexpr uint32_t kRegParamPointer = 0x138;
constexpr uint32_t kRegTiles = 0x13C;         // bits 0-5 columns - 1, 16-19 rows - 1
constexpr uint32_t kRegListSizes = 0x140;     // two bits per list type, four apart
constexpr uint32_t kRegListInit = 0x144;
constexpr uint32_t kRegListContinue = 0x160;
constexpr uint32_t kRegBlockStart = 0x164;

constexpr uint32_t kEmpty = 0x80000000;  // a region entry's list pointer with nothing behind it

// End-of-list interrupts of list types 0-4, in both normal status words.
constexpr uint32_t kEndOfList[5] = {1u << 7, 1u << 8, 1u << 9, 1u << 10, 1u << 21};

// A 32-bit view address in the 64-bit storage layout.
uint32_t vram_offset(uint32_t a) { return ((a & 0x3FFFFC) << 1) | (a & 0x800000) | ((a >> 20) & 4); }

// The next state after a polygon header whose control word has bits 2-6 of
// `low` (in place at bit 2): the header's second half when it is 64 bytes
// long (or has no vertex type), else the vertex size.
uint8_t after_header(uint32_t low)
{
    uint32_t f = low << 2;
    int t = Ta::vertex_type(f);
    if (t < 0)
        return 4;
    if (Ta::long_header(f))
        return Ta::big_vertex(t) ? 5 : 4;
    return Ta::big_vertex(t) ? 2 : 1;
}

} // namespace

int Ta::vertex_type(uint32_t pcw)
{
    bool textured = pcw & 8;
    bool two_volumes = pcw & 0x40;
    uint32_t colour = (pcw >> 4) & 3;
    int uv16 = pcw & 1;
    if (!textured) {
        static constexpr int one[4] = {0, 1, 2, 2};
        static constexpr int two[4] = {9, -1, 10, 10};
        return two_volumes ? two[colour] : one[colour];
    }
    static constexpr int one[4] = {3, 5, 7, 7};
    static constexpr int two[4] = {11, -1, 13, 13};
    int base = two_volumes ? two[colour] : one[colour];
    return base < 0 ? -1 : base + uv16;
}

void Ta::build_table()
{
    for (uint32_t row = 0; row < 8; ++row)
        table[row].fill(static_cast<uint8_t>(0x80 + row));
    auto at = [](uint32_t para, uint32_t low) { return (para << 5) | low; };
    for (uint32_t low = 0; low < 32; ++low) {
        uint8_t h = after_header(low);
        // Rows 0-3: between objects, 32-byte vertices, 64-byte vertices,
        // modifier volume. 0x10 asks for the list type to be looked at.
        const uint8_t rows[4][5] = {
            // end, control, polygon, sprite, vertex
            {0x10, 0, 0x10, 0x10, 0x80},
            {0x10, 1, h, 2, 1},
            {0x10, 2, h, 2, 6},
            {0x10, 3, 3, 0x83, 7},
        };
        for (uint32_t row = 0; row < 4; ++row) {
            table[row][at(0, low)] = rows[row][0];
            table[row][at(1, low)] = rows[row][1];
            table[row][at(2, low)] = rows[row][1];
            table[row][at(4, low)] = rows[row][2];
            table[row][at(5, low)] = rows[row][3];
            table[row][at(7, low)] = rows[row][4];
        }
    }
    // Rows 4-7 take the second half of a 64-byte header, vertex or volume
    // vertex, whatever its first word says.
    table[4].fill(1);
    table[5].fill(2);
    table[6].fill(2);
    table[7].fill(3);
}

void Ta::init()
{
    build_table();
    scheduler->slots[kSlotRenderDone].handler = [this](int, int) {
        render_done();
        return 0;
    };
    scheduler->slots[kSlotQuarnCopy].handler = [this](int, int) {
        quarn_status |= quarn::kStatusCopyDone;
        return 0;
    };
}

void Ta::reset()
{
    lists.clear();
    current = -1;
    render_count = 1;
    continue_count = 0;
    params_accepted = params_dropped = quarn_commands = quarn_errors = frames = 0;
    state = 0;
    latched_type = kNoListType;
    quarn_status = 0;
    quarn_command.fill(0);
    pending_half = 0;
    vertex_mode = 0;
    list_type = -1;
}

uint32_t Ta::vram32(uint32_t address) const
{
    uint32_t v;
    std::memcpy(&v, video_ram + vram_offset(address), 4);
    return v;
}

void Ta::mark_vram(uint32_t offset)
{
    vram_page_marks[offset >> 12] = *vram_generation;
    vram_page_generation[offset >> 12] = *generation;
}

// The region array's first entry may be a dummy with every list empty; the
// walk then starts at the second. An entry with bit 29 set is 24 bytes long
// whatever the format register says.
Ta::RegionArray Ta::region_array() const
{
    uint32_t start = tamsel->reg(kRegRegionArray);
    uint32_t size = (tamsel->reg(kRegRegionFormat) & (1u << 21)) ? 24 : 20;
    bool all_empty = true;
    for (uint32_t p = 4; p < size; p += 4)
        all_empty = all_empty && (vram32(start + p) & kEmpty);
    if (all_empty)
        start += size;
    if (vram32(start) & (1u << 29))
        size = 24;
    return {start, size};
}

bool Ta::write_register(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case kRegIntakeReset:
        if (value & 1)
            state = 0;
        return true;
    case kRegRenderStart:
        render_start();
        return true;
    case kRegListInit:
        if (value & 0x80000000) {
            start_list(false);
            tamsel->set_reg(kRegBlockPointer, tamsel->reg(kRegBlockStart));
            tamsel->set_reg(kRegParamPointer, tamsel->reg(kRegParamStart));
        }
        return true;
    case kRegListContinue:
        start_list(true);
        return false;
    default:
        return false;
    }
}

void Ta::start_list(bool is_continue)
{
    continue_count = is_continue ? continue_count + 1 : 0;
    uint32_t key = tamsel->reg(kRegObjectLists);
    int found = -1, stale = -1;
    for (size_t i = 0; i < lists.size(); ++i) {
        if (lists[i].key == key) {
            found = static_cast<int>(i);
            break;
        }
        if (static_cast<int32_t>(static_cast<uint32_t>(render_count) - static_cast<uint32_t>(lists[i].stamp)) >
            kStaleRenders)
            stale = static_cast<int>(i);
    }
    if (found < 0 && stale < 0 && lists.size() >= kMaxLists) {
        // As many lists open as a save state can hold: the one started or
        // continued longest ago makes room.
        stale = 0;
        for (size_t i = 1; i < lists.size(); ++i)
            if (static_cast<int32_t>(static_cast<uint32_t>(lists[i].stamp) -
                                     static_cast<uint32_t>(lists[stale].stamp)) < 0)
                stale = static_cast<int>(i);
    }
    if (found < 0 && stale >= 0) {
        // A buffer taken over for another list keeps none of the old list's
        // data, on a continue as well as on an init.
        found = stale;
        lists[found].key = key;
        lists[found].params.clear();
        lists[found].quarn_records.clear();
    } else if (found < 0) {
        ListBuffer& fresh = lists.emplace_back();
        fresh.key = key;
        if (!pool.empty()) {
            fresh.params = std::move(pool.back());
            pool.pop_back();
        }
        if (!pool.empty()) {
            fresh.quarn_records = std::move(pool.back());
            pool.pop_back();
        }
        found = static_cast<int>(lists.size() - 1);
    }
    ListBuffer& list = lists[found];
    list.stamp = render_count;
    if (!is_continue) {
        list.params.clear();
        list.quarn_records.clear();
    }
    current = found;

    RegionArray regions = region_array();
    stamp_tiles(vram32(regions.start + static_cast<uint32_t>(continue_count) * regions.entry_size + 4));

    state = 0;
    latched_type = kNoListType;
    vertex_mode = 0;
    list_type = -1;
}

// Writes the list's key into the first word of every tile's block of one
// list type, so that the render start, reading the blocks through the
// region array, finds this buffer again.
void Ta::stamp_tiles(uint32_t opaque_pointer)
{
    uint32_t sizes = tamsel->reg(kRegListSizes);
    uint32_t tiles_reg = tamsel->reg(kRegTiles);
    uint32_t rows = ((tiles_reg >> 16) & 0xF) + 1;
    uint32_t columns = (tiles_reg & 0x3F) + 1;
    uint32_t tiles = rows * columns;
    auto block = [&](int shift) {
        uint32_t size = (sizes >> shift) & 3;
        return size ? 16u << size : 0u;
    };
    // Opaque, opaque volume, translucent, translucent volume, punch-through.
    const uint32_t op = block(0), omv = block(4), tr = block(8), tmv = block(12), pt = block(16);
    uint32_t start = tamsel->reg(kRegObjectLists);
    uint32_t size = 0;
    if (op && !(opaque_pointer & kEmpty)) {
        size = op;
    } else {
        start += tiles * (op + omv);
        if (tr) {
            size = tr;
        } else {
            start += tiles * tmv;
            size = pt;
        }
    }
    if (!size)
        return;
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < columns; ++x) {
            uint32_t offset = vram_offset(start + y * columns * size + x * size);
            uint32_t key = tamsel->reg(kRegObjectLists);
            std::memcpy(video_ram + offset, &key, 4);
            mark_vram(offset);
        }
    }
}

void Ta::parameter(const uint32_t words[8])
{
    if (current < 0) {
        ++params_dropped;
        return;
    }
    ++params_accepted;
    if (capture) {
        std::vector<uint8_t>& stream = lists[current].params;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
        stream.insert(stream.end(), bytes, bytes + 32);
    }
    uint32_t pcw = words[0];
    uint32_t para = pcw >> 29;
    uint32_t k = ((pcw >> 2) & 0x1F) | (para << 5);
    uint8_t e = table[state][k];
    state = e;
    if (e <= 0x0F)
        return;
    if (e >= 0x80) {
        state = table[e & 7][k] & 0x0F;
        return;
    }
    auto latch = [&] {
        if (latched_type == kNoListType)
            latched_type = static_cast<int32_t>((pcw >> 24) & 7);
    };
    switch (para) {
    case 0:  // end of list
        latch();
        if (latched_type <= 4)
            tamsel->raise_normal(kEndOfList[latched_type], true);
        latched_type = kNoListType;
        state = table[0][k] & 0x0F;
        break;
    case 4:  // polygon or modifier-volume header; odd list types are volumes
        latch();
        state = table[(latched_type & 1) ? 3 : 1][k] & 0x0F;
        break;
    case 5:  // sprite header
        latch();
        state = table[1][k] & 0x0F;
        break;
    default:
        state = table[e & 7][k] & 0x0F;
    }
}

void Ta::take_stream(std::vector<uint8_t>& from, std::vector<uint8_t>& into)
{
    if (into.empty()) {
        std::swap(from, into);
    } else {
        into.insert(into.end(), from.begin(), from.end());
        from.clear();
    }
    if (pool.size() < kPoolSize)
        pool.push_back(std::move(from));
}

void Ta::render_start()
{
    frame.params.clear();
    frame.quarn_records.clear();

    // The keys stamped into the lists of the first tile, in region order.
    RegionArray regions = region_array();
    uint32_t keys[10];
    int count = 0;
    uint32_t first = vram32(regions.start);
    for (uint32_t entry = regions.start; count < 10; entry += regions.entry_size) {
        uint32_t control = vram32(entry);
        if ((control ^ first) & 0x3FFC)
            break;  // another tile
        uint32_t pointer = kEmpty;
        for (uint32_t at : {4u, 12u, 20u}) {
            if (at >= regions.entry_size)
                break;
            uint32_t p = vram32(entry + at);
            if (!(p & kEmpty)) {
                pointer = p;
                break;
            }
        }
        if (pointer & kEmpty)
            break;
        keys[count++] = vram32(pointer);
        if (control & 0x80000000)
            break;  // the last entry
    }
    auto find = [&](uint32_t key) {
        for (size_t i = 0; i < lists.size(); ++i)
            if (lists[i].key == key)
                return static_cast<int>(i);
        return -1;
    };
    if (count == 0 || find(keys[0]) < 0) {
        scheduler->schedule(kSlotRenderDone, kEmptyRenderCycles);
        return;
    }
    for (int k = 0; k < count; ++k) {
        int i = find(keys[k]);
        if (i < 0)
            continue;
        take_stream(lists[i].params, frame.params);
        take_stream(lists[i].quarn_records, frame.quarn_records);
        lists.erase(lists.begin() + i);
        if (i == current)
            current = -1;
        else if (i < current)
            --current;
    }
    scheduler->schedule(kSlotRenderDone, kRenderDoneCycles);
    if (capture && callback) {
        std::memcpy(frame.regs.data(), tamsel->regs.data(), frame.regs.size());
        callback(frame);
    }
    ++frames;
    ++render_count;
}

void Ta::render_done()
{
    for (uint32_t bit : {2u, 1u, 0u})
        tamsel->raise_normal(1u << bit, true);
}

} // namespace orvex2
