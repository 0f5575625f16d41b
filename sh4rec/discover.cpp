// Program discovery: the instructions reachable from the seeds by static control flow, and the program's hash.
#include "sh4rec/rec.h"

#include <cstdlib>
#include <cstring>

namespace sh4rec {

namespace {

constexpr uint32_t kRamHalfwords = 0x1000000;

uint16_t halfword(const uint8_t* ram, uint32_t o)
{
    uint16_t v;
    std::memcpy(&v, ram + o, 2);
    return v;
}

bool missing(uint16_t op) { return std::strcmp(sh4::decode_table[op].mnemonic, "missing") == 0; }

int32_t disp8(uint16_t op) { return static_cast<int8_t>(op & 0xFF); }
int32_t disp12(uint16_t op) { return static_cast<int32_t>(static_cast<uint32_t>(op & 0xFFF) << 20) >> 20; }

// The words that MOV.L @(disp,PC),Rn has put into registers along one
// straight walk, so that the usual call and jump through a register loaded
// from the literal pool (mov.l .L,r1; jsr @r1) leads to its target. Any
// other instruction that may write a register forgets it.
struct Literals {
    uint32_t value[16] = {};
    uint16_t known = 0;

    void forget(uint32_t n) { known = static_cast<uint16_t>(known & ~(1u << n)); }
    void note(const uint8_t* ram, uint32_t i, uint16_t op)
    {
        uint32_t n = (op >> 8) & 15, m = (op >> 4) & 15, top = op >> 12;
        if (top == 0xD) {
            uint32_t at = (i & ~3u) + 4 + 4 * (op & 0xFFu);
            if (at <= 0x2000000 - 4) {
                std::memcpy(&value[n], ram + at, 4);
                known = static_cast<uint16_t>(known | (1u << n));
            } else {
                forget(n);
            }
            return;
        }
        // A called function keeps R8 to R15, as the C calling convention
        // has it, and may change the others.
        if (top == 0xB || (op & 0xF0FF) == 0x400B || (op & 0xF0FF) == 0x0003) {
            known = static_cast<uint16_t>(known & 0xFF00);
            return;
        }
        forget(n);
        if (top == 0x8 || top == 0xC)
            forget(0);
        if ((top == 0x6 && ((op & 15) >= 4 && (op & 15) <= 6)) || (top == 0xF && (op & 15) == 9) ||
            (top == 0x0 && (op & 15) == 0xF) || (top == 0x4 && (op & 15) == 0xF))
            forget(m);
    }
    // The literal target of JMP or JSR @Rn, or 1 (odd: none).
    uint32_t target(uint16_t op) const
    {
        uint32_t n = (op >> 8) & 15;
        if (((op & 0xF0FF) == 0x402B || (op & 0xF0FF) == 0x400B) && (known >> n) & 1)
            return value[n];
        return 1;
    }
};

// The compiler's switch through a table of offsets: MOVA of the table into
// R0 (a couple of instructions may stand between), MOV.B or MOV.W
// @(R0,Rm),Rn, perhaps EXTU of Rn, then BRAF Rn; each entry then names a
// case at BRAF's address + 4 + entry. Anything else along the way drops it.
struct SwitchTable {
    uint32_t table = 0;   // RAM offset of the table; 0: none seen
    int after_mova = 0;   // instructions since MOVA
    int size = 0;         // entry size once the indexed load is seen
    uint32_t reg = 0;
    bool is_unsigned = false;

    void note(uint32_t i, uint16_t op)
    {
        uint32_t n = (op >> 8) & 15;
        if ((op & 0xFF00) == 0xC700) {
            *this = {};
            table = ((i & ~3u) + 4 + 4 * (op & 0xFFu));
            return;
        }
        if (!table)
            return;
        if (!size && (op & 0xF00E) == 0x000C && (op & 15) != 0xE) {
            size = (op & 15) == 0xC ? 1 : 2;
            reg = n;
            return;
        }
        if (size && !is_unsigned && (op & 0xF00E) == 0x600C && ((op >> 4) & 15) == reg && n == reg) {
            is_unsigned = true;
            return;
        }
        // Index arithmetic on another register between MOVA and the load.
        if (!size && ++after_mova <= 2 && n != 0 && ((op >> 12) == 0x3 || (op >> 12) == 0x6 || (op & 0xF0FF) == 0x4000))
            return;
        *this = {};
    }

