// The recompiler's policy: entering compiled code, rebuilds, taking back kept builds, the write watch and page tracking.
#include "platform/jit/jit.h"
#include "sh4rec/rec.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sh4rec {

namespace {

// The test against it is a strict greater-than, so a forced look comes once 30,000,000
// instructions have passed since the last one.
constexpr uint64_t kForcedDistance = 29999999;
constexpr uint64_t kFirstInterval = 3000000;
constexpr uint64_t kIntervalCeiling = 30000000;
constexpr size_t kMaxKept = 2;

// Bits 28 to 26 of the address must be 011, whatever the three above them are: 0x8C010000 gives
// 0x8C & 0x1C = 0x0C and passes, as do 0x0C and 0xAC. 0xEC would pass the mask too, so the first
// test keeps it out.
bool in_ram_area(uint32_t pc) { return pc < 0xE0000000 && ((pc >> 24) & 0x1C) == 0x0C; }

// One bit stands for each 2-byte instruction, eight to a map byte: offset 0x16 is bit 3 of byte 1.
bool seed_bit(const std::vector<uint8_t>& map, uint32_t o) { return (map[o >> 4] >> ((o >> 1) & 7)) & 1; }

uint16_t ram16(const uint8_t* ram, uint32_t o)
{
    uint16_t v;
    std::memcpy(&v, ram + o, 2);
    return v;
}

// The "compiled code at" lines are limited per process, over every
// recompiler object.
std::atomic<uint64_t> write_lines{0};

bool write_log_enabled()
{
    // Read once per process, so a later change of the variable has no effect here, while the limit
    // below is read again at each call.
    static const bool on = std::getenv("ZK4_REC_LOG") != nullptr;
    return on;
}

uint64_t write_log_limit()
{
    const char* s = std::getenv("ZK4_REC_LOGN");
    if (!s)
        return 40;
    return std::strtoull(s, nullptr, 10);
}

void invalidate(std::vector<std::unique_ptr<Spin>>& spins)
{
    for (auto& s : spins) {
        s->slots[0].valid = 0;
        s->slots[1].valid = 0;
    }
}

} // namespace

void Rec::settle()
{
    // Everything this is worked out from changes elsewhere, so each change of build, and the
    // return of the last changed word, must end with a call here. entry_at points into the storage
    // of entries and goes stale when that vector is moved or replaced.
    settled = active && changed_count == 0 && (entry_word == 0 || entry_reached) && end > first;
    entry_from = seeds->ram_base | first;
    entry_span = end - first;
    entry_at = entries.data();
}

void Rec::rebuild_page_flags()
{
    // This clears the armed bits along with the code bits, so page tracking has to be armed again
    // afterwards.
    std::fill(page_flags.begin(), page_flags.end(), 0);
    std::fill(code_lines.begin(), code_lines.end(), 0);
    ++flag_epoch;
    for (size_t i = 0; i < is_instr.size(); ++i) {
        if (is_instr[i]) {
            page_flags[(first + 2 * i) >> 12] |= kPageCode;
            code_lines[(first + 2 * i) >> 8] = 1;
        }
    }
}

// Only words marked as instructions count, so data lying between them may differ. It reads RAM
// through cpu, which the caller must have set.
bool Rec::matches_ram(const Kept& k) const
{
    for (size_t i = 0; i < k.is_instr.size(); ++i)
        if (k.is_instr[i] && ram16(cpu->ram, k.first + 2 * static_cast<uint32_t>(i)) != k.words[i])
            return false;
    return true;
}

// Ownership of the native code passes to the kept list, oldest first, or the code is freed if it
// was built before the entry word was reached. Either way no build is in force afterwards.
void Rec::keep_current()
{
    if (code) {
        if (entry_word != 0 && !entry_reached) {
            sljit_free_code(code, nullptr);
        } else {
            // An older build with the same hash gives way, so the list holds at most one build per
            // hash.
            for (size_t i = 0; i < kept.size(); ++i) {
                if (kept[i].hash == hash) {
                    sljit_free_code(kept[i].code, nullptr);
                    kept.erase(kept.begin() + static_cast<ptrdiff_t>(i));
                    break;
                }
            }
            Kept k;
            k.code = code;
            k.first = first;
            k.end = end;
            k.hash = hash;
            k.entries = std::move(entries);
            k.words = std::move(words);
            k.is_instr = std::move(is_instr);
            k.spins = std::move(spins);
            k.program_instructions = program_instructions;
            k.code_bytes = code_bytes;
            k.build_ms = build_ms;
            kept.push_back(std::move(k));
            if (kept.size() > kMaxKept) {
                sljit_free_code(kept.front().code, nullptr);
                kept.erase(kept.begin());
            }
        }
    }
    active = false;
    code = nullptr;
    entry_fn = nullptr;
    settle();
}

