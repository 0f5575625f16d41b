// The functions compiled code calls for what it does not emit inline.
#include "sh4rec/runtime.h"

#include "sh4rec/rec.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace sh4rec {

namespace {

// Does in C++ the work that compiled code leaves out of line: running instructions in the
// interpreter, reaching memory outside system RAM, ending a slice and computing floating-point
// results. The functions keep no state of their own; they act on the CPU record and the recompiler
// handed to them. The sized reads and writes share two templates, which try the store queues, and
// for writes the second memory region, before falling back to the bus. Registers hold floats as
// raw bits, so the arithmetic converts on the way in and out.
constexpr uint32_t kDefaultNan = 0x7FC00000;

float fget(const sh4::Cpu* c, uint32_t i) { return std::bit_cast<float>(c->fr[i]); }

// Any NaN, whatever its payload, is stored as the one default pattern, so the guest never sees
// which NaN the host produced.
void fset(sh4::Cpu* c, uint32_t i, float v) { c->fr[i] = std::isnan(v) ? kDefaultNan : std::bit_cast<uint32_t>(v); }

uint32_t sine_bits(uint32_t angle)
{
    // The table covers half a turn and the other half is its negative, so only the sign bit
    // changes: angle 0xC000 reads entry 0x4000 and flips its sign.
    if (angle < 0x8000)
        return std::bit_cast<uint32_t>(sh4::sine_table[angle]);
    return std::bit_cast<uint32_t>(sh4::sine_table[angle - 0x8000]) ^ 0x80000000;
}

} // namespace

void fallback(sh4::Cpu* cpu, uint32_t address, uint32_t opcode) noexcept
{
    cpu->execute_at(address, static_cast<uint16_t>(opcode));
}

void interpret_near(Rec* rec, sh4::Cpu* cpu, uint32_t from, uint32_t last) noexcept
{
    cpu->pc = from;
    // `pc` is read afresh on each turn because the instruction just run may have branched.
    // Whichever condition ends the loop, `pc` is where execution must resume.
    while (memory_count_near(cpu->mem_ops) && cpu->budget > 0 && cpu->pc >= from && cpu->pc <= last) {
        uint32_t address = cpu->pc;
        ++rec->fallback_instructions;
        cpu->execute_at(address, cpu->fetch(address));
    }
}

uint32_t next_slice(Rec* rec, sh4::Cpu* cpu) noexcept
{
    if (!cpu->end_slice()) {
        // The slice has already been ended here, so the run loop must be told not to end another
        // one.
        if (cpu->rec)
            cpu->rec->stopped = true;
        return 0;
    }
    return rec->settled ? 1 : 0;
}

namespace {

// The store queues, in any of their four mirrors (0xE0000000..0xE3FFFFFF).
bool in_queues(uint32_t address) { return (address >> 24) - 0xE0 < 4; }

template <typename T> uint32_t read_other(sh4::Cpu* cpu, uint32_t address)
{
    if (in_queues(address)) {
        T v;
        // The mask keeps the access inside the 64 queue bytes and aligns it to its size: a 32-bit
        // read at 0xE0000026 uses 0x26 & 0x3C = 0x24, which lies in the second queue.
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(cpu->sq) + (address & (0x40 - sizeof(T))), sizeof(T));
        return v;
    }
    if constexpr (sizeof(T) == 1)
        return cpu->bus->read8(address);
    else if constexpr (sizeof(T) == 2)
        return cpu->bus->read16(address);
    else
        return cpu->bus->read32(address);
}

template <typename T> void write_other(sh4::Cpu* cpu, uint32_t address, uint32_t value)
{
    T v = static_cast<T>(value);
    // The second memory region, written directly with its page generation,
    // when the board gave the CPU its pointers.
    if (cpu->ram2 && cpu->page_gen && cpu->gen_ptr && (address >> 24) < 0xE0 && ((address >> 24) & 0x1E) == 0x0A) {
        uint32_t offset = address & 0x1FFFFFF;
        // An unaligned write that would run past the 32 MB fails this test and goes to the bus
        // below, for example four bytes at offset 0x1FFFFFE.
        if (offset <= 0x2000000 - sizeof(T)) {
            std::memcpy(cpu->ram2 + offset, &v, sizeof(T));
            // A direct write bypasses the bus, so the 4 KB page must be stamped here: a write to
            // 0x0A003004 stamps entry 3.
            cpu->page_gen[offset >> 12] = *cpu->gen_ptr;
            return;
        }
    } else if (in_queues(address)) {
        std::memcpy(reinterpret_cast<uint8_t*>(cpu->sq) + (address & (0x40 - sizeof(T))), &v, sizeof(T));
        return;
    }
    if constexpr (sizeof(T) == 1)
        cpu->bus->write8(address, v);
    else if constexpr (sizeof(T) == 2)
        cpu->bus->write16(address, v);
    else
        cpu->bus->write32(address, v);
}

} // namespace

