// The on-chip timer channels (TMU) and the serial port's transmitter (SCIF).
#include "board/onchip.h"

#include "board/scheduler.h"
#include "board/sh4/sh4.h"

#include <algorithm>

namespace orvex2 {

namespace {

// CPU interrupt sources (the CPU's source table order).
constexpr int kSourceTuni0 = 10;
constexpr int kSourceScifEri = 21;
constexpr int kSourceScifRxi = 22;
constexpr int kSourceScifBri = 23;
constexpr int kSourceScifTxi = 24;

constexpr uint32_t kTcrUnf = 0x100;
constexpr uint32_t kTcrUnie = 0x020;

// SCIF registers and bits.
constexpr uint32_t kScsmr = 0x00, kScbrr = 0x04, kScscr = 0x08, kScfsr = 0x10, kScfcr = 0x18, kScsptr = 0x20;
constexpr uint32_t kTend = 0x40, kTdfe = 0x20;
constexpr uint32_t kScscrTe = 0x20;
constexpr uint32_t kTfrst = 0x04;

uint32_t tcr_offset(int c) { return 0x10 + 12 * static_cast<uint32_t>(c); }
uint32_t tcor_offset(int c) { return 0x08 + 12 * static_cast<uint32_t>(c); }

int clamp_delay(int64_t cycles) { return static_cast<int>(std::clamp<int64_t>(cycles, 0, kCyclesPerSecond)); }

} // namespace

uint64_t OnChip::now() const
{
    return scheduler->time() + static_cast<uint64_t>(static_cast<int64_t>(kSliceCycles) - cpu->budget);
}

int64_t OnChip::tmu_count(int c) const
{
    return tmu_base[c] - static_cast<int64_t>(tmu_run[c] & (now() >> tmu_shift[c]));
}

void OnChip::tmu_set_count(int c, int64_t k)
{
    tmu_base[c] = k + static_cast<int64_t>(tmu_run[c] & (now() >> tmu_shift[c]));
    if (tmu_run[c])
        scheduler->schedule(kSlotTimer0 + c, clamp_delay(std::max<int64_t>(k, 0) << tmu_shift[c]));
    else
        scheduler->schedule(kSlotTimer0 + c, -1);
}

// The read of TCNTc and the channel's event: a negative count is an
// underflow, which raises TUNIc and reloads from TCORc.
int64_t OnChip::tmu_check(int c)
{
    int64_t count = tmu_count(c);
    if (count >= 0)
        return count;
    word(TMU, tcr_offset(c)) |= kTcrUnf;
    set_irq(kSourceTuni0 + c, true);
    cpu->update_pending();
    count += word(TMU, tcor_offset(c));
    if (count < 0)
        count = 0;
    tmu_set_count(c, count);
    return count;
}

int OnChip::tmu_event(int c)
{
    if (!tmu_run[c])
        return 0;
    if (tmu_count(c) >= 0) {
        // Armed from the slice start, or clamped to a second: the count has
        // not run out yet, so wait for the moment it does.
        uint64_t underflow = static_cast<uint64_t>(tmu_base[c] + 1) << tmu_shift[c];
        scheduler->schedule(kSlotTimer0 + c, clamp_delay(static_cast<int64_t>(underflow - scheduler->time())));
        return 0;
    }
    tmu_check(c);
    return 0;
}

void OnChip::write_tstr(uint32_t value)
{
    word(TMU, 0x04) = value & 7;
    for (int c = 0; c < 3; ++c) {
        int64_t k = tmu_count(c);
        tmu_run[c] = (value >> c) & 1 ? ~uint64_t{0} : 0;
        tmu_set_count(c, k);
    }
}

void OnChip::write_tcr(int c, uint32_t value)
{
    uint32_t& tcr = word(TMU, tcr_offset(c));
    tcr = value & (c < 2 ? 0x13F : 0x3FF);
    set_irq(kSourceTuni0 + c, tcr & kTcrUnf);
    set_irq_enable(kSourceTuni0 + c, tcr & kTcrUnie);
    cpu->update_pending();
    int32_t tpsc = static_cast<int32_t>(tcr & 7);
    if (tpsc == tmu_tpsc[c])
        return;
    int64_t k = tmu_count(c);
    tmu_tpsc[c] = tpsc;
    tmu_shift[c] = tmu_shift_for(tpsc);
    tmu_set_count(c, k);
}

OnChip::ScifTiming OnChip::scif_timing(uint32_t smr, uint32_t brr)
{
    int32_t frame_bits = 10 + static_cast<int32_t>(((smr >> 5) & 1) + ((smr >> 3) & 1)) -
                         static_cast<int32_t>((smr >> 6) & 1);
    uint32_t bits_per_second = (1562500 / ((brr & 0xFF) + 1)) >> (2 * (smr & 3));
    return {frame_bits, static_cast<int32_t>(kCyclesPerSecond / bits_per_second)};
}

void OnChip::scif_retime()
{
    ScifTiming t = scif_timing(scif(kScsmr), scif(kScbrr));
    scif_frame_bits = t.frame_bits;
    scif_bit_cycles = t.bit_cycles;
    scheduler->schedule(kSlotScifTransmit, static_cast<int>(scif_frame_cycles()));
}

void OnChip::scif_set_flags(uint32_t bits)
{
    scif(kScfsr) |= bits;
    scif_fsr_seen &= ~bits;
}

void OnChip::scif_update_interrupts()
{
    uint32_t fsr = scif(kScfsr), scr = scif(kScscr);
    bool receive_errors = scr & (0x40 | 0x08);  // RIE or REIE
    set_irq(kSourceScifTxi, fsr & kTdfe);
    set_irq_enable(kSourceScifTxi, scr & 0x80);
    set_irq(kSourceScifRxi, fsr & 0x03);
    set_irq_enable(kSourceScifRxi, scr & 0x40);
    set_irq(kSourceScifBri, fsr & 0x10);
    set_irq_enable(kSourceScifBri, receive_errors);
    set_irq(kSourceScifEri, fsr & (0x80 | 0x08 | 0x04));
    set_irq_enable(kSourceScifEri, receive_errors);
    cpu->update_pending();
}

uint32_t OnChip::scif_trigger() const
{
    static constexpr uint32_t kTriggers[4] = {8, 4, 2, 1};
    return kTriggers[(blocks[SCIF].words[kScfcr >> 2] >> 4) & 3];
}

// With the transmitter off and the port pins driven as a break, slot 12
// keeps one frame time pending.
void OnChip::scif_update_port_event()
{
    if (!(scif(kScscr) & kScscrTe) && (scif(kScsptr) & 3) == 2) {
        if (!scheduler->pending(kSlotScifPort))
            scheduler->schedule(kSlotScifPort, static_cast<int>(scif_frame_cycles()));
    } else {
        scheduler->schedule(kSlotScifPort, -1);
    }
}

int OnChip::scif_transmit_step()
{
    if (!scif_sending || (scif(kScfcr) & kTfrst))
        return 0;
    if (scif_tx_count == 0) {
        scif_set_flags(kTend);
        scif_sending = 0;
        return 0;
    }
    --scif_tx_count;
    if (scif_tx_count <= scif_trigger()) {
        scif_set_flags(kTdfe);
        scif_update_interrupts();
    }
    return static_cast<int>(scif_frame_cycles());
}

// The characters themselves are not kept: nothing listens on the port.
void OnChip::write_scftdr(uint32_t)
{
    if (scif(kScfcr) & kTfrst)
        return;
    if (scif_tx_count == 0 && !scif_sending && (scif(kScscr) & kScscrTe)) {
        scif_sending = 1;
        scheduler->schedule(kSlotScifTransmit, static_cast<int>(scif_frame_cycles()));
        scif_set_flags(kTdfe);
        scif_update_interrupts();
    } else if (scif_tx_count < 16) {
        ++scif_tx_count;
    }
}

// A flag is cleared by writing 0 to it after it was read as 1. FER, PER and
// the upper byte cannot be cleared, nor TDFE while the FIFO is low.
void OnChip::write_scfsr(uint32_t value)
{
    uint32_t keep = value | ~scif_fsr_seen | 0xFFFFFF0C;
    if (scif_tx_count <= scif_trigger())
        keep |= kTdfe;
    scif(kScfsr) &= keep;
    scif_fsr_seen &= keep;
    scif_update_interrupts();
}

void OnChip::write_scfcr(uint32_t value)
{
    bool was_reset = scif(kScfcr) & kTfrst;
    if (value & kTfrst) {
        scif_tx_count = 0;
        scheduler->schedule(kSlotScifTransmit, -1);
        scif_sending = 0;
    } else if (was_reset) {
        scif_set_flags(kTend | kTdfe);
        scif_update_interrupts();
    }
    scif(kScfcr) = value & 0xFF;
}

void OnChip::write_scscr(uint32_t value)
{
    scif(kScscr) = value & 0xFA;
    if (!(value & kScscrTe))
        scif_set_flags(kTend);
    scif_update_interrupts();
    scif_update_port_event();
}

} // namespace orvex2
