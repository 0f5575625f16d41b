// The emulated arcade board: CPU state, scheduler, devices and memories in
// one object that is the SH-4's bus.
#pragma once

#include "board/lurrow.h"
#include "board/onchip.h"
#include "board/rom_board.h"
#include "board/scheduler.h"
#include "board/serial_eeprom.h"
#include "board/sh4/sh4.h"
#include "board/ta.h"
#include "board/tamsel.h"
#include "sound/brell.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvex2 {

// One texture-recolouring entry; defined and used by the game-knowledge code.
struct TexRecolour;

inline constexpr size_t kSystemRamSize = 32u << 20;
inline constexpr size_t kSoundRamSize = 8u << 20;
inline constexpr size_t kVideoRamSize = 16u << 20;
inline constexpr size_t kQuarnRamSize = 32u << 20;
inline constexpr size_t kOcRamSize = 8192;
inline constexpr size_t kBackupRamSize = 32768;
inline constexpr size_t kPageSize = 4096;

class Board final : public sh4::Bus {
public:
    // Accesses to nothing. Past kMaxEntries addresses per map, new ones are
    // no longer remembered (their reads give 0, their counts are dropped),
    // so a program that sweeps the address space cannot exhaust the host.
    struct Unclaimed {
        static constexpr size_t kMaxEntries = 65536;
        std::map<uint32_t, uint32_t> last_value;
        std::map<uint32_t, uint64_t> reads;
        std::map<uint32_t, uint64_t> writes;
        // The TA parameter areas and areas 6 and 7: counted, never remembered.
        std::map<uint32_t, uint64_t> ta_reads;
        std::map<uint32_t, uint64_t> ta_writes;
    };

    // One generation word per 4 KB page, for the save state.
    struct PageGenerations {
        std::vector<uint32_t> system;  // kept by the recompiler's write watch
        std::vector<uint32_t> sound;
        std::vector<uint32_t> video;
        std::vector<uint32_t> quarn;
    };

    sh4::Cpu cpu;
    Scheduler scheduler;
    OnChip onchip;
    Tamsel tamsel;
    RomBoard rom_board;
    Lurrow lurrow;
    Ta ta;
    Brell brell;
    // The main EEPROM image with the bytes of every 16-bit word exchanged;
    // each reset copies it into the serial-to-JVS bridge.
    std::array<uint8_t, 128> eeprom_image{};
    SerialEeprom main_serial_eeprom;
    SerialEeprom rom_serial_eeprom;
    std::vector<uint8_t> bios;
    std::vector<uint8_t> system_ram;
    std::vector<uint8_t> sound_ram;
    std::vector<uint8_t> video_ram;  // in its 64-bit layout
    // The frame copy takes every video RAM page whose mark is newer than the
    // generation it saw last time.
    uint32_t vram_generation = 1;
    std::vector<uint32_t> vram_page_marks;
    std::vector<uint8_t> quarn_ram;
    // Called at every field end, before the CPU's run stops.
    std::function<void()> field_hook;
    std::shared_ptr<const std::vector<TexRecolour>> recolour_list;
    std::map<uint32_t, uint32_t> recolour_cache;
    Unclaimed unclaimed;
    std::array<uint8_t, kOcRamSize> oc_ram{};
    std::array<uint8_t, kBackupRamSize> backup_ram{};
    uint64_t converter_drops = 0;
    uint32_t board_control = 15;
    uint32_t quarn_reg_10 = 0;
    uint32_t quarn_reg_30 = 0x31;
    uint32_t generation = 1;
    uint32_t board_id = 0;
    uint32_t reset_epoch = 0;
    uint32_t tracking_generation = 0xFFFFFFFF;
    uint64_t recompiler_epoch = 0;
    PageGenerations page_generations;

    // `serial_eeprom` is used only when it holds 132 bytes, `eeprom` only
    // when it holds 128; the BIOS must be 2 MB. Does not reset the board.
    Board(std::vector<unsigned char> bios, const std::vector<unsigned char>& serial_eeprom,
          const std::vector<unsigned char>& eeprom);
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
    ~Board() override = default;

    void reset();
    void power_on_events();

