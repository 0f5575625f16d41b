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

} // namespace

std::vector<uint32_t> Rec::seed_list(const sh4::Cpu& c) const
{
    std::vector<uint32_t> list;
    bool waiting = entry_word != 0 && !entry_reached;
    if (!waiting)
        list.insert(list.end(), seeds->program, seeds->program + seeds->program_count);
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
        while (i < 0x2000000) {
            if (seen(i))
                break;
            uint16_t op = halfword(ram, i);
            if (missing(op))
                break;
            mark(i);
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

uint64_t program_hash(const std::vector<uint32_t>& offsets, const uint8_t* ram)
{
    uint64_t h = static_cast<uint64_t>(offsets.size()) ^ 0x9E3779B97F4A7C15ull;
    for (uint32_t o : offsets)
        h = (h ^ ((static_cast<uint64_t>(o) << 16) | halfword(ram, o))) * 0x100000001B3ull;
    return h;
}

} // namespace sh4rec
