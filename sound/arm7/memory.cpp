// Loads and stores: single transfers, signed loads, swaps and block transfers.
#include "sound/arm7/handlers.h"

#include <array>
#include <utility>

namespace arm7 {

// One handler per row of the single-transfer table. `Row` is bits 25-20 of
// the instruction: I, P, U, B, W, L; `T` the shift type of a register offset.
template <unsigned Row, Shift T> void op_load_store(Cpu& cpu, uint32_t instruction)
{
    constexpr bool reg_offset = Row & 0x20;
    constexpr bool pre = Row & 0x10;
    constexpr bool up = Row & 0x08;
    constexpr bool byte = Row & 0x04;
    constexpr bool w = Row & 0x02;
    constexpr bool load = Row & 0x01;
    constexpr bool write_back = !pre || w;
    // The immediate-offset LDRT rows load R15 without branching.
    constexpr bool branches = load && !byte && !(!reg_offset && !pre && w);

    uint32_t offset;
    if constexpr (reg_offset)
        offset = shift_by_immediate<T>(cpu.r[instruction & 15], field(instruction, 7, 5),
                                       carry_flag(cpu));
    else
        offset = instruction & 0xFFF;
    unsigned rn = field(instruction, 16, 4);
    unsigned rd = field(instruction, 12, 4);
    uint32_t base = cpu.r[rn];
    uint32_t updated = up ? base + offset : base - offset;
    uint32_t address = pre ? updated : base;

    if constexpr (load) {
        uint32_t value = byte ? load_byte(cpu, address) : load_word(cpu, address);
        cpu.r[rd] = value;
        if (write_back && rn != rd)
            cpu.r[rn] = updated;
        if (branches && rd == 15) {
            cpu.cycles += 6;
            jump(cpu, value & ~3u);
        } else {
            cpu.cycles += 4;
        }
    } else {
        cpu.cycles += 3;
        // A pre-indexed store with write-back updates the base first, so
        // with Rn = Rd it stores the new address.
        if (pre && w)
            cpu.r[rn] = updated;
        uint32_t value = cpu.r[rd];
        if constexpr (byte)
            store_byte(cpu, address, value);
        else
            store_word(cpu, address, value);
        if (!pre)
            cpu.r[rn] = updated;
    }
}

namespace {

template <unsigned Row> constexpr std::array<Handler, 4> shifts_of()
{
    if constexpr ((Row & 0x20) == 0) {
        // Immediate offsets have no shift type.
        Handler h = &op_load_store<Row, LSL>;
        return {h, h, h, h};
    } else {
        return {&op_load_store<Row, LSL>, &op_load_store<Row, LSR>, &op_load_store<Row, ASR>,
                &op_load_store<Row, ROR>};
    }
}

template <size_t... I>
constexpr std::array<std::array<Handler, 4>, 64> all_rows(std::index_sequence<I...>)
{
    return {shifts_of<I>()...};
}

constexpr auto single_transfers = all_rows(std::make_index_sequence<64>{});

// The register that a user-bank block transfer reaches for Rn.
inline uint32_t& user_register(Cpu& cpu, unsigned n)
{
    if (n >= 8 && n <= 12 && cpu.mode == MODE_FIQ)
        return cpu.fiq_other[n - 8];
    if (n >= 13 && n <= 14 && cpu.mode != MODE_USR && cpu.mode != MODE_SYS)
        return n == 13 ? cpu.r13_usr : cpu.r14_usr;
    return cpu.r[n];
}

} // namespace

void op_load_signed(Cpu& cpu, uint32_t instruction)
{
    bool pre = (instruction >> 24) & 1;
    bool up = (instruction >> 23) & 1;
    bool immediate = (instruction >> 22) & 1;
    bool w = (instruction >> 21) & 1;
    bool half = (instruction >> 5) & 1;
    uint32_t offset =
        immediate ? (field(instruction, 8, 4) << 4) | (instruction & 15) : cpu.r[instruction & 15];
    unsigned rn = field(instruction, 16, 4);
    unsigned rd = field(instruction, 12, 4);
    uint32_t base = cpu.r[rn];
    uint32_t updated = up ? base + offset : base - offset;
    uint32_t address = pre ? updated : base;
    cpu.cycles += 4;
    uint32_t value = half ? static_cast<uint32_t>(static_cast<int16_t>(load_half(cpu, address)))
                          : static_cast<uint32_t>(static_cast<int8_t>(load_byte(cpu, address)));
    // Into R15 the value is only stored: signed loads never branch.
    cpu.r[rd] = value;
    if (rn != rd && (!pre || w))
        cpu.r[rn] = updated;
}

void op_swap(Cpu& cpu, uint32_t instruction)
{
    uint32_t address = cpu.r[field(instruction, 16, 4)];
    uint32_t old = load_word(cpu, address);
    store_word(cpu, address, cpu.r[instruction & 15]);
    cpu.r[field(instruction, 12, 4)] = old;
}

void op_swap_byte(Cpu& cpu, uint32_t instruction)
{
    uint32_t address = cpu.r[field(instruction, 16, 4)];
    uint32_t old = load_byte(cpu, address);
    store_byte(cpu, address, cpu.r[instruction & 15]);
    cpu.r[field(instruction, 12, 4)] = old;
}

void op_block_transfer(Cpu& cpu, uint32_t instruction)
{
    bool pre = (instruction >> 24) & 1;
    bool up = (instruction >> 23) & 1;
    bool s = (instruction >> 22) & 1;
    bool w = (instruction >> 21) & 1;
    bool load = (instruction >> 20) & 1;
    unsigned rn = field(instruction, 16, 4);
    uint32_t list = instruction & 0xFFFF;
    uint32_t n = static_cast<uint32_t>(std::popcount(list));

    cpu.cycles += 2;
    uint32_t base = cpu.r[rn];
    uint32_t address = base & ~3u;
    if (up)
        address += pre ? 4 : 0;
    else
        address -= pre ? 4 * n : 4 * n - 4;
    uint32_t new_base = up ? base + 4 * n : base - 4 * n;
    bool lists_pc = list & 0x8000;
    bool user_bank = s && !(load && lists_pc);

    if (!load) {
        bool first = true;
        for (uint32_t bits = list; bits; bits &= bits - 1) {
            unsigned i = static_cast<unsigned>(std::countr_zero(bits));
            // R15 is stored as the instruction address + 12.
            uint32_t value = i == 15 ? cpu.r[15] + 4 : user_bank ? user_register(cpu, i) : cpu.r[i];
            store_word(cpu, address, value);
            address += 4;
            cpu.cycles += 2;
            // The base is written back right after the first word, so a base
            // register further up the list is stored as the new base.
            if (first && w)
                cpu.r[rn] = new_base;
            first = false;
        }
        return;
    }

    bool write_back = w && !((list >> rn) & 1);
    for (uint32_t bits = list & 0x7FFF; bits; bits &= bits - 1) {
        unsigned i = static_cast<unsigned>(std::countr_zero(bits));
        uint32_t value = load_word(cpu, address);
        (user_bank ? user_register(cpu, i) : cpu.r[i]) = value;
        address += 4;
        cpu.cycles += 2;
    }
    if (!lists_pc) {
        if (write_back)
            cpu.r[rn] = new_base;
        return;
    }
    uint32_t target = load_word(cpu, address);
    cpu.r[15] = target;
    cpu.cycles += 3;
    if (!s) {
        jump(cpu, target & ~3u);
        if (write_back)
            cpu.r[rn] = new_base;
        return;
    }
    // Return from an exception: the base is written back in the mode being
    // left, then the CPSR comes back from its SPSR.
    if (write_back)
        cpu.r[rn] = new_base;
    cpu.switch_mode(cpu.spsr & PSR_MODE);
    jump(cpu, cpu.r[15] & ~3u);
}

void add_memory_handlers(TableBuilder& table)
{
    for (unsigned hi = 0x40; hi <= 0x7F; ++hi) {
        const auto& row = single_transfers[hi & 0x3F];
        for (unsigned lo = 0; lo < 16; ++lo) {
            if (hi < 0x60)
                table.set(hi, lo, row[0]);
            else if ((lo & 1) == 0)
                table.set(hi, lo, row[(lo >> 1) & 3]);
        }
    }
    for (unsigned hi = 0x01; hi <= 0x1F; hi += 2) {
        table.set(hi, 0xD, op_load_signed);
        table.set(hi, 0xF, op_load_signed);
    }
    table.set(0x10, 0x9, op_swap);
    table.set(0x14, 0x9, op_swap_byte);
    for (unsigned hi = 0x80; hi <= 0x9F; ++hi)
        for (unsigned lo = 0; lo < 16; ++lo)
            table.set(hi, lo, op_block_transfer);
}

} // namespace arm7
