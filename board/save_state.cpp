// Saving and loading the whole board: the header, the four memories whole or
// by changed 4 KB pages, and the device section in its fixed row order.
#include "board/save_state.h"

#include "board/board.h"
#include "platform/process/memory.h"

#include <cassert>
#include <cstring>

namespace orvex2 {

namespace save_state {

void write_devices(Writer& out, const Board& board)
{
    write_cpu(out, board);
    write_scheduler(out, board);
    write_onchip(out, board);
    write_tamsel(out, board);
    write_rom_board(out, board);
    write_serial_bus(out, board);
    write_display_lists(out, board);
    write_sound(out, board);
    write_serial_eeproms(out, board);
    write_board_rows(out, board);
}

bool read_devices(Reader& in, Board& board)
{
    Staged staged;
    read_cpu(in, board, staged);
    read_scheduler(in, board, staged);
    read_onchip(in, board, staged);
    read_tamsel(in, board, staged);
    read_rom_board(in, board);
    read_serial_bus(in, board);
    read_display_lists(in, board);
    read_sound(in, board);
    read_serial_eeproms(in, board);
    read_board_rows(in, board);
    return in.ok() && in.at_end();
}

} // namespace save_state

namespace {

using namespace save_state;

constexpr uint32_t kNotTracking = 0xFFFFFFFF;

// The producers hold no more than the format's limits.
static_assert(Ta::kMaxLists == kMaxListBuffers);
static_assert(Lurrow::kMaxPending == kMaxPendingAnswers);
static_assert(Board::Unclaimed::kMaxEntries == kMaxLastValues);

uint32_t get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

struct Memory {
    uint8_t* bytes;
    size_t size;
    uint32_t* generations;  // one per page
    size_t at;              // offset in the state
};

// Copies the memory into the state whole, or only the pages written after
// generation `base`.
void save_memory(const Memory& m, uint8_t* state, bool incremental, uint32_t base)
{
    uint8_t* to = state + m.at;
    if (!incremental) {
        std::memcpy(to, m.bytes, m.size);
        return;
    }
    for (size_t page = 0; page < m.size / kPageSize; ++page)
        if (m.generations[page] > base)
            std::memcpy(to + page * kPageSize, m.bytes + page * kPageSize, kPageSize);
}

// Restores the pages written after generation h (`by_generation`), or every
// page that differs from the state's. A restored page counts as written now.
template <typename Restored>
void load_memory(const Memory& m, const uint8_t* state, bool by_generation, uint32_t h, uint32_t now,
                 Restored&& restored)
{
    const uint8_t* from = state + m.at;
    for (size_t page = 0; page < m.size / kPageSize; ++page) {
        uint8_t* here = m.bytes + page * kPageSize;
        const uint8_t* there = from + page * kPageSize;
        if (by_generation ? m.generations[page] <= h : std::memcmp(here, there, kPageSize) == 0)
            continue;
        std::memcpy(here, there, kPageSize);
        m.generations[page] = now;
        restored(static_cast<uint32_t>(page));
    }
}

} // namespace

void Board::save_state(std::vector<uint8_t>& out)
{
    // A base is a state of this board since its last reset; its generation
    // lies behind the current one.
    bool base_known = out.size() >= kFixedSize && std::memcmp(out.data(), kMagic, 4) == 0 &&
                      get32(out.data() + 4) == kVersion && get32(out.data() + 8) == board_id &&
                      get32(out.data() + 12) == reset_epoch && get32(out.data() + 16) < generation;
    uint32_t base = base_known ? get32(out.data() + 16) : 0;

    // System RAM is written by compiled code without the bus; only the
    // recompiler's page tracking knows its pages, and only while its page
    // flags have not been rebuilt since it was armed.
    bool system_incremental = false;
    sh4::Recompiler* rec = cpu.rec;
    if (rec) {
        if (rec->page_generation != page_generations.system.data()) {
            rec->page_generation = page_generations.system.data();
            rec->generation = &generation;
            tracking_generation = kNotTracking;
        }
        if (rec->flag_epoch != recompiler_epoch)
            tracking_generation = kNotTracking;
        else
            system_incremental = base_known && tracking_generation != kNotTracking && base >= tracking_generation;
    }

    // A first save into this buffer: its memories take large pages, with
    // room for the devices behind them, so that the writes below never move it.
    if (out.capacity() < kFixedSize)
        out = proc::large_buffer(kFixedSize, 0, kFixedSize + (8u << 20));
    else
        out.resize(kFixedSize);
    uint8_t* state = out.data();
    std::memcpy(state, kMagic, 4);
    put32(state + 4, kVersion);
    put32(state + 8, board_id);
    put32(state + 12, reset_epoch);
    put32(state + 16, generation);
    put32(state + 20, 0);
    save_memory({system_ram.data(), kSystemRamSize, page_generations.system.data(), kSystemRamAt}, state,
                system_incremental, base);
    save_memory({sound_ram.data(), kSoundRamSize, page_generations.sound.data(), kSoundRamAt}, state, base_known,
                base);
    save_memory({video_ram.data(), kVideoRamSize, page_generations.video.data(), kVideoRamAt}, state, base_known,
                base);
    save_memory({quarn_ram.data(), kQuarnRamSize, page_generations.quarn.data(), kQuarnRamAt}, state, base_known,
                base);
    Writer writer(out);
    write_devices(writer, *this);

    if (rec) {
        if (tracking_generation == kNotTracking)
            tracking_generation = generation;
        rec->arm_page_tracking();
        recompiler_epoch = rec->flag_epoch;
    }
    ++generation;
}

bool Board::load_state(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < kFixedSize || std::memcmp(bytes, kMagic, 4) != 0 || get32(bytes + 4) != kVersion ||
        get32(bytes + 20) != 0)
        return false;
    // Everything is checked before anything changes.
    {
        Reader check(bytes + kFixedSize, size - kFixedSize, false);
        if (!read_devices(check, *this))
            return false;
    }

