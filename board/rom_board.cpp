// The ROM board: register window, cartridge and DIMM memory views, the DIMM
// board's commands and service tick, and loading a set into it.
#include "board/rom_board.h"

#include "board/media/disc.h"
#include "board/media/maker_names.h"
#include "board/media/romset.h"
#include "board/media/zip_reader.h"
#include "board/serial_eeprom.h"
#include "platform/process/memory.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvex2 {

namespace {

constexpr uint32_t kLinear = 0x20000000;   // address bit 29: layout A's linear view
constexpr uint32_t kBlock = 0x400000;      // layout A's banked view works in 4 MB blocks
constexpr uint32_t kChipSpace = 0x1FFFFFFF;

// Where the DIMM board reports to the game in its RAM.
constexpr uint32_t kInfoWord = 0x0C01FC04;
constexpr uint32_t kRequestWord = 0x0C01FC08;
constexpr uint32_t kStatusWord = 0x0C01FC0C;
constexpr uint32_t kTextLines = 0x0C01FD00;
constexpr uint32_t kReady = 0x03170264;

// Layout A without bit 29: each 4 MB of the address space is the first half
// of an 8 MB block of the image.
uint32_t banked(uint32_t a) { return ((a * 2) & 0x0F800000) | (a & 0x103FFFFF); }

// Reads a little-endian word, or 0xFFFF when either byte lies past the end. The offset is 64 bits
// wide so that adding 2 to a large 32-bit address cannot wrap round to a low one.
uint16_t word_at(const std::vector<uint8_t>& image, uint64_t offset)
{
    if (offset + 2 > image.size())
        return 0xFFFF;
    return static_cast<uint16_t>(image[offset] | image[offset + 1] << 8);
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool dimm_log()
{
    // The environment is read once, at the first call; a later change to the variable has no
    // effect.
    static const bool on = std::getenv("ZK4DIMMLOG") != nullptr;
    return on;
}

std::vector<RomChip> make_layout(bool layout_a)
{
    // One table holds both layouts' names: layout A's first, layout B's starting at index
    // kLayoutAChips.
    const char* const* names = maker_names::kCartridgeChips + (layout_a ? 0 : maker_names::kLayoutAChips);
    std::vector<RomChip> rows;
    rows.push_back({names[0], 0, 0x400000, 0});
    if (layout_a) {
        // The first data chip starts at 8 MB, so 0x400000-0x7FFFFF belongs to no chip and keeps
        // the 0xFF that load() fills in.
        for (uint32_t i = 1; i < maker_names::kLayoutAChips; ++i)
            rows.push_back({names[i], 0x800000 + 0x1000000 * (i - 1), 0x1000000, 0});
    } else {
        // Pair k fills 16 MB from k * 0x1000000, its two chips alternating word by word. The tenth
        // pair ends at 0xB000000, exactly kLayoutBImageSize.
        for (uint32_t k = 1; k <= 10; ++k) {
            rows.push_back({names[2 * k - 1], 0x1000000 * k, 0x800000, 1});
            rows.push_back({names[2 * k], 0x1000000 * k + 2, 0x800000, 1});
        }
    }
    return rows;
}

} // namespace

const std::vector<RomChip>& cartridge_layout(bool layout_a)
{
    static const std::vector<RomChip> a = make_layout(true);
    static const std::vector<RomChip> b = make_layout(false);
    return layout_a ? a : b;
}

// Registers are reset only after the image is complete. On a false return the kind flags and
// game_image may already have been changed for the new set.
bool RomBoard::load(const std::string& zip_path)
{
    std::string name = rom_set_name(zip_path);
    if (find_disc_set(name)) {
        disc = true;
        cartridge_kind = false;
        game_image = load_disc_set(zip_path, error);
        if (game_image.empty())
            return false;
        reset();
        return true;
    }

    disc = false;
    const std::vector<RomChip>& layout_a = cartridge_layout(true);
    // The layout follows from whether the directory names layout A's program
    // chip; a damaged chip is then reported as damaged, not as another
    // layout's chip that isn't there.
    std::string scratch;
    cartridge_kind = zip_has_member(zip_path, layout_a[0].name, scratch);
    const std::vector<RomChip>& rows = cartridge_kind ? layout_a : cartridge_layout(false);
    // The swap frees the old image before the new one is allocated, so that two images of over 180
    // MB never exist together.
    std::vector<uint8_t>().swap(game_image);
    game_image = proc::large_buffer(cartridge_kind ? kLayoutAImageSize : kLayoutBImageSize, 0xFF);

    for (const RomChip& row : rows) {
        uint8_t* at = game_image.data() + row.offset;
        if (!row.interleave) {
            // Unpacked in place: a chip of 16 MB costs no copy and no
            // second buffer.
            assert(uint64_t{row.offset} + row.size <= game_image.size());
            if (!read_zip_member_into(zip_path, row.name, at, row.size, error))
                return false;
            continue;
        }
        std::vector<uint8_t> chip = read_zip_member(zip_path, row.name, error);
        // The loop below indexes the chip up to row.size, so a short or failed read has to stop
        // here.
        if (chip.size() != row.size) {
            if (error.empty())
                error = std::string(row.name) + " has the wrong size";
            return false;
        }
        // The last word lands at offset + 2 * (size - 2).
        assert(uint64_t{row.offset} + 2ull * row.size - 2 <= game_image.size());
        // With i = 0 the word goes to at[0] and at[1], with i = 2 to at[4] and at[5]. The bytes
        // between, at[2] and at[3], belong to the partner chip, whose offset is 2 higher.
        for (uint32_t i = 0; i < row.size; i += 2) {
            at[2 * i] = chip[i];
            at[2 * i + 1] = chip[i + 1];
        }
    }
    // Layout B's program chip is followed by a mirror of the first 12 MB
    // of data.
    if (!cartridge_kind)
        std::memcpy(game_image.data() + 0x400000, game_image.data() + 0x1000000, 0xC00000);
    reset();
    return true;
}

// Returns the registers to their start values and cancels a pending service tick, which the
// information command arms again. The image, its kind, the EEPROM pointer and the name server are
// kept.
void RomBoard::reset()
{
    address = 0;
    dma_address = 0x500;
    dma_count = 0xFFFF;
    auto_increment = false;
    command = parameter1 = parameter2 = parameter3 = 0;
    if (schedule)
        schedule(-1);
}

// Fetches the word at `address` without advancing it; read() does the stepping.
uint16_t RomBoard::data_word() const
{
    const std::vector<uint8_t>& image = game_image;
    if (disc) {
        if (image.empty())
            return 0xFFFF;
        // The mask wraps addresses round the DIMM memory, which works only for a size that is a
        // power of two.
        return word_at(image, address & (image.size() - 1));
    }
    if (!cartridge_kind)
        return word_at(image, address & kChipSpace);
    if (address & kLinear)
        return word_at(image, address & kChipSpace);
    // Block 3 shows the mapping: 0x00C12345 doubled and masked gives 0x01800000, and the offset
    // within the block adds 0x12345, so the image offset is 0x01812345.
    uint32_t m = banked(address);
    // A word at the last byte of a 4 MB block would need its second byte from the next block,
    // which lies elsewhere in the image: 0x3FFFFF maps to 0x3FFFFF, but 0x400000 maps to 0x800000.
    if (kBlock - (address & (kBlock - 1)) < 2)
        return 0xFFFF;
    return word_at(image, m);
}

uint16_t RomBoard::read(uint32_t reg)
{
    switch (reg) {
    case 0x5F7000:
        return static_cast<uint16_t>((auto_increment ? 0x8000 : 0) | ((address >> 16) & 0x7FFF));
    case 0x5F7004:
        return static_cast<uint16_t>(address);
    case 0x5F7008: {
        // The word is fetched before the address moves on, so reading this register has a side
        // effect when auto-increment is set.
        uint16_t word = data_word();
        if (auto_increment)
            address = (address + 2) & 0x7FFFFFFF;
        return word;
    }
    case 0x5F700C:
        return static_cast<uint16_t>(dma_address >> 16);
    case 0x5F7010:
        return static_cast<uint16_t>(dma_address);
    case 0x5F7014:
        return cartridge_kind ? static_cast<uint16_t>(dma_count) : 0;
    case 0x5F703C:
        return disc ? command : 0xFFFF;
    case 0x5F7040:
        return disc ? parameter1 : 0xFFFF;
    case 0x5F7044:
        return disc ? parameter2 : 0xFFFF;
    case 0x5F7048:
        return disc ? parameter3 : 0xFFFF;
    case 0x5F704C:
        if (!disc)
            return 0x7FFF;
        // Bit 8 reads as 0 while the interrupt line is raised and as 1 otherwise, also when no
        // line_raised callback is set.
        return (line_raised && line_raised()) ? 0x0011 : 0x0111;
    case 0x5F7050:
    case 0x5F7054:
    case 0x5F7078:
        return 1;
    case 0x5F707C:
        if (!serial_eeprom)
            return 0;
        return (serial_eeprom->deselected || serial_eeprom->data_out()) ? 0x8000 : 0;
    default:
        return 0xFFFF;
    }
}

void RomBoard::write(uint32_t reg, uint32_t value, uint32_t size)
{
    switch (reg) {
    case 0x5F7000:
        // Bit 15 of the value is masked off here because it is the auto-increment flag, not an
        // address bit.
        address = (address & 0xFFFF) | (value & 0x7FFF) << 16;
        auto_increment = value & 0x8000;
        break;
    case 0x5F7004:
        address = (address & 0x7FFF0000) | (value & 0xFFFF);
        break;
    case 0x5F7008:
        // The DIMM board's memory takes writes; a cartridge ignores them.
        if (disc && !game_image.empty()) {
            uint64_t offset = address & (game_image.size() - 1);
            // Stores the value lowest byte first and stops at the end of the image. The size must
            // not exceed 4, since the shift works on a 32-bit value.
            for (uint32_t k = 0; k < size && offset + k < game_image.size(); ++k)
                game_image[offset + k] = static_cast<uint8_t>(value >> (8 * k));
        }
        // The address also advances for a cartridge, although its write was dropped.
        if (auto_increment)
            address = (address + 2) & 0x7FFFFFFF;
        break;
    case 0x5F700C:
        dma_address = (dma_address & 0xFFFF) | (value & 0x7FFF) << 16;
        break;
    case 0x5F7010:
        dma_address = (dma_address & 0x7FFF0000) | (value & 0xFFFF);
        break;
    case 0x5F7014:
        dma_count = value;
        break;
    case 0x5F703C:
        command = static_cast<uint16_t>(value);
        break;
    case 0x5F7040:
        parameter1 = static_cast<uint16_t>(value);
        break;
    case 0x5F7044:
        parameter2 = static_cast<uint16_t>(value);
        break;
    case 0x5F7048:
        parameter3 = static_cast<uint16_t>(value);
        break;
    case 0x5F704C:
        if (disc)
            dimm_control(value);
        break;
    case 0x5F7078:
        if (serial_eeprom)
            serial_eeprom->control(value & 4, value & 8, value & 2, value & 1);
        break;
    default:
        break;
    }
}

// Bit 8 of the value lowers the interrupt line. Bit 0 clear then runs the command held in the
// registers, so one write can do both.
void RomBoard::dimm_control(uint32_t v)
{
    if ((v & 0x100) && set_line)
        set_line(false);
    if (v & 1)
        return;
    // A copy, because the answer overwrites `command`.
    const uint32_t c = command;
    const uint32_t kind = (c >> 13) & 3;
    const uint64_t size = game_image.size();
    // A type-1 command's parameter block: 4 KB pages in the top 8 MB.
    const int64_t block = static_cast<int64_t>(size) - 0x800000 + int64_t{c & 0xFF} * 4096;
    auto block_word = [&](int i) -> uint32_t {
        int64_t at = block + 4 * i;
        if (at < 0 || static_cast<uint64_t>(at) + 4 > size)
            return 0;
        return le32(game_image.data() + at);
    };

    if (dimm_log()) {
        uint32_t w[6] = {};
        if (kind == 1)
            for (int i = 0; i < 6; ++i)
                w[i] = block_word(i);
        std::fprintf(stderr, "DIMM cmd %04x off %04x par %04x%04x | %x %x %x %x %x %x\n", c, parameter1,
                     parameter3, parameter2, w[0], w[1], w[2], w[3], w[4], w[5]);
    }

    if (kind != 0) {
        // Keeps bits 9-14, adds 0x400 and sets the low byte: command 0x2802 is answered with
        // 0x2CFF.
        const uint16_t response = static_cast<uint16_t>(((c & 0x7E00) + 0x400) | 0x00FF);
        parameter1 = 0;
        if (kind == 1 && block >= 0 && static_cast<uint64_t>(block) + 8 <= size) {
            uint32_t t = block_word(0), w = block_word(1);
            // The constant is a bit set of the first words that are answered with the second one:
            // bit 4 is set, so t = 4 returns the low half of w, while t = 5 leaves parameter1 at
            // 0. Testing t <= 23 first also keeps the shift below 32.
            if (t <= 23 && ((0x00C3F79Eu >> t) & 1))
                parameter1 = static_cast<uint16_t>(w);
        }
        command = response;
        parameter2 = parameter3 = 0xFFFF;
        // Raised last, when the registers already hold the answer the game will look for.
        if (set_line)
            set_line(true);
        return;
    }
    // Of the type-0 commands only those with bits 9-12 all set, such as 0x1E00, get an answer; the
    // others leave the registers and the line as they are.
    if (((c >> 9) & 0xF) != 0xF)
        return;
    information_block();
    command = 0x8600;
    parameter1 = parameter2 = 0;
    parameter3 = 0x0C00;
    if (set_line)
        set_line(true);
    // Starts the service ticks; from then on service_tick's return value gives the delay to the
    // next one.
    if (schedule)
        schedule(kDimmTickCycles);
}

void RomBoard::information_block()
{
    if (!bus_write)
        return;
    const uint64_t size = game_image.size();
    const uint32_t s = size < 0x10000000 ? 1 : size < 0x20000000 ? 2 : 3;
    // For a 512 MB image s is 3 and the low field is 512 - 16 = 0x1F0, giving 0x700301F0. The mask
    // keeps the size field clear of s.
    bus_write(kInfoWord, 0x70000000 | s << 16 | ((static_cast<uint32_t>(size >> 20) - 16) & 0xFFF));
    bus_write(kStatusWord, kReady);
    bus_write(0x0C01FC10, 0);
    bus_write(0x0C01FC14, 1);
    const uint32_t geometry[4] = {0x00078000, 0x003E000A, 0x0018077F, 0x00010014};
    for (uint32_t i = 0; i < 4; ++i)
        bus_write(0x0C01FC20 + 4 * i, geometry[i]);
    // Copies EEPROM bytes 32-47 as four words; without an EEPROM those words in RAM stay
    // untouched.
    if (serial_eeprom)
        for (uint32_t i = 0; i < 4; ++i)
            bus_write(0x0C01FC40 + 4 * i, le32(serial_eeprom->data.data() + 32 + 4 * i));
    bus_write(0x0C01FC18, 0x00010002);
    // The network block: 192.168.1.1/24, gateway 192.168.1.254 (twice).
    bus_write(0x0C01FC60, 0x0101A8C0);
    bus_write(0x0C01FC64, 0x00FFFFFF);
    bus_write(0x0C01FC68, 0xFE01A8C0);
    bus_write(0x0C01FC6C, 0xFE01A8C0);
    bus_write(0x0C01FC70, name_server);
    for (uint32_t a = 0x0C01FC74; a <= 0x0C01FC94; a += 4)
        bus_write(a, 0);
}

// Whole words only, as the board writes them: the terminator's word keeps
// the bytes that follow it.
void RomBoard::write_text(uint32_t at, const char* text)
{
    const size_t n = std::strlen(text);
    // The bound is inclusive so that the terminator is written even when the length is a multiple
    // of 4: 12 characters take four words.
    for (size_t i = 0; i <= n / 4; ++i) {
        uint32_t word = 0;
        // Only a word with bytes beyond the terminator needs its old contents. "NO NETWORK" has n
        // = 10, so word 2 is read first, takes 'R', 'K' and 0, and keeps its top byte. With n = 15
        // the terminator is itself the last byte of word 3 and nothing is read.
        if (4 * i + 3 > n)
            word = bus_read(at + 4 * static_cast<uint32_t>(i));
        for (size_t k = 0; k < 4; ++k) {
            size_t j = 4 * i + k;
            if (j > n)
                break;
            uint32_t byte = j < n ? static_cast<uint8_t>(text[j]) : 0;
            word = (word & ~(0xFFu << (8 * k))) | byte << (8 * k);
        }
        bus_write(at + 4 * static_cast<uint32_t>(i), word);
    }
}

// Announces a tick to the game and handles at most one request from the request word. Without both
// bus callbacks it returns 0, which ends the ticks; while the line is still raised it changes
// nothing and tries again a tick later.
int RomBoard::service_tick()
{
    if (!bus_read || !bus_write)
        return 0;
    // The game has not yet answered the last interrupt.
    if (line_raised && line_raised())
        return kDimmTickCycles;
    command = 0x8C01;
    parameter1 = 0xFC08;
    parameter2 = parameter3 = 0;
    if (set_line)
        set_line(true);

    const uint32_t f = bus_read(kRequestWord);
    // Clears just the handled bit, leaving other requests for later ticks: with f = 0x41, bit 0 is
    // handled now and 0x40 remains.
    auto answer = [&](uint32_t bit) { bus_write(kRequestWord, f & ~bit); };
    if (f & 1u << 0) {
        answer(1u << 0);
        // The lines are 16 bytes apart and this text has 16 characters, so its terminator lands on
        // the first byte of the next line. Writing the lines in ascending order lets the next text
        // replace it.
        write_text(kTextLines, "CHECKING DIMM BD");
        write_text(kTextLines + 0x10, "DIMM0 - GOOD");
        write_text(kTextLines + 0x20, "DIMM1 - GOOD");
        write_text(kTextLines + 0x30, "--- COMPLETED---");
        bus_write(kStatusWord, 0x0317A264);
    } else if (f & 1u << 6) {
        answer(1u << 6);
        bus_write(0x0C01FC60, 0x0101A8C0);
        bus_write(kStatusWord, kReady);
    } else if (f & 1u << 10) {
        answer(1u << 10);
        bus_write(0x0C01FC70, name_server);
        bus_write(kStatusWord, kReady);
    } else if (f & 1u << 16) {
        answer(1u << 16);
        bus_write(kStatusWord, kReady);
    } else if (f & 1u << 17) {
        answer(1u << 17);
        write_text(kTextLines, "CHECKING NETWORK");
        write_text(kTextLines + 0x10, "NO NETWORK");
        write_text(kTextLines + 0x20, "--- COMPLETED---");
        bus_write(kStatusWord, kReady);
    } else if (f != 0) {
        // None of the handled bits is set, so the whole word is dropped; otherwise the unknown
        // bits would come back at each tick.
        bus_write(kRequestWord, 0);
        bus_write(kStatusWord, 0x03170100);
    }
    return kDimmTickCycles;
}

// Describes one contiguous run and changes no state; it can be shorter than n, at a block's or the
// image's end. The pointer goes into game_image and is good only until that is replaced.
RomBoard::DmaRun RomBoard::dma_run(uint32_t n) const
{
    DmaRun run;
    const uint64_t size = game_image.size();
    uint64_t offset;
    uint64_t limit = n;
    if (disc) {
        if (size == 0)
            return run;
        offset = dma_address & kChipSpace & (size - 1);
    } else if (cartridge_kind && !(address & kLinear)) {
        // Bit 29 of `address`, not of dma_address, selects the view here.
        offset = banked(dma_address);
        // A run may not cross a 4 MB block, as the next block is not adjacent in the image: from
        // 0x3FFF00 at most 0x100 bytes follow.
        limit = std::min<uint64_t>(limit, kBlock - (dma_address & (kBlock - 1)));
    } else {
        offset = dma_address & kChipSpace;
    }
    if (offset >= size) {
        // Layout A answers 0xFF beyond its chips; the others have nothing.
        if (cartridge_kind) {
            // The fill covers the full n rather than the block's remainder, since 0xFF needs no
            // source bytes.
            run.kind = DmaRun::kFill;
            run.length = n;
        }
        return run;
    }
    run.kind = DmaRun::kImage;
    run.bytes = game_image.data() + offset;
    run.length = static_cast<uint32_t>(std::min<uint64_t>(limit, size - offset));
    return run;
}

} // namespace orvex2
