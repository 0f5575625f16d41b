// The per-version seed records, their lookup by set name, and the recompiler's construction from one.
#include "sh4rec/rec.h"

#include "platform/jit/jit.h"

namespace sh4rec {

namespace {

// The known code addresses of each version are game data that this source
// tree does not have. The records stay empty until the lists are supplied:
// with no seed nothing is ever compiled and the interpreter runs the game.
constexpr Seeds kZk4{};
constexpr Seeds kZk4zam{};
constexpr Seeds kZk4cart{};
constexpr Seeds kZk4halvn{};
constexpr Seeds kZk4zamct{};

struct Named {
    std::string_view name;
    const Seeds* seeds;
};

constexpr Named kRecords[] = {
    {"zk4", &kZk4},
    {"zk4zam", &kZk4zam},
    {"zk4cart", &kZk4cart},
    {"zk4halvn", &kZk4halvn},
};

void set_bits(std::vector<uint8_t>& map, const uint32_t* list, uint64_t count, uint32_t ram_base)
{
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t a = list[i];
        if (!valid_seed(a, ram_base))
            continue;
        uint32_t o = a & 0x1FFFFFF;
        map[o >> 4] |= static_cast<uint8_t>(1u << ((o >> 1) & 7));
    }
}

} // namespace

const Seeds* seeds_for(std::string_view name)
{
    for (const Named& r : kRecords)
        if (r.name == name)
            return r.seeds;
    return nullptr;
}

const Seeds& zk4zamct_seeds() { return kZk4zamct; }

bool valid_seed(uint32_t address, uint32_t ram_base)
{
    return address <= 0xDFFFFFFF && ((address >> 26) & 7) == 3 && (address & 0xFE000000) == ram_base;
}

Rec::Rec(const Seeds* s) : seeds(s)
{
    // One spare entry past the last page: compiled stores read a page's
    // flag together with the next one's.
    page_flags.assign(kPages + 1, 0);
    page_flags_at = page_flags.data();
    code_lines.assign(kPages * 16 + 8, 0);
    program_seeds.assign(0x200000, 0);
    boot_seeds.assign(0x200000, 0);
    set_bits(program_seeds, seeds->program, seeds->program_count, seeds->ram_base);
    set_bits(boot_seeds, seeds->boot, seeds->boot_count, seeds->ram_base);
}

Rec::~Rec()
{
    sljit_free_code(code, nullptr);
    for (Kept& k : kept)
        sljit_free_code(k.code, nullptr);
}

std::unique_ptr<Rec> make(const Seeds* seeds) { return std::make_unique<Rec>(seeds); }

} // namespace sh4rec