uint32_t read8(sh4::Cpu* cpu, uint32_t address) noexcept { return read_other<uint8_t>(cpu, address); }
uint32_t read16(sh4::Cpu* cpu, uint32_t address) noexcept { return read_other<uint16_t>(cpu, address); }
uint32_t read32(sh4::Cpu* cpu, uint32_t address) noexcept { return read_other<uint32_t>(cpu, address); }
void write8(sh4::Cpu* cpu, uint32_t address, uint32_t value) noexcept { write_other<uint8_t>(cpu, address, value); }
void write16(sh4::Cpu* cpu, uint32_t address, uint32_t value) noexcept { write_other<uint16_t>(cpu, address, value); }
void write32(sh4::Cpu* cpu, uint32_t address, uint32_t value) noexcept { write_other<uint32_t>(cpu, address, value); }

void flush_queue(sh4::Cpu* cpu, uint32_t address) noexcept
{
    // Bit 5 of the address picks the queue: 0xE0000020 flushes queue 1.
    cpu->bus->flush_store_queue(address, cpu->sq[(address >> 5) & 1]);
}

void notify(Rec* rec, uint32_t offset, uint32_t size) noexcept { rec->write_notify(offset, size, offset >> 12); }

uint32_t spin_entry(Rec* rec, Spin* spin) noexcept { return rec->skip_spin(*spin) ? 1 : 0; }

// Truncation with saturation; the bounds are compared in double precision.
void ftrc(sh4::Cpu* cpu, uint32_t m) noexcept
{
    double x = fget(cpu, m);
    // NaN has to be caught first: it fails both comparisons below and would reach the integer
    // cast, whose result is then undefined.
    if (std::isnan(x))
        cpu->fpul = 0x80000000;
    else if (x >= 2147483648.0)
        cpu->fpul = 0x7FFFFFFF;
    else if (x <= -2147483649.0)
        cpu->fpul = 0x80000000;
    else
        cpu->fpul = static_cast<uint32_t>(static_cast<int32_t>(x));
}

void fsca(sh4::Cpu* cpu, uint32_t n) noexcept
{
    uint32_t a = cpu->fpul & 0xFFFF;
    cpu->fr[n & 0xE] = sine_bits(a);
    // The cosine is the sine a quarter-turn on, and the mask wraps it past a full turn: 0xF000 +
    // 0x4000 becomes 0x3000.
    cpu->fr[(n & 0xE) + 1] = sine_bits((a + 0x4000) & 0xFFFF);
}

void fipr(sh4::Cpu* cpu, uint32_t fields) noexcept { cpu->fipr(fields); }

void ftrv(sh4::Cpu* cpu, uint32_t field) noexcept { cpu->ftrv(field); }

// -0 is not negative: its root is -0.
void fsqrt(sh4::Cpu* cpu, uint32_t n) noexcept
{
    float x = fget(cpu, n);
    if (x < 0)
        cpu->fr[n] = kDefaultNan;
    else
        fset(cpu, n, std::sqrt(x));
}

void fsrra(sh4::Cpu* cpu, uint32_t n) noexcept
{
    // Neither zero is below 0, so both reach the division: +0 gives plus infinity and -0 minus
    // infinity.
    float x = fget(cpu, n);
    if (x < 0)
        cpu->fr[n] = kDefaultNan;
    else
        fset(cpu, n, 1.0f / std::sqrt(x));
}

void fmac(sh4::Cpu* cpu, uint32_t n, uint32_t m) noexcept
{
    // FRm times FR0 plus FRn, rounded once; a separate multiply and add would round twice and
    // could differ in the last bit.
    fset(cpu, n, std::fma(fget(cpu, m), fget(cpu, 0), fget(cpu, n)));
}

// The same FPSCR write as the interpreter's: flip FR, clear the cause
// field, swap the banks and set the host's rounding and denormal mode.
void frchg(sh4::Cpu* cpu) noexcept { cpu->set_fpscr(cpu->fpscr ^ sh4::FPSCR_FR); }

void set_fpscr(sh4::Cpu* cpu, uint32_t value) noexcept { cpu->set_fpscr(value); }

} // namespace sh4rec
