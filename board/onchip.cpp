// The SH-4's on-chip register map, its access decode and the interrupt
// priority registers. The timers and the serial port are in onchip_timers.cpp.
#include "board/onchip.h"

#include "board/scheduler.h"
#include "board/sh4/sh4.h"

namespace orvex2 {

namespace {

// Size 4 has its own case because shifting a 32-bit 1 by 32 is undefined; size 2 gives 0x10000 - 1
// = 0xFFFF.
uint32_t size_mask(unsigned size) { return size == 4 ? 0xFFFFFFFF : (1u << (8 * size)) - 1; }

} // namespace

// Resets the slot to defaults first, so handlers or another storage pointer must be set through
// the returned reference afterwards. `count` ends one past the highest index defined: offset 0x44
// is index 17, so count is at least 18. Offsets skipped in between keep size 0, which matches no
// 1, 2 or 4 byte access. An offset above 0x4C would overrun the 20 slots.
OnChip::Reg& OnChip::define(BlockId block, uint32_t offset, unsigned size, uint32_t write_mask, bool readable,
                            bool writable)
{
    Block& b = blocks[block];
    unsigned index = offset >> 2;
    Reg& r = b.regs[index];
    r = Reg{};
    r.size = size;
    r.readable = readable;
    r.writable = writable;
    r.write_mask = write_mask;
    r.storage = &b.words[index];
    if (index + 1 > b.count)
        b.count = index + 1;
    return r;
}

void OnChip::init()
{
    constexpr uint32_t all = 0xFFFFFFFF;
    // CCN
    define(CCN, 0x00, 4, 0xFFFFFCFF);
    define(CCN, 0x04, 4, 0x1FFFFDFF);
    define(CCN, 0x08, 4);
    define(CCN, 0x0C, 4);
    define(CCN, 0x10, 4, 0xFCFCFF01);
    define(CCN, 0x14, 1);
    define(CCN, 0x18, 1);
    define(CCN, 0x1C, 4, 0x81A7);
    // The storage of these three is the Cpu's own fields, so a register access and the CPU core
    // see the same value with no copying.
    define(CCN, 0x20, 4, 0x3FC).storage = &cpu->tra;
    define(CCN, 0x24, 4, 0xFFF).storage = &cpu->expevt;
    define(CCN, 0x28, 4, 0xFFF).storage = &cpu->intevt;
    define(CCN, 0x30, 4, all, true, false).read = [] { return 0x04020501u; };
    define(CCN, 0x34, 4, 0xF);
    // write() catches the exact addresses of this pair before the table is searched. These entries
    // still serve reads and the repeats of the block, such as 0xFF000138.
    define(CCN, 0x38, 4, 0x1C).storage = &qacr0;
    define(CCN, 0x3C, 4, 0x1C).storage = &qacr1;
    define(CCN, 0x44, 4, all, true, false).read = [] { return 0u; };
    // UBC: storage only, it never breaks.
    define(UBC, 0x00, 4);
    define(UBC, 0x04, 1, 0xF);
    define(UBC, 0x08, 2, 0x7F);
    define(UBC, 0x0C, 4);
    define(UBC, 0x10, 1, 0xF);
    define(UBC, 0x14, 2, 0x7F);
    define(UBC, 0x18, 4);
    define(UBC, 0x1C, 4);
    define(UBC, 0x20, 2, 0xC4C9);
    // BSC
    define(BSC, 0x00, 4, 0x033EFFFD);
    define(BSC, 0x04, 2, 0x3FFD);
    define(BSC, 0x08, 4, 0x77777777);
    define(BSC, 0x0C, 4, 0xFFFEEFFF);
    define(BSC, 0x10, 4, 0x07777777);
    define(BSC, 0x14, 4, 0xF8BBFFFF);
    define(BSC, 0x18, 2);
    define(BSC, 0x1C, 2, 0xFF);
    define(BSC, 0x20, 2, 0xFF);
    define(BSC, 0x24, 2, 0xFF);
    define(BSC, 0x28, 2, all, true, false);
    define(BSC, 0x2C, 4);
    Reg& pdtra = define(BSC, 0x30, 2);
    uint32_t* pdtra_word = pdtra.storage;
    // The callbacks are tested on each access, so the board may wire them after init(). The write
    // stores the value before calling out, which keeps the plain-storage fallback current.
    pdtra.read = [this, pdtra_word] { return port_a_read ? port_a_read() : *pdtra_word; };
    pdtra.write = [this, pdtra_word](uint32_t v) {
        *pdtra_word = v;
        if (port_a_write)
            port_a_write(v);
    };
    define(BSC, 0x40, 4, 0xFF);
    define(BSC, 0x44, 2, 0xF);
    define(BSC, 0x48, 2);
    // DMAC: storage only; the Quarn's copy command reads SAR2.
    for (uint32_t off = 0; off <= 0x40; off += 4)
        define(DMAC, off, 4);
    // CPG
    define(CPG, 0x00, 2, 0xFFF);
    define(CPG, 0x04, 1);
    define(CPG, 0x08, 1);
    define(CPG, 0x0C, 2, 0xFF);
    define(CPG, 0x10, 1, 0x80);
    // RTC: storage only, it does not count.
    define(RTC, 0x00, 1, all, true, false);
    const uint32_t counter_masks[6] = {0x7F, 0x7F, 0x3F, 0x7, 0x3F, 0x1F};
    for (int i = 0; i < 6; ++i)
        define(RTC, 0x04 + 4 * i, 1, counter_masks[i]);
    define(RTC, 0x1C, 2);
    // Each mask is the matching counter's mask plus bit 7: 0x3F becomes 0xBF and 0x07 becomes
    // 0x87.
    const uint32_t alarm_masks[6] = {all, all, 0xBF, 0x87, 0xBF, 0x9F};
    for (int i = 0; i < 6; ++i)
        define(RTC, 0x20 + 4 * i, 1, alarm_masks[i]);
    define(RTC, 0x38, 1, 0x99);
    define(RTC, 0x3C, 1);
    // INTC
    define(INTC, 0x00, 2, 0x4380);
    for (uint32_t off = 0x04; off <= 0x0C; off += 4)
        define(INTC, off, 2).write = [this, off](uint32_t v) { write_ipr(off, v); };
    define(INTC, 0x10, 2, all, true, false).read = [] { return 0u; };
    // TMU
    define(TMU, 0x00, 1, 0x1);
    define(TMU, 0x04, 1).write = [this](uint32_t v) { write_tstr(v); };
    for (int c = 0; c < 3; ++c) {
        uint32_t base = 0x08 + 12 * c;
        // The reload value needs no handler: tmu_check() fetches it from the word at the next
        // underflow.
        define(TMU, base, 4);
        Reg& tcnt = define(TMU, base + 4, 4);
        // Reading the count can itself raise the underflow and reload the channel, so a program
        // polling it never sees a negative count before the scheduled event runs.
        tcnt.read = [this, c] { return static_cast<uint32_t>(tmu_check(c)); };
        tcnt.write = [this, c](uint32_t v) { tmu_set_count(c, v); };
        define(TMU, base + 8, 2).write = [this, c](uint32_t v) { write_tcr(c, v); };
    }
    define(TMU, 0x2C, 4, all, true, false).read = [] { return 0u; };
    // SCI: storage only.
    define(SCI, 0x00, 1);
    define(SCI, 0x04, 1);
    define(SCI, 0x08, 1);
    define(SCI, 0x0C, 1);
    define(SCI, 0x10, 1, 0xF9);
    define(SCI, 0x14, 1, all, true, false);
    define(SCI, 0x18, 1, 0x8F);
    // SCIF: transmit only.
    define(SCIF, 0x00, 2).write = [this](uint32_t v) {
        scif(0x00) = v & 0x7B;
        scif_retime();
    };
    define(SCIF, 0x04, 1).write = [this](uint32_t v) {
        scif(0x04) = v;
        scif_retime();
    };
    define(SCIF, 0x08, 2).write = [this](uint32_t v) { write_scscr(v); };
    define(SCIF, 0x0C, 1, all, false, true).write = [this](uint32_t v) { write_scftdr(v); };
    Reg& fsr = define(SCIF, 0x10, 2);
    // Remembers the flags handed out by this read; write_scfsr() clears only bits that were seen
    // as 1 here.
    fsr.read = [this] { return scif_fsr_seen = scif(0x10); };
    fsr.write = [this](uint32_t v) { write_scfsr(v); };
    define(SCIF, 0x14, 1, all, true, false).read = [] { return 0u; };
    define(SCIF, 0x18, 2).write = [this](uint32_t v) { write_scfcr(v); };
    // The count sits in the upper byte: 3 waiting characters read as 0x0300.
    define(SCIF, 0x1C, 2, all, true, false).read = [this] { return scif_tx_count * 256; };
    Reg& sptr = define(SCIF, 0x20, 2);
    sptr.read = [this] { return scif(0x20) & ~0x10u; };
    sptr.write = [this](uint32_t v) {
        scif(0x20) = v & 0xF3;
        scif_update_port_event();
    };
    define(SCIF, 0x24, 2, 0x1);

    scheduler->slots[kSlotScifTransmit].handler = [this](int, int) { return scif_transmit_step(); };
    // Nothing happens when this slot fires; scif_update_port_event() only cares whether it is
    // pending.
    scheduler->slots[kSlotScifPort].handler = [](int, int) { return 0; };
    for (int c = 0; c < 3; ++c)
        scheduler->slots[kSlotTimer0 + c].handler = [this, c](int, int) { return tmu_event(c); };
}

void OnChip::reset()
{
    // Only the words are cleared. The register map and its handlers from init() stay in place.
    for (Block& b : blocks)
        b.words.fill(0);
    word(BSC, 0x04) = 0x3FFC;
    word(BSC, 0x08) = 0x77777777;
    word(BSC, 0x0C) = 0xFFFEEFFF;
    word(BSC, 0x10) = 0x07777777;
    word(BSC, 0x28) = 0x0011;
    word(RTC, 0x3C) = 0x09;
    for (int c = 0; c < 3; ++c) {
        word(TMU, 0x08 + 12 * c) = 0xFFFFFFFF;
        word(TMU, 0x0C + 12 * c) = 0xFFFFFFFF;
        tmu_tpsc[c] = 0;
        tmu_shift[c] = 4;
        tmu_run[c] = 0;
        // The base is 64 bits wide, so this is +4294967295, not -1. With tmu_run at 0, tmu_count()
        // returns it unchanged.
        tmu_base[c] = 0xFFFFFFFF;
        scheduler->schedule(kSlotTimer0 + c, -1);
    }
    word(SCI, 0x04) = 0xFF;
    word(SCI, 0x0C) = 0xFF;
    word(SCI, 0x10) = 0x84;
    word(SCIF, 0x04) = 0xFF;
    // TEND and TDFE set: nothing is being sent and the FIFO has room.
    word(SCIF, 0x10) = 0x0060;
    // These live outside the block words, so the fill above does not reach them.
    qacr0 = qacr1 = 0;
    scif_tx_count = 0;
    scif_sending = 0;
    scif_fsr_seen = 0;
    // Must follow the SCSMR2 and SCBRR2 values above, from which it derives the timing: 0 and 0xFF
    // give 10-bit frames at 1562500 / 256 = 6103 bits per second.
    scif_retime();
}

OnChip::Reg* OnChip::lookup(uint32_t address)
{
    // Address bits 15..8 are not decoded: each block repeats every 256 bytes.
    int block;
    // The mask drops address bits 31..29, so 0xFFD80008 yields 0x1FD8, the TMU, whatever those top
    // bits hold.
    switch ((address >> 16) & 0x1FFF) {
    case 0x1F00: block = CCN; break;
    case 0x1F20: block = UBC; break;
    case 0x1F80: block = BSC; break;
    case 0x1FA0: block = DMAC; break;
    case 0x1FC0: block = CPG; break;
    case 0x1FC8: block = RTC; break;
    case 0x1FD0: block = INTC; break;
    case 0x1FD8: block = TMU; break;
    case 0x1FE0: block = SCI; break;
    case 0x1FE8: block = SCIF; break;
    default: return nullptr;
    }
    unsigned index = (address & 0xFF) >> 2;
    // The offset can give an index up to 63, so the count check also keeps the access inside the
    // 20-entry array.
    if ((address & 3) || index >= blocks[block].count)
        return nullptr;
    return &blocks[block].regs[index];
}

uint32_t OnChip::read(uint32_t address, unsigned size)
{
    // These two exact addresses are answered before the table lookup, so the size check and size
    // mask do not apply to them.
    if (address == 0xFF000028)
        return cpu->intevt;
    if (address == 0xFFA0002C)
        return word(DMAC, 0x2C);
    const Reg* r = lookup(address);
    // An unmapped address, a wrong access size or a write-only register reads as 0.
    if (!r || r->size != size || !r->readable)
        return 0;
    return (r->read ? r->read() : *r->storage) & size_mask(size);
}

void OnChip::write(uint32_t address, uint32_t value, unsigned size)
{
    if (address == 0xFF000038 || address == 0xFF00003C) {
        (address == 0xFF000038 ? qacr0 : qacr1) = value & 0x1C;
        return;
    }
    Reg* r = lookup(address);
    if (!r || r->size != size)
        return;
    value &= size_mask(size);
    // A handler takes precedence and gets the value cut only to the access size; `writable`,
    // `write_mask` and `fixed` apply to plain storage alone. There, bits outside the mask become 0
    // rather than keeping their old value: 0xFF written through mask 0x0F stores 0x0F.
    if (r->write)
        r->write(value);
    else if (r->writable)
        *r->storage = (value & r->write_mask) | r->fixed;
}

void OnChip::write_ipr(uint32_t offset, uint32_t value)
{
    uint32_t& stored = word(INTC, offset);
    // Rewriting the same value skips the priority update. Otherwise the CPU's copies are refreshed
    // before update_priorities() is called.
    if (stored == value)
        return;
    stored = value;
    cpu->ipra = word(INTC, 0x04);
    cpu->iprb = word(INTC, 0x08);
    cpu->iprc = word(INTC, 0x0C);
    cpu->update_priorities();
}

// Changes only the request bit. Callers follow up with cpu->update_pending(), which lets
// scif_update_interrupts() change several sources and update once.
void OnChip::set_irq(int source, bool request)
{
    uint32_t bit = cpu->irq_source_bit[source];
    if (request)
        cpu->irq_request |= bit;
    else
        cpu->irq_request &= ~bit;
}

// Enable and request are separate bits, so a request raised while its source is disabled stays
// recorded. As with set_irq(), the caller runs update_pending() afterwards.
void OnChip::set_irq_enable(int source, bool enable)
{
    uint32_t bit = cpu->irq_source_bit[source];
    if (enable)
        cpu->irq_enable |= bit;
    else
        cpu->irq_enable &= ~bit;
}

} // namespace orvex2