void Rec::take_back(size_t index, uint64_t now)
{
    Kept k = std::move(kept[index]);
    // The build must leave the list before keep_current adds to it. With two kept and the older
    // one wanted, the list would otherwise grow to three and the wanted code would be freed as the
    // oldest.
    kept.erase(kept.begin() + static_cast<ptrdiff_t>(index));
    keep_current();
    code = k.code;
    entry_fn = reinterpret_cast<EntryFn>(k.code);
    first = k.first;
    end = k.end;
    hash = k.hash;
    entries = std::move(k.entries);
    words = std::move(k.words);
    is_instr = std::move(k.is_instr);
    spins = std::move(k.spins);
    program_instructions = k.program_instructions;
    code_bytes = k.code_bytes;
    build_ms = k.build_ms;
    invalidate(spins);
    // Starting with no changed words is right only because the caller has just compared every
    // instruction word with RAM through matches_ram.
    changed.assign(is_instr.size(), 0);
    rebuild_page_flags();
    changed_count = 0;
    active = true;
    settle();
    if (std::getenv("ZK4_REC_LOG"))
        std::fprintf(stderr, "rec: build of program %016llX taken back at instruction %llu\n",
                     static_cast<unsigned long long>(hash), static_cast<unsigned long long>(now));
}

void Rec::dispatch_entry_reached()
{
    entry_reached = true;
    if (valid_seed(entry_word, seeds->ram_base))
        reached_seeds.push_back(entry_word);
    for (Kept& k : kept)
        sljit_free_code(k.code, nullptr);
    kept.clear();
    sljit_free_code(code, nullptr);
    code = nullptr;
    entry_fn = nullptr;
    active = false;
    last_forced = 0;
    // The game's program is first looked at here and at each interrupt
    // entry it is first seen to reach, not 30,000,000 instructions after
    // the reset: a boot that short would otherwise put off the first build
    // by as much again, run interpreted.
    discovery_due = true;
    pending_hash = 0;
    settle();
}

void Rec::entry_passed()
{
    if (entry_word != 0 && !entry_reached)
        dispatch_entry_reached();
}

// Returns true once compiled code has been entered, and false when nothing ran here. While a build
// matches RAM it goes straight to the dispatch at the end; otherwise it may first look for a
// program to take back or build.
bool Rec::before_instruction(sh4::Cpu& c)
{
    uint32_t pc = c.pc;
    uint64_t now = c.instructions;
    bool forced;
    if (entry_word != 0 && !entry_reached && pc == entry_word)
        dispatch_entry_reached();

    if (active && changed_count == 0) {
        if (!in_ram_area(pc) || (pc & 0xFE000000) != seeds->ram_base)
            return false;
    } else {
        if (!in_ram_area(pc))
            return false;
        // An attempt at a seed address.
        uint32_t o = pc & 0x1FFFFFF;
        if ((pc & 0xFE000000) != seeds->ram_base)
            return false;
        // These are the SH-4 general exception and interrupt vectors. They count as seeds only
        // once the entry word, if there is one, has been reached.
        bool at_vector = !(entry_word != 0 && !entry_reached) && (pc == c.vbr + 0x100 || pc == c.vbr + 0x600);
        if (at_vector && reached_seeds.size() < 8 &&
            std::find(reached_seeds.begin(), reached_seeds.end(), pc) == reached_seeds.end()) {
            reached_seeds.push_back(pc);
            // A hash noted without this seed can't match a later one.
            discovery_due = discovery_due || !active;
        }
        forced = discovery_due || now - last_forced > kForcedDistance;
        if (!at_vector && !seed_bit(program_seeds, o) && !seed_bit(boot_seeds, o))
            return false;
        if (forced) {
            last_check = now;
            discovery_due = false;
        } else {
            // Unforced looks serve only to take back a kept build, so without one there is nothing
            // to look for.
            if (kept.empty() || now - last_check < interval)
                return false;
            last_check = now;
            cpu = &c;
            bool any = false;
            // Comparing words is done first, so that discovery and hashing run only when some kept
            // build already fits RAM.
            for (const Kept& k : kept) {
                if (matches_ram(k)) {
                    any = true;
                    break;
                }
            }
            if (!any)
                return false;
        }
        cpu = &c;
        std::vector<uint32_t> program = discover(c.ram, seeds->ram_base, seed_list(c));
        uint64_t h = program_hash(program, c.ram);
        bool taken = false;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (kept[i].hash != h)
                continue;
            if (matches_ram(kept[i])) {
                take_back(i, now);
                interval = kFirstInterval;
                pending_hash = 0;
                taken = true;
            }
            // Hashes are unique in the list, and take_back has changed the list, so the loop must
            // not go on.
            break;
        }
        if (!taken) {
            // Fruitless looks grow rarer: 3,000,000 instructions, then 6, 12 and 24 million, then
            // 30 million from there on.
            interval = std::min(2 * interval, kIntervalCeiling);
            if (!forced)
                return false;
            last_forced = now;
            // A build needs two forced looks in a row to find the same program, so one still being
            // loaded is not compiled at once. A different hash replaces the noted one and the wait
            // starts again; after a failed build the hash stays noted for the next try.
            if (h == pending_hash && !program.empty() && build(c)) {
                pending_hash = 0;
            } else {
                pending_hash = h;
                return false;
            }
        }
    }

    // Dispatch.
    uint32_t o = pc & 0x1FFFFFF;
    if (o < first || o >= end || (pc & 1))
        return false;
    // There is one entry per 2-byte instruction: with first at 0x10000, offset 0x10006 is index 3.
    // Zero means the instruction cannot be entered from outside.
    uint64_t entry = entries[(o - first) >> 1];
    // A larger budget is refused because the packed counter fields of compiled code are sized for
    // at most kEntryBudget cycles.
    if (!entry || c.budget > kEntryBudget)
        return false;
    uint64_t before = c.instructions, handed = fallback_instructions;
    entry_fn(&c, entry);
    // A fallback that faulted counted no instruction.
    uint64_t ran = c.instructions - before, interpreted = fallback_instructions - handed;
    // With 100 instructions run and 4 of them handed to the interpreter, 96 are native. A lone
    // faulted fallback gives 0 against 1, which would wrap if subtracted.
    native_instructions += ran > interpreted ? ran - interpreted : 0;
    return true;
}