    const uint32_t h = get32(bytes + 16);
    const bool same_board = get32(bytes + 8) == board_id && get32(bytes + 12) == reset_epoch && h < generation;

    sh4::Recompiler* rec = cpu.rec;
    bool system_by_generation = rec && rec->page_generation == page_generations.system.data() &&
                                rec->flag_epoch == recompiler_epoch && same_board &&
                                tracking_generation != kNotTracking && h >= tracking_generation;
    if (rec && rec->flag_epoch != recompiler_epoch)
        tracking_generation = kNotTracking;
    load_memory({system_ram.data(), kSystemRamSize, page_generations.system.data(), kSystemRamAt}, bytes,
                system_by_generation, h, generation, [rec](uint32_t page) {
                    // Compiled code on a page whose bytes change is dropped.
                    if (rec && (rec->page_flags_at[page] & 1))
                        rec->write_notify(page * kPageSize, kPageSize, page);
                });
    load_memory({sound_ram.data(), kSoundRamSize, page_generations.sound.data(), kSoundRamAt}, bytes, same_board,
                h, generation, [](uint32_t) {});
    load_memory({video_ram.data(), kVideoRamSize, page_generations.video.data(), kVideoRamAt}, bytes, same_board,
                h, generation, [this](uint32_t page) { vram_page_marks[page] = vram_generation; });
    load_memory({quarn_ram.data(), kQuarnRamSize, page_generations.quarn.data(), kQuarnRamAt}, bytes, same_board,
                h, generation, [](uint32_t) {});

    Reader apply(bytes + kFixedSize, size - kFixedSize, true);
    bool applied = read_devices(apply, *this);
    assert(applied);
    (void)applied;
    // The sound chip's line towards the SH-4 is the external status bit it
    // drives.
    brell.sh4_line_raised = (tamsel.external & kExtSound) != 0;
    return true;
}

} // namespace orvex2