    // The case offsets of BRAF at `i`, when it ends the pattern.
    template <typename Push> void cases(const uint8_t* ram, uint32_t i, uint16_t op, Push push) const
    {
        if (!size || (op & 0xF0FF) != 0x0023 || ((op >> 8) & 15) != reg)
            return;
        uint32_t base = i + 4, lowest = 0xFFFFFFFF;
        // The table ends where the first case after it begins; 256 entries
        // at most.
        for (uint32_t j = 0; j < 256; ++j) {
            uint32_t at = table + j * static_cast<uint32_t>(size);
            if (at + static_cast<uint32_t>(size) > 0x2000000 || at >= lowest)
                return;
            int32_t entry;
            if (size == 1) {
                uint8_t b = ram[at];
                entry = is_unsigned ? b : static_cast<int8_t>(b);
            } else {
                uint16_t h = halfword(ram, at);
                entry = is_unsigned ? h : static_cast<int16_t>(h);
            }
            uint32_t target = base + static_cast<uint32_t>(entry);
            if ((target & 1) || target >= 0x2000000 || (target >= table && target < at + size))
                return;
            if (target > table && target < lowest)
                lowest = target;
            push(target);
        }
    }
};

} // namespace

std::vector<uint32_t> Rec::seed_list(const sh4::Cpu& c) const
{
    std::vector<uint32_t> list;
    bool waiting = entry_word != 0 && !entry_reached;
    if (!waiting) {
        list.insert(list.end(), seeds->program, seeds->program + seeds->program_count);
        list.insert(list.end(), reached_seeds.begin(), reached_seeds.end());
    }
    if (c.instructions < seeds->boot_limit && !std::getenv("ZK4_REC_NOBOOT"))
        list.insert(list.end(), seeds->boot, seeds->boot + seeds->boot_count);
    return list;
}

std::vector<uint32_t> Rec::discover(const uint8_t* ram, uint32_t ram_base, const std::vector<uint32_t>& seed_addresses)
{
    // One bit per halfword of RAM.
    std::vector<uint64_t> visited(kRamHalfwords / 64, 0);
    auto seen = [&](uint32_t o) { return (visited[o >> 7] >> ((o >> 1) & 63)) & 1; };
    auto mark = [&](uint32_t o) { visited[o >> 7] |= uint64_t{1} << ((o >> 1) & 63); };
    std::vector<uint32_t> work;
    for (uint32_t a : seed_addresses)
        if (valid_seed(a, ram_base))
            work.push_back(a & 0x1FFFFFF);

    auto mark_slot = [&](uint32_t i) {
        if (i == 0x1FFFFFE)
            return;
        uint32_t s = i + 2;
        if (!seen(s) && !missing(halfword(ram, s)))
            mark(s);
    };

    while (!work.empty()) {
        uint32_t i = work.back();
        work.pop_back();
        if (i > 0x1FFFFFF || (i & 1))
            continue;
        Literals literals;
        SwitchTable table;
        while (i < 0x2000000) {
            if (seen(i))
                break;
            uint16_t op = halfword(ram, i);
            if (missing(op))
                break;
            mark(i);
            uint32_t literal = literals.target(op);
            if (!(literal & 1) && valid_seed(literal, ram_base))
                work.push_back(literal & 0x1FFFFFF);
            literals.note(ram, i, op);
            table.cases(ram, i, op, [&](uint32_t target) { work.push_back(target); });
            table.note(i, op);
            uint32_t top = op >> 12;
            if (top == 0xA) {
                work.push_back(i + 4 + 2 * static_cast<uint32_t>(disp12(op)));
                mark_slot(i);
                break;
            }
            if (top == 0xB) {
                work.push_back(i + 4 + 2 * static_cast<uint32_t>(disp12(op)));
            } else if ((op & 0xFD00) == 0x8900 || (op & 0xFD00) == 0x8D00) {
                work.push_back(i + 4 + 2 * static_cast<uint32_t>(disp8(op)));
            } else if ((op & 0xF0FF) == 0x402B || (op & 0xF0FF) == 0x0023 || op == 0x000B || op == 0x002B) {
                mark_slot(i);
                break;
            }
            i += 2;
        }
    }

    std::vector<uint32_t> result;
    for (size_t w = 0; w < visited.size(); ++w) {
        for (uint64_t bits = visited[w]; bits; bits &= bits - 1)
            result.push_back(static_cast<uint32_t>((w * 64 + static_cast<size_t>(__builtin_ctzll(bits))) << 1));
    }
    return result;
}

std::vector<uint32_t> Rec::switch_cases(const uint8_t* ram, uint32_t braf)
{
    std::vector<uint32_t> cases;
    uint16_t op = braf < 0x2000000 - 1 ? halfword(ram, braf) : 0;
    if ((op & 0xF0FF) != 0x0023)
        return cases;
    // The MOVA a few instructions back, and the pattern from there on.
    for (uint32_t back = 2; back <= 8 && back <= braf; back += 2) {
        uint32_t mova = braf - back;
        if ((halfword(ram, mova) & 0xFF00) != 0xC700)
            continue;
        SwitchTable table;
        for (uint32_t i = mova; i < braf; i += 2)
            table.note(i, halfword(ram, i));
        table.cases(ram, braf, op, [&](uint32_t target) { cases.push_back(target); });
        break;
    }
    return cases;
}

uint64_t program_hash(const std::vector<uint32_t>& offsets, const uint8_t* ram)
{
    uint64_t h = static_cast<uint64_t>(offsets.size()) ^ 0x9E3779B97F4A7C15ull;
    for (uint32_t o : offsets)
        h = (h ^ ((static_cast<uint64_t>(o) << 16) | halfword(ram, o))) * 0x100000001B3ull;
    return h;
}

} // namespace sh4rec