// Follows before_instruction: the entry word not yet reached, a vector
// and a seed are noted or looked at; with a build in force only its
// entries are entered.
bool Rec::passes_by(const sh4::Cpu& c, uint32_t pc) const
{
    // True promises that before_instruction would do nothing at this pc. False only means it
    // might, since time and budget are not tested here.
    if (entry_word != 0 && !entry_reached && pc == entry_word)
        return false;
    if (!in_ram_area(pc) || (pc & 0xFE000000) != seeds->ram_base)
        return true;
    uint32_t o = pc & 0x1FFFFFF;
    if (active && changed_count == 0)
        return o < first || o >= end || (pc & 1) || entries[(o - first) >> 1] == 0;
    if (pc == c.vbr + 0x100 || pc == c.vbr + 0x600)
        return false;
    return !seed_bit(program_seeds, o) && !seed_bit(boot_seeds, o);
}

// Must be called after the bytes are in RAM, because the new contents are compared with the words
// that were compiled.
void Rec::write_notify(uint32_t offset, uint32_t length, uint32_t)
{
    if (page_generation && length != 0) {
        uint32_t last = std::min<uint32_t>((offset + length - 1) >> 12, kPages - 1);
        for (uint32_t p = offset >> 12; p <= last; ++p) {
            // Only the first write after arming stamps the page with the current generation; later
            // ones find the bit clear. The code bit is left alone.
            if (page_flags[p] & kPageArmed) {
                page_flags[p] &= static_cast<uint8_t>(~kPageArmed);
                page_generation[p] = *generation;
            }
        }
    }
    if (!active)
        return;
    uint64_t stop = static_cast<uint64_t>(offset) + length;
    // Rounding down to an even offset catches a write to the upper byte alone: one byte at 0x1001
    // still checks the word at 0x1000.
    uint64_t i = std::max<uint64_t>(offset & ~1u, first);
    uint64_t limit = std::min<uint64_t>(stop, end);
    for (; i < limit; i += 2) {
        size_t idx = (i - first) >> 1;
        if (!is_instr[idx])
            continue;
        bool same = ram16(cpu->ram, static_cast<uint32_t>(i)) == words[idx];
        // Acting only on a change of state keeps changed_count equal to the number of set marks,
        // however often a word is rewritten.
        if (changed[idx] == (same ? 0 : 1))
            continue;
        changed[idx] = same ? 0 : 1;
        if (same) {
            // When the last differing word gets its old value back, the build is in force again
            // without a rebuild.
            if (--changed_count == 0)
                settle();
            continue;
        }
        if (changed_count == 0 && std::getenv("ZK4_REC_LOG"))
            std::fprintf(stderr, "rec: off at instruction %llu (write to %08X, PC %08X)\n",
                         static_cast<unsigned long long>(cpu->instructions),
                         static_cast<uint32_t>(i) | seeds->ram_base, cpu->pc);
        ++changed_count;
        settled = false;
        if (write_log_enabled() && write_lines.load() < write_log_limit()) {
            ++write_lines;
            std::fprintf(stderr, "rec: compiled code at %08X written (instruction %llu, PC %08X)\n",
                         static_cast<uint32_t>(i) | seeds->ram_base,
                         static_cast<unsigned long long>(cpu->instructions), cpu->pc);
        }
    }
}

void Rec::arm_page_tracking()
{
    for (uint32_t p = 0; p < kPages; ++p)
        page_flags[p] |= kPageArmed;
}

} // namespace sh4rec
