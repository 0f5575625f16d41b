// The board's composition: construction, the glue between its devices, the
// whole-board reset and the services it offers the front end.
#include "board/board.h"

#include "board/cart_dma.h"
#include "platform/process/memory.h"

#include <atomic>
#include <cstring>
#include <random>

namespace orvex2 {

namespace {

// Save states recognise their own board by this id, so it must never repeat
// within a process, even for a board rebuilt at the same address.
uint32_t next_board_id()
{
    static const uint32_t salt = std::random_device{}();
    static std::atomic<uint32_t> counter{0};
    return salt ^ counter.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

Board::Board(std::vector<unsigned char> bios_image, const std::vector<unsigned char>& serial_eeprom,
             const std::vector<unsigned char>& eeprom)
    : bios(std::move(bios_image)),
      system_ram(proc::large_buffer(kSystemRamSize)),
      sound_ram(proc::large_buffer(kSoundRamSize)),
      video_ram(proc::large_buffer(kVideoRamSize)),
      vram_page_marks(kVideoRamSize / kPageSize, 1),
      quarn_ram(proc::large_buffer(kQuarnRamSize))
{
    cpu.bus = this;
    cpu.ram = system_ram.data();
    // fetch16, read32, read64, write32 and write64 below take exactly that
    // path for system RAM.
    ram_is_direct = true;
    onchip.cpu = tamsel.cpu = &cpu;
    onchip.scheduler = tamsel.scheduler = lurrow.scheduler = ta.scheduler = &scheduler;
    lurrow.tamsel = ta.tamsel = &tamsel;

    // The image holds 16-bit words with their bytes the other way round.
    if (eeprom.size() == eeprom_image.size()) {
        for (size_t k = 0; k < eeprom_image.size(); k += 2) {
            eeprom_image[k] = eeprom[k + 1];
            eeprom_image[k + 1] = eeprom[k];
        }
    }

    lurrow.bus_read = [this](uint32_t a) { return load32(a); };
    lurrow.ram_window = [this](uint32_t a, uint32_t length) -> uint8_t* {
        uint32_t region = (a >> 24) & 0x1F;
        uint32_t offset = a & 0x1FFFFFF;
        if (a > 0xDFFFFFFF || region <= 11 || (a & 0x10000000) || uint64_t{offset} + length > kSystemRamSize)
            return nullptr;
        return system_ram.data() + offset;
    };
    lurrow.written = [this](uint32_t a, uint32_t length) { cpu.notify_write(a, length); };

    main_serial_eeprom.load_image(serial_eeprom);
    rom_serial_eeprom.load_image(serial_eeprom);
    rom_board.serial_eeprom = &rom_serial_eeprom;
    rom_board.set_line = [this](bool on) { tamsel.set_external(kExtRomBoard, on); };
    rom_board.line_raised = [this] { return (tamsel.external & kExtRomBoard) != 0; };
    rom_board.bus_read = [this](uint32_t a) { return load32(a); };
    rom_board.bus_write = [this](uint32_t a, uint32_t v) { store32(a, v); };
    rom_board.schedule = [this](int delay) { scheduler.schedule(kSlotDimm, delay); };
    scheduler.slots[kSlotDimm].handler = [this](int, int) { return rom_board.service_tick(); };
    // Port A: bit 5 deselect, bit 4 reset, bit 2 clock, bit 3 data in; the
    // input shows data out on bit 3 with bit 0 always set.
    onchip.port_a_read = [this]() -> uint32_t {
        const SerialEeprom& e = main_serial_eeprom;
        return e.deselected ? 9 : (e.data_out() ? 8 : 0) | 1;
    };
    onchip.port_a_write = [this](uint32_t v) { main_serial_eeprom.control(v & 0x20, v & 0x10, v & 4, v & 8); };

    onchip.init();
    tamsel.init();
    // The serial bus's transfer registers join the table; it starts its
    // VBLANK-triggered transfers from the system chip's VBLANK-out.
    lurrow.init();
    tamsel.vblank_out_hook = [this] { lurrow.vblank_out(); };
    texture_view[0] = tamsel.value_of(0x5F6884);
    texture_view[1] = tamsel.value_of(0x5F6888);

    ta.video_ram = video_ram.data();
    ta.quarn_ram = quarn_ram.data();
    ta.system_ram = system_ram.data();
    ta.vram_generation = &vram_generation;
    ta.vram_page_marks = vram_page_marks.data();
    page_generations.system.assign(kSystemRamSize / kPageSize, 0);
    page_generations.sound.assign(kSoundRamSize / kPageSize, 0);
    page_generations.video.assign(kVideoRamSize / kPageSize, 0);
    page_generations.quarn.assign(kQuarnRamSize / kPageSize, 0);
    ta.vram_page_generation = page_generations.video.data();
    ta.generation = &generation;
    cpu.ram2 = quarn_ram.data();
    cpu.page_gen = page_generations.quarn.data();
    cpu.gen_ptr = &generation;
    brell.ram = sound_ram.data();
    brell.page_generation = page_generations.sound.data();
    brell.generation = &generation;
    brell.sh4_line = [this](bool on) { tamsel.set_external(kExtSound, on); };
    board_id = next_board_id();
    ta.quarn_source = [this] { return onchip.word(OnChip::DMAC, 0x20); };
    ta.init();
    tamsel.core_write_hook = [this](uint32_t offset, uint32_t value) { return ta.write_register(offset, value); };

    cart_dma::install(*this);
    tamsel.field_end_hook = [this] {
        if (field_hook)
            field_hook();
        cpu.running = 0;
        cpu.budget = 0;
    };
}

void Board::reset()
{
    ++reset_epoch;
    std::memset(system_ram.data(), 0, system_ram.size());
    // Compiled code over the cleared RAM must not run, and the save state's
    // page records must see every page as written.
    if (cpu.rec)
        cpu.rec->write_notify(0, static_cast<uint32_t>(system_ram.size()), 0);
    std::memset(sound_ram.data(), 0, sound_ram.size());
    std::memset(video_ram.data(), 0, video_ram.size());
    std::fill(vram_page_marks.begin(), vram_page_marks.end(), vram_generation);
    std::fill(page_generations.video.begin(), page_generations.video.end(), generation);
    std::memset(quarn_ram.data(), 0, quarn_ram.size());
    unclaimed.last_value.clear();
    board_control = 15;
    backup_ram.fill(0);
    quarn_reg_10 = 0;
    quarn_reg_30 = 0x31;
    converter_drops = 0;
    oc_ram.fill(0);

    scheduler.clear();
    cpu.reset();
    onchip.reset();
    tamsel.reset();
    lurrow.reset();
    ta.reset();
    brell.reset();
    lurrow.eeprom = eeprom_image;
    rom_board.reset();
    main_serial_eeprom.reset();
    rom_serial_eeprom.reset();
    power_on_events();
    tamsel.retime();
}

void Board::power_on_events()
{
    scheduler.slots[kSlotSound].handler = [this](int, int) { return brell.sound_tick(); };
    scheduler.schedule(kSlotSound, kSoundTickCycles);
    scheduler.slots[kSlotClock].handler = [this](int, int) {
        ++brell.rtc;
        return static_cast<int>(kCyclesPerSecond);
    };
    scheduler.schedule(kSlotClock, static_cast<int>(kCyclesPerSecond));
    scheduler.slots[kSlotScanline].handler = [this](int period, int late) {
        return tamsel.scanline_tick(period, late);
    };
}

uint32_t Board::entry_word() const
{
    const std::vector<uint8_t>& rom = rom_board.game_image;
    if (rom.size() < 1060)
        return 0;
    uint32_t v;
    std::memcpy(&v, rom.data() + 1056, 4);
    return v;
}

bool patch_ram(Board& board, uint32_t offset, const uint8_t* bytes, size_t length)
{
    if (offset > board.system_ram.size() || length > board.system_ram.size() - offset)
        return false;
    uint8_t* at = board.system_ram.data() + offset;
    if (length == 0 || std::memcmp(at, bytes, length) == 0)
        return false;
    std::memcpy(at, bytes, length);
    sh4::Recompiler* rec = board.cpu.rec;
    if (!rec)
        return true;
    // The whole words that hold the bytes; every page they touch is asked,
    // not only the first and the last.
    uint32_t start = offset & ~3u;
    uint32_t end = static_cast<uint32_t>((offset + length + 3) & ~size_t{3});
    uint32_t first = start >> 12, last = (end - 1) >> 12;
    for (uint32_t page = first; page <= last; ++page) {
        if (rec->page_flags_at[page]) {
            rec->write_notify(start, end - start, first);
            break;
        }
    }
    return true;
}

} // namespace orvex2