    // The board's whole state as a "ZK4S" save state. When `out` already
    // holds a state of this board since its last reset, only the memory
    // pages written since that state are copied again.
    void save_state(std::vector<uint8_t>& out);
    // Restores a state; false, with the board unchanged, when the state is
    // malformed or out of range. A state of this board restores only the
    // pages written since it; any other is compared page by page.
    bool load_state(const uint8_t* bytes, size_t size);

    // sh4::Bus. The delay-slot fetches and the floating-point moves come
    // here even for system RAM; those take the short way, which does what
    // the full decode would (the CPU's direct test is the decode's test for
    // system RAM).
    uint16_t fetch16(uint32_t address) override
    {
        if (cpu.direct(address, 2))
            return ram_get<uint16_t>(address);
        return static_cast<uint16_t>(load16(address));
    }
    uint8_t read8(uint32_t address) override { return static_cast<uint8_t>(load8(address)); }
    uint16_t read16(uint32_t address) override { return static_cast<uint16_t>(load16(address)); }
    uint32_t read32(uint32_t address) override
    {
        if (cpu.direct(address, 4))
            return ram_get<uint32_t>(address);
        return load32(address);
    }
    uint64_t read64(uint32_t address) override
    {
        if (cpu.direct(address, 8))
            return ram_get<uint64_t>(address);
        return load32(address) | (static_cast<uint64_t>(load32(address + 4)) << 32);
    }
    void write8(uint32_t address, uint8_t value) override { store8(address, value); }
    void write16(uint32_t address, uint16_t value) override { store16(address, value); }
    void write32(uint32_t address, uint32_t value) override
    {
        if (!cpu.direct(address, 4)) {
            store32(address, value);
            return;
        }
        std::memcpy(system_ram.data() + (address & 0x1FFFFFF), &value, 4);
        cpu.notify_write(address, 4);
    }
    void write64(uint32_t address, uint64_t value) override
    {
        write32(address, static_cast<uint32_t>(value));
        write32(address + 4, static_cast<uint32_t>(value >> 32));
    }
    void flush_store_queue(uint32_t address, const uint32_t data[8]) override;
    void tick() override { scheduler.tick(); }

    template <typename T> T ram_get(uint32_t address) const
    {
        T v;
        std::memcpy(&v, system_ram.data() + (address & 0x1FFFFFF), sizeof(T));
        return v;
    }

    uint32_t load8(uint32_t address);
    uint32_t load16(uint32_t address);
    uint32_t load32(uint32_t address);
    void store8(uint32_t address, uint32_t value);
    void store16(uint32_t address, uint32_t value);
    void store32(uint32_t address, uint32_t value);
    uint32_t area0_load8(uint32_t address);
    uint32_t area0_load16(uint32_t address);
    void area0_store8(uint32_t address, uint32_t value);

    uint32_t read_unmapped(uint32_t key, uint32_t width);
    void write_unmapped(uint32_t key, uint32_t value, uint32_t width);

    // The game's entry address: the little-endian word at byte 1,056 of the
    // game image, 0 when there is none.
    uint32_t entry_word() const;

private:
    template <unsigned W> uint32_t load(uint32_t address);
    template <unsigned W> void store(uint32_t address, uint32_t value);
    template <unsigned W> uint32_t area0_load(uint32_t address);
    template <unsigned W> void area0_store(uint32_t address, uint32_t value);
    uint32_t area2_load(uint32_t address);
    void area2_store(uint32_t address, uint32_t value);
    template <unsigned W> uint32_t texture_load(uint32_t address);
    template <unsigned W> void texture_store(uint32_t address, uint32_t value);
    void mark_video_page(uint32_t offset)
    {
        vram_page_marks[offset >> 12] = vram_generation;
        page_generations.video[offset >> 12] = generation;
    }
    void count(std::map<uint32_t, uint64_t>& counts, uint32_t key);

    // The direct texture paths' view selectors (0x5F6884, 0x5F6888).
    uint32_t* texture_view[2] = {};
};

// Writes `length` bytes into system RAM at `offset` when they differ from
// what is there, and tells the recompiler of the 4-byte-aligned range that
// covers them. Returns whether anything changed; a range that does not lie
// wholly inside system RAM changes nothing.
bool patch_ram(Board& board, uint32_t offset, const uint8_t* bytes, size_t length);

} // namespace orvex2
