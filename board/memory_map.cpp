// The board's side of the SH-4 bus: address decoding, the memory windows,
// the store-queue write-back and the records of accesses to nothing.
#include "board/board.h"

#include <cstring>

namespace orvex2 {

namespace {

// memcpy allows any alignment of `p`, which a cast to a wider pointer would not. Narrow values
// come back zero-extended, in the host's byte order.
template <unsigned W> uint32_t get(const uint8_t* p)
{
    if constexpr (W == 1) {
        return *p;
    } else if constexpr (W == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <unsigned W> void put(uint8_t* p, uint32_t value)
{
    if constexpr (W == 1) {
        *p = static_cast<uint8_t>(value);
    } else if constexpr (W == 2) {
        uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &value, 4);
    }
}

// A misaligned access at the very end of a memory is aligned down so that
// it stays inside.
template <unsigned W> uint32_t fit(uint32_t offset, size_t size)
{
    // With a size of 0x1000000, a 4-byte access at 0xFFFFFE moves to 0xFFFFFC; one at 0x000002
    // stays misaligned. The caller must already have masked the offset below `size`, which must be
    // a multiple of W.
    return offset > size - W ? offset & ~(W - 1) : offset;
}

// Width 4 has its own case because shifting a 32-bit value by 32 is undefined.
constexpr uint32_t width_mask(unsigned w) { return w == 4 ? 0xFFFFFFFF : (1u << (8 * w)) - 1; }

// The 32-bit view interleaves its two 4 MB halves (address bit 22) word by
// word into the 64-bit storage; bit 23 selects the second 8 MB.
uint32_t view32(uint32_t address)
{
    // Bits 2 to 21 move up one place, bit 22 drops into bit 2, and bit 23 and the byte bits stay.
    // So 0x000000 maps to 0x0, 0x400000 to 0x4, 0x000004 to 0x8 and 0x400004 to 0xC.
    return ((address & 0x3FFFFC) << 1) | ((address >> 20) & 4) | (address & 0x800003);
}

// The mask both keeps the offset within 16 MB and aligns it down to W, so these offsets don't need
// fit.
template <unsigned W> uint32_t view32_offset(uint32_t address) { return view32(address) & (0x1000000 - W); }

// In area 0 this bit marks the half where the BIOS and backup RAM don't answer; on the texture
// paths it picks the selector register.
constexpr uint32_t kBit25 = 0x02000000;

} // namespace

// The cap keeps a program that strays over many addresses from growing the map without end. Once
// it is full, known keys still count and new ones are dropped.
void Board::count(std::map<uint32_t, uint64_t>& counts, uint32_t key)
{
    auto it = counts.find(key);
    if (it != counts.end())
        ++it->second;
    else if (counts.size() < Unclaimed::kMaxEntries)
        counts.emplace(key, 1);
}

// Returns what was last written under exactly this key, or 0. After a 32-bit write of 0x12345678,
// a byte read at the same address gives 0x78, but one at the next address doesn't see it.
uint32_t Board::read_unmapped(uint32_t key, uint32_t width)
{
    count(unclaimed.reads, key);
    auto it = unclaimed.last_value.find(key);
    return it == unclaimed.last_value.end() ? 0 : it->second & width_mask(width);
}

// A narrow write replaces the whole remembered value instead of merging into it: 0xAB written as a
// byte over 0x12345678 reads back as 0xAB.
void Board::write_unmapped(uint32_t key, uint32_t value, uint32_t width)
{
    count(unclaimed.writes, key);
    value &= width_mask(width);
    auto it = unclaimed.last_value.find(key);
    if (it != unclaimed.last_value.end())
        it->second = value;
    else if (unclaimed.last_value.size() < Unclaimed::kMaxEntries)
        unclaimed.last_value.emplace(key, value);
}

// These wrappers instantiate the templates defined below for each width. The area0 ones skip the
// top-level decoding, so their callers must already know that the address is in area 0.
uint32_t Board::load8(uint32_t address) { return load<1>(address); }
uint32_t Board::load16(uint32_t address) { return load<2>(address); }
uint32_t Board::load32(uint32_t address) { return load<4>(address); }
void Board::store8(uint32_t address, uint32_t value) { store<1>(address, value); }
void Board::store16(uint32_t address, uint32_t value) { store<2>(address, value); }
void Board::store32(uint32_t address, uint32_t value) { store<4>(address, value); }
uint32_t Board::area0_load8(uint32_t address) { return area0_load<1>(address); }
uint32_t Board::area0_load16(uint32_t address) { return area0_load<2>(address); }
void Board::area0_store8(uint32_t address, uint32_t value) { area0_store<1>(address, value); }

// The order of the tests matters. The final switch ignores the top three address bits, so
// 0x8C000000 and 0xAC000000 both reach system RAM like 0x0C000000; the ranges from 0xE0000000 up
// and 0x7C to 0x7F must be taken out first, or they would be mistaken for ordinary areas.
template <unsigned W> uint32_t Board::load(uint32_t address)
{
    uint32_t t = address >> 24;
    if (address > 0xDFFFFFFF) {
        if (t == 0xFF)
            return onchip.read(address, W);
        if (t > 0xE3)
            return read_unmapped(address, W);
        // SQ0 then SQ1: address bit 5 selects the queue.
        return get<W>(reinterpret_cast<const uint8_t*>(cpu.sq) + (address & (0x40 - W)));
    }
    if (t >= 0x7C && t <= 0x7F) {
        uint32_t ccr = onchip.ccr();
        // The on-chip RAM answers only while CCR bit 5 turns it on; otherwise reads give 0 and
        // writes are dropped.
        if (!(ccr & 0x20))
            return 0;
        // CCR bit 7 decides which address bit picks the 4 KB half: bit 25 when set, bit 13 when
        // clear. Shifting by 13 or by 1 brings it to bit 12, so 0x7C002010 with bit 7 clear gives
        // index 0x1010.
        uint32_t s = (ccr & 0x80) ? 13 : 1;
        uint32_t index = ((address >> s) & 0x1000) | (address & 0xFFF);
        return get<W>(oc_ram.data() + fit<W>(index, kOcRamSize));
    }
    switch (t & 0x1F) {
    case 0x00: case 0x01: case 0x02: case 0x03:
        return area0_load<W>(address);
    case 0x04: case 0x06:
        return get<W>(video_ram.data() + fit<W>(address & 0xFFFFFF, kVideoRamSize));
    case 0x05: case 0x07:
        return get<W>(video_ram.data() + view32_offset<W>(address));
    case 0x08:
        return W == 4 ? area2_load(address) : 0;
    case 0x09:
        return 0;  // the Quarn command window takes writes only
    case 0x0A: case 0x0B:
        return get<W>(quarn_ram.data() + fit<W>(address & 0x1FFFFFF, kQuarnRamSize));
    case 0x0C: case 0x0D: case 0x0E: case 0x0F:
        return get<W>(system_ram.data() + fit<W>(address & 0x1FFFFFF, kSystemRamSize));
    case 0x11: case 0x13:
        return texture_load<W>(address);
    case 0x10: case 0x12:
    case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
        count(unclaimed.ta_reads, address);
        return 0;
    default:  // area 5
        return 0;
    }
}

// Decodes in the same order as load, and the two must stay in step. Writes to video, Quarn and
// sound RAM also mark the page they touch, and writes to system RAM notify the CPU; a new path
// into these memories has to do the same.
template <unsigned W> void Board::store(uint32_t address, uint32_t value)
{
    uint32_t t = address >> 24;
    if (address > 0xDFFFFFFF) {
        if (t == 0xFF) {
            onchip.write(address, value, W);
        } else if (t > 0xE3) {
            write_unmapped(address, value, W);
        } else {
            put<W>(reinterpret_cast<uint8_t*>(cpu.sq) + (address & (0x40 - W)), value);
        }
        return;
    }
    if (t >= 0x7C && t <= 0x7F) {
        uint32_t ccr = onchip.ccr();
        if (!(ccr & 0x20))
            return;
        uint32_t s = (ccr & 0x80) ? 13 : 1;
        uint32_t index = ((address >> s) & 0x1000) | (address & 0xFFF);
        put<W>(oc_ram.data() + fit<W>(index, kOcRamSize), value);
        return;
    }
    switch (t & 0x1F) {
    case 0x00: case 0x01: case 0x02: case 0x03:
        area0_store<W>(address, value);
        return;
    case 0x04: case 0x06: {
        uint32_t offset = fit<W>(address & 0xFFFFFF, kVideoRamSize);
        put<W>(video_ram.data() + offset, value);
        mark_video_page(offset);
        return;
    }
    case 0x05: case 0x07:
        // Byte writes through the 32-bit view are dropped, although byte reads through it work;
        // texture_store keeps the same rule.
        if constexpr (W != 1) {
            uint32_t offset = view32_offset<W>(address);
            put<W>(video_ram.data() + offset, value);
            mark_video_page(offset);
        }
        return;
    case 0x08:
        if constexpr (W == 4)
            area2_store(address, value);
        return;
    case 0x09:
        if constexpr (W == 4)
            ta.command_word(address, value);
        return;
    case 0x0A: case 0x0B: {
        uint32_t offset = fit<W>(address & 0x1FFFFFF, kQuarnRamSize);
        put<W>(quarn_ram.data() + offset, value);
        // Pages are 4 KB, and the stamp uses the offset after fit, so it names the page that was
        // really written.
        page_generations.quarn[offset >> 12] = generation;
        return;
    }
    case 0x0C: case 0x0D: case 0x0E: case 0x0F:
        put<W>(system_ram.data() + fit<W>(address & 0x1FFFFFF, kSystemRamSize), value);
        // Called after the bytes are in place, with the full bus address and not the masked
        // offset.
        cpu.notify_write(address, W);
        return;
    case 0x11: case 0x13:
        texture_store<W>(address, value);
        return;
    case 0x10: case 0x12:
    case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
        count(unclaimed.ta_writes, address);
        return;
    default:  // area 5
        return;
    }
}

// The direct texture paths: video RAM through the 32-bit view when the
// path's selector register holds 1, else the 64-bit view.
template <unsigned W> uint32_t Board::texture_load(uint32_t address)
{
    // The selector is read through its pointer on each access, so a change to the register takes
    // effect at the next one.
    if (*texture_view[(address & kBit25) ? 1 : 0] == 1)
        return get<W>(video_ram.data() + view32_offset<W>(address));
    return get<W>(video_ram.data() + fit<W>(address & 0xFFFFFF, kVideoRamSize));
}

template <unsigned W> void Board::texture_store(uint32_t address, uint32_t value)
{
    uint32_t offset;
    if (*texture_view[(address & kBit25) ? 1 : 0] == 1) {
        if constexpr (W == 1)
            return;
        offset = view32_offset<W>(address);
    } else {
        offset = fit<W>(address & 0xFFFFFF, kVideoRamSize);
    }
    put<W>(video_ram.data() + offset, value);
    mark_video_page(offset);
}

// `e` is the offset in the 32 MB half and drives the decoding. `a` drops only the top three bits,
// so mirrors of an unclaimed address share one record while the two halves stay apart.
template <unsigned W> uint32_t Board::area0_load(uint32_t address)
{
    uint32_t e = address & 0x1FFFFFF;
    uint32_t a = address & 0x1FFFFFFF;
    bool b25 = address & kBit25;
    if (e >= 0x1000000) {
        if (e != 0x1018000)
            return 0;
        // A read returns the old value and then sets bit 0, while a write of any value clears it.
        // After a write, the first read therefore shows bit 0 clear and the next shows it set.
        uint32_t v = board_control;
        board_control |= 1;
        return v & width_mask(W);
    }
    if (e < 0x200000) {
        // The size test covers a BIOS image shorter than its 2 MB window: reads past its end give
        // 0.
        if (b25 || e + W > bios.size())
            return 0;
        return get<W>(bios.data() + e);
    }
    if (e < 0x208000) {
        if (b25)
            return read_unmapped(a, W);
        uint32_t v = 0;
        // Built byte by byte so that an access over the end wraps within the 32 KB: a 16-bit read
        // at 0x207FFF takes byte 0x7FFF as the low half and byte 0 as the high half.
        for (unsigned k = 0; k < W; ++k)
            v |= uint32_t{backup_ram[(e + k) & 0x7FFF]} << (8 * k);
        return v;
    }
    if (e < 0x400000)
        return read_unmapped(a, W);
    if (e < 0x600000) {
        // This range lies inside the system register range tested next, so it has to come first;
        // area0_store depends on the same order.
        if (e >= 0x5F7000 && e <= 0x5F70FF)
            return rom_board.read(e) & width_mask(W);
        if (e >= 0x5F6800 && e <= 0x5F7CFF)
            return tamsel.read_system(a) & width_mask(W);
        if (e >= 0x5F8000 && e <= 0x5F9FFF)
            return W == 4 ? tamsel.read_core(address) : 0;
        return read_unmapped(a, W);
    }
    if (e < 0x800000) {
        if (e >= 0x710000 && e <= 0x71000B)
            return brell.read_rtc(address) & width_mask(W);
        if (e >= 0x700000 && e <= 0x707FFF)
            return brell.sh4_read(address & 0x7FFF, W);
        return read_unmapped(a, W);
    }
    // Aligning down to W keeps the access inside the 8 MB window without fit: a 32-bit read at
    // 0x800006 uses offset 4.
    return get<W>(sound_ram.data() + (address & 0x7FFFFF & ~(W - 1)));
}

template <unsigned W> void Board::area0_store(uint32_t address, uint32_t value)
{
    uint32_t e = address & 0x1FFFFFF;
    uint32_t a = address & 0x1FFFFFFF;
    bool b25 = address & kBit25;
    if (e >= 0x1000000) {
        if (e == 0x1018000)
            board_control &= ~1u;
        return;
    }
    if (e < 0x200000) {
        // Writes to the BIOS itself vanish without a record; only those in the upper half are
        // noted.
        if (b25)
            write_unmapped(a, value, W);
        return;
    }
    if (e < 0x208000) {
        if (b25) {
            write_unmapped(a, value, W);
            return;
        }
        for (unsigned k = 0; k < W; ++k)
            backup_ram[(e + k) & 0x7FFF] = static_cast<uint8_t>(value >> (8 * k));
        return;
    }
    if (e < 0x400000) {
        write_unmapped(a, value, W);
        return;
    }
    if (e < 0x600000) {
        if (e >= 0x5F7000 && e <= 0x5F70FF)
            rom_board.write(e, value, W);
        else if (e >= 0x5F6800 && e <= 0x5F7CFF)
            tamsel.write_system(a, value);
        else if (e >= 0x5F8000 && e <= 0x5F9FFF) {
            // Narrower writes to the core registers are dropped and not counted as unclaimed.
            if constexpr (W == 4)
                tamsel.write_core(a, value);
        } else
            write_unmapped(a, value, W);
        return;
    }
    if (e < 0x800000) {
        if (e >= 0x710000 && e <= 0x71000B)
            brell.write_rtc(e, value);
        else if (e >= 0x700000 && e <= 0x707FFF)
            brell.sh4_write(address & 0x7FFF, value, W);
        else
            write_unmapped(a, value, W);
        return;
    }
    uint32_t offset = address & 0x7FFFFF & ~(W - 1);
    put<W>(sound_ram.data() + offset, value);
    page_generations.sound[offset >> 12] = generation;
}

// Reached only by 32-bit loads. Unlike area 0, it has no ROM board range: 0x5F7000 to 0x5F70FF
// goes to the system registers here.
uint32_t Board::area2_load(uint32_t address)
{
    uint32_t e = address & 0x1FFFFFF;
    if (e >= 0x5F6800 && e <= 0x5F7CFF)
        return tamsel.read_system(address);
    if (e >= 0x5F8000 && e <= 0x5F9FFF)
        return tamsel.read_core(address);
    if (e >= 0x800000 && e <= 0x80FFFF) {
        // The Quarn's identity block.
        switch (address & 0xFF) {
        // Only the low address byte is decoded, so the block repeats every 256 bytes throughout
        // its 64 KB range.
        case 0x00: return 0xE1AD0000;
        case 0x04: return 0x00000010;
        case 0x0C: return 0x00000001;
        case 0x10: return quarn_reg_10;
        case 0x14: return 0x00002029;
        case 0x1C: return 0x87320961;
        case 0x30: return quarn_reg_30;
        case 0x74: return ta.quarn_status;
        default: return 0;
        }
    }
    return 0;
}

void Board::area2_store(uint32_t address, uint32_t value)
{
    uint32_t e = address & 0x1FFFFFF;
    if (e >= 0x5F6800 && e <= 0x5F7CFF) {
        tamsel.write_system(address, value);
    } else if (e >= 0x5F8000 && e <= 0x5F9FFF) {
        tamsel.write_core(address, value);
    } else if (e >= 0x800000 && e <= 0x80FFFF) {
        switch (address & 0xFF) {
        case 0x08:
            if (value == 0)
                ta.quarn_status = 0;
            break;
        case 0x10: quarn_reg_10 = value; break;
        case 0x30: quarn_reg_30 = value; break;
        // Writing a 1 clears that status bit: 0x0C with 0x04 written leaves 0x08. Register 0x08
        // clears the whole status instead, and only when 0 is written.
        case 0x74: ta.quarn_status &= ~value; break;
        }
    }
}

void Board::flush_store_queue(uint32_t address, const uint32_t data[8])
{
    // Bit 5 picks the queue and its QACR register, whose bits 2 to 4 supply the target's area.
    // With qacr0 at 0x0C, a flush at 0xE0001000 goes to area 3, address 0x0C001000.
    uint32_t q = (address & 0x20) ? onchip.qacr1 : onchip.qacr0;
    uint32_t area = (q >> 2) & 7;
    uint32_t target = (area << 26) | (address & 0x03FFFFE0);
    if (area == 4) {
        // Area 4 splits by offset in its 32 MB half: the first 8 MB takes parameters, the next 8
        // MB belongs to the converter, and the upper 16 MB is the direct texture path.
        uint32_t o = target & 0x1FFFFE0;
        if (o < 0x800000) {
            ta.parameter(data);
        } else if (o < 0x1000000) {
            ++converter_drops;  // the YUV converter is not modelled
        } else if (*texture_view[(target & kBit25) ? 1 : 0] == 0) {
            // The target is 32-byte aligned, so the block can't cross a page and one mark is
            // enough.
            uint32_t offset = target & 0xFFFFE0;
            std::memcpy(video_ram.data() + offset, data, 32);
            mark_video_page(offset);
        } else {
            // In the 32-bit view neighbouring words lie 8 bytes apart in storage: a block at
            // offset 0 fills 0x00, 0x08 and so on to 0x38. One 32-byte copy would overwrite the
            // other half's words.
            for (uint32_t i = 0; i < 8; ++i) {
                uint32_t offset = view32_offset<4>(target + 4 * i);
                put<4>(video_ram.data() + offset, data[i]);
                mark_video_page(offset);
            }
        }
        return;
    }
    uint32_t r = target >> 24;
    if (r == 0x0A || r == 0x0B) {
        uint32_t offset = target & 0x1FFFFE0;
        std::memcpy(quarn_ram.data() + offset, data, 32);
        page_generations.quarn[offset >> 12] = generation;
    } else if (r >= 0x0C && r <= 0x0F) {
        std::memcpy(system_ram.data() + (target & 0x1FFFFE0), data, 32);
        // One notice covers the whole 32-byte block.
        cpu.notify_write(target, 32);
    } else {
        // Everything else, areas 5 to 7 included, is eight ordinary writes.
        for (uint32_t i = 0; i < 8; ++i)
            store<4>(target + 4 * i, data[i]);
    }
}

} // namespace orvex2
