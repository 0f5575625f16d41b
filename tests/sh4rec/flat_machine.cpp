// The flat test machine of the recompiler tests.
#include "tests/sh4rec/flat_machine.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace rectest {

namespace {

// Bits 26 to 28 pick the area and the bound keeps out addresses from 0xE0000000 up: 0x8C200010 >>
// 26 is 0x23, whose low three bits are 3, so it is RAM; 0xEC000000 has the same bits but is not.
bool in_ram(uint32_t a) { return a <= 0xDFFFFFFF && ((a >> 26) & 7) == 3; }

} // namespace

FlatBus::FlatBus() : ram(static_cast<uint8_t*>(std::calloc(kRamSize, 1)))
{
    if (!ram)
        throw std::bad_alloc();
}

FlatBus::~FlatBus() { std::free(ram); }

void FlatBus::tick()
{
    if (on_tick)
        on_tick(*this, ticks);
    ++ticks;
    if (--slices_left <= 0 && cpu) {
        cpu->running = 0;
        cpu->budget = 0;
    }
}

uint32_t FlatBus::get(uint32_t a, uint32_t size)
{
    uint32_t v = 0;
    if (a >= 0xE0000000 && a < 0xE4000000) {
        // The mask keeps the offset within the 64 bytes of both queues and aligns it to the
        // access: 4 bytes at 0xE0000026 come from offset 0x24.
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(cpu->sq) + (a & (0x40 - size)), size);
        return v;
    }
    if (on_device_read && !in_ram(a))
        on_device_read(*this, a);
    // Each byte finds its own place, so a 4-byte read at 0x0DFFFFFE wraps to RAM's first two
    // bytes, and one at 0x0FFFFFFE takes its last two from outside RAM.
    for (uint32_t k = 0; k < size; ++k) {
        uint32_t b = a + k;
        uint8_t byte;
        if (in_ram(b)) {
            byte = ram[b & (kRamSize - 1)];
        } else {
            // An unwritten byte's value comes from its address alone, so both sides read the same
            // and the map does not grow.
            auto it = other_.find(b);
            byte = it != other_.end() ? it->second : static_cast<uint8_t>((b * 2654435761u) >> 24);
        }
        v |= uint32_t{byte} << (8 * k);
    }
    return v;
}

void FlatBus::put(uint32_t a, uint32_t v, uint32_t size)
{
    if (a >= 0xE0000000 && a < 0xE4000000) {
        std::memcpy(reinterpret_cast<uint8_t*>(cpu->sq) + (a & (0x40 - size)), &v, size);
        return;
    }
    if (on_device_write && !in_ram(a))
        on_device_write(*this, a);
    bool touched_ram = false;
    for (uint32_t k = 0; k < size; ++k) {
        uint32_t b = a + k;
        uint8_t byte = static_cast<uint8_t>(v >> (8 * k));
        if (in_ram(b)) {
            ram[b & (kRamSize - 1)] = byte;
            touched_ram = true;
        } else if (other_.size() < 65536 || other_.count(b)) {
            other_[b] = byte;
        }
    }
    // Reported once the bytes are in place, and for the whole access even when only its tail lies
    // in RAM.
    if (touched_ram && cpu)
        cpu->notify_write(a, size);
}

void FlatBus::flush_store_queue(uint32_t a, const uint32_t* data)
{
    if (!queues_to_ram)
        return;
    for (uint32_t i = 0; i < 8; ++i)
        put(kRamBase | ((a & 0x03FFFFE0) + 4 * i), data[i], 4);
}

Side::Side()
{
    flat.cpu = &cpu;
    cpu.bus = &bus;
    cpu.ram = flat.ram;
    reset();
}

void Side::reset()
{
    // Pair::clear destroys the harness after this, so the CPU has to let go of it first.
    cpu.rec = nullptr;
    cpu.reset();
    cpu.set_sr(0);
    cpu.sr_changed();
    cpu.set_fpscr(0x00040001);
    cpu.vbr = kRamBase + 0x00F00000;
}

void Side::write16(uint32_t address, uint16_t v) { std::memcpy(flat.ram + (address & (kRamSize - 1)), &v, 2); }
void Side::write32(uint32_t address, uint32_t v) { std::memcpy(flat.ram + (address & (kRamSize - 1)), &v, 4); }

Pair::Pair() { clear(); }

void Pair::clear()
{
    for (Side* s : {rec_side.get(), ref_side.get()}) {
        s->reset();
        // Wiping only 64 KB here and 1 MB below spares each program a 32 MB clear. The device
        // hooks are kept too: tests install them once, before their loop over programs.
        std::memset(s->flat.ram + 0x10000, 0, 0x10000);
        std::memset(s->flat.ram + 0x200000, 0, 0x100000);
        s->bus.log.clear();
        s->flat.on_tick = nullptr;
        s->flat.ticks = 0;
    }
    // The harness holds a reference to the recompiler, so it goes first.
    lockstep.reset();
    rec.reset();
    // An exception handler that steps over the faulting instruction:
    // stc spc,r0; add #2,r0; ldc r0,spc; rte; nop. R0 is the handler's
    // bank, so the program's registers survive.
    const uint16_t handler[] = {0x0042, 0x7002, 0x404E, 0x002B, 0x0009};
    for (Side* s : {rec_side.get(), ref_side.get()})
        for (int i = 0; i < 5; ++i)
            s->write16(s->cpu.vbr + 0x100 + 2 * i, handler[i]);
}

void Pair::load(uint32_t address, const std::vector<uint16_t>& code)
{
    for (Side* s : {rec_side.get(), ref_side.get()})
        for (size_t i = 0; i < code.size(); ++i)
            s->write16(address + 2 * static_cast<uint32_t>(i), code[i]);
}

void Pair::mirror()
{
    // Only the leading kStateBytes are copied, so the reference keeps its own bus and RAM; the two
    // bank fields need copies of their own.
    std::memcpy(static_cast<void*>(&ref_side->cpu), &rec_side->cpu, sh4rec::kStateBytes);
    ref_side->cpu.bank_in_r = rec_side->cpu.bank_in_r;
    ref_side->cpu.fr_bank = rec_side->cpu.fr_bank;
}

bool Pair::run(uint32_t start, int64_t slices)
{
    // The default stays for later runs, so a test that enters elsewhere than at its seed has to
    // fill the list itself.
    if (seed_addresses.empty())
        seed_addresses.push_back(start);
    seeds.program = seed_addresses.data();
    seeds.program_count = seed_addresses.size();
    rec = sh4rec::make(&seeds);
    rec_side->cpu.pc = start;
    mirror();
    lockstep = std::make_unique<Lockstep>(*rec, rec_side->cpu, rec_side->bus, ref_side->cpu, ref_side->bus);
    rec_side->cpu.rec = lockstep.get();
    rec->build(rec_side->cpu);
    rec_side->flat.slices_left = slices;
    ref_side->flat.slices_left = slices;
    rec_side->cpu.run();
    return lockstep->sync(compared_ram);
}

} // namespace rectest
