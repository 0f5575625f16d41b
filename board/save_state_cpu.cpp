// Save-state rows of the SH-4: its registers, the event scheduler and the
// on-chip peripherals.
#include "board/board.h"
#include "board/save_state.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orvex2::save_state {

namespace {

// The CPU record up to and including `mem_ops`; four bytes of padding and
// `instructions` follow it in the record.
constexpr size_t kCpuBytes = offsetof(sh4::Cpu, mem_ops) + sizeof(int32_t);
static_assert(kCpuBytes == 700 && offsetof(sh4::Cpu, instructions) == 704);

constexpr uint32_t kTmuStart = 0x04;
constexpr uint32_t tcr_offset(int c) { return 0x10 + 12 * static_cast<uint32_t>(c); }
constexpr uint32_t kScsmr = 0x00, kScbrr = 0x04;

uint32_t size_mask(unsigned size) { return size == 4 ? 0xFFFFFFFF : (1u << (8 * size)) - 1; }

} // namespace

void write_cpu(Writer& out, const Board& board)
{
    const sh4::Cpu& cpu = board.cpu;
    out.bytes(&cpu, kCpuBytes);
    out.zeros(4);
    out.u64(cpu.instructions);
    out.u32(cpu.bank_in_r);
    out.u32(cpu.fr_bank);
}

void read_cpu(Reader& in, Board& board, Staged& staged)
{
    const uint8_t* record = in.take(kCpuBytes);
    in.zeros(4);
    uint64_t instructions = in.u64();
    uint32_t bank_in_r = in.u32();
    uint32_t fr_bank = in.u32();
    if (!record)
        return;
    sh4::Cpu c;
    std::memcpy(static_cast<void*>(&c), record, kCpuBytes);
    in.check(c.t <= 1);
    in.check((c.sr & ~sh4::SR_MASK) == 0);
    // Between instructions R0-R7 always hold the bank that MD and RB select,
    // and `fr` the one FPSCR.FR selects.
    in.check(bank_in_r == ((c.sr & sh4::SR_MD) && (c.sr & sh4::SR_RB) ? 1u : 0u));
    in.check(fr_bank == ((c.fpscr & sh4::FPSCR_FR) ? 1u : 0u));
    in.check(c.last_group <= sh4::CO);
    // A slice never holds more than its 448 cycles; more would run the CPU
    // without ticking the board.
    in.check(c.budget <= sh4::SLICE_CYCLES);
    staged.cpu_budget = c.budget;
    if (!in.applying())
        return;
    std::memcpy(static_cast<void*>(&board.cpu), record, kCpuBytes);
    board.cpu.instructions = instructions;
    board.cpu.bank_in_r = bank_in_r;
    board.cpu.fr_bank = fr_bank;
}

void write_scheduler(Writer& out, const Board& board)
{
    const Scheduler& s = board.scheduler;
    out.i32(s.countdown);
    out.u64(s.next_event_at);
    for (const Scheduler::Slot& slot : s.slots) {
        out.u32(slot.base);
        out.u32(slot.due);
    }
}

void read_scheduler(Reader& in, Board& board, Staged& staged)
{
    int32_t countdown = in.i32();
    uint64_t next_event_at = in.u64();
    std::array<uint32_t, kSchedulerSlots> base{}, due{};
    for (int i = 0; i < kSchedulerSlots; ++i) {
        base[i] = in.u32();
        due[i] = in.u32();
    }
    // At rest the countdown is the distance to the earliest pending event,
    // every pending event lies ahead within an int's delay and was armed at
    // or before the current time.
    in.check(countdown >= 0 && next_event_at >= static_cast<uint64_t>(countdown));
    const uint32_t now = static_cast<uint32_t>(next_event_at - static_cast<uint64_t>(countdown));
    constexpr uint32_t kMaxDelay = std::numeric_limits<int32_t>::max();
    bool any = false;
    uint32_t earliest = 0;
    for (int i = 0; i < kSchedulerSlots; ++i) {
        if (due[i] == kIdle)
            continue;
        uint32_t ahead = due[i] - now;
        uint32_t period = due[i] - base[i];
        in.check(ahead <= kMaxDelay && period <= kMaxDelay && now - base[i] <= period);
        if (!any || ahead < earliest)
            earliest = ahead;
        any = true;
    }
    if (any)
        in.check(static_cast<uint32_t>(countdown) == earliest);
    else
        in.check(countdown <= kCyclesPerSecond);
    // The periodic events never stop after a reset, and the CPU's run ends
    // only at a field end that the scanline event makes: it must be
    // pending (the system chip's rows check that it is within a field).
    in.check(due[kSlotScanline] != kIdle);
    in.check(due[kSlotSound] != kIdle && due[kSlotSound] - now <= static_cast<uint32_t>(kSoundTickCycles));
    in.check(due[kSlotClock] != kIdle && due[kSlotClock] - now <= static_cast<uint32_t>(kCyclesPerSecond));
    staged.scanline_ahead = due[kSlotScanline] - now;
    staged.scheduler_time = next_event_at - static_cast<uint64_t>(countdown);
    if (!in.applying())
        return;
    Scheduler& s = board.scheduler;
    s.countdown = countdown;
    s.next_event_at = next_event_at;
    for (int i = 0; i < kSchedulerSlots; ++i) {
        s.slots[i].base = base[i];
        s.slots[i].due = due[i];
    }
}

void write_onchip(Writer& out, const Board& board)
{
    const OnChip& o = board.onchip;
    for (const OnChip::Block& b : o.blocks)
        out.words(b.words.data(), b.words.size());
    out.u32(o.qacr0);
    out.u32(o.qacr1);
    for (int32_t v : o.tmu_shift)
        out.i32(v);
    for (int32_t v : o.tmu_tpsc)
        out.i32(v);
    for (uint64_t v : o.tmu_run)
        out.u64(v);
    for (int64_t v : o.tmu_base)
        out.i64(v);
    out.i32(o.scif_frame_bits);
    out.i32(o.scif_bit_cycles);
    out.u32(o.scif_fsr_seen);
    out.u32(o.scif_tx_count);
    out.boolean(o.scif_sending != 0);
}

void read_onchip(Reader& in, Board& board, const Staged& staged)
{
    OnChip& o = board.onchip;
    std::array<std::array<uint32_t, 20>, OnChip::kBlocks> words{};
    for (int b = 0; b < OnChip::kBlocks; ++b) {
        for (size_t i = 0; i < words[b].size(); ++i) {
            uint32_t w = in.u32();
            words[b][i] = w;
            // A register's word holds no more bits than the register has;
            // words behind no register (or kept elsewhere) stay 0.
            const OnChip::Reg& r = o.blocks[b].regs[i];
            bool stored_here = r.size != 0 && r.storage == &o.blocks[b].words[i];
            in.check(stored_here ? (w & ~size_mask(r.size)) == 0 : w == 0);
        }
    }
    uint32_t qacr0 = in.u32(), qacr1 = in.u32();
    in.check((qacr0 & ~0x1Cu) == 0 && (qacr1 & ~0x1Cu) == 0);

    std::array<int32_t, 3> shift{}, tpsc{};
    std::array<uint64_t, 3> run{};
    std::array<int64_t, 3> base{};
    for (int32_t& v : shift)
        v = in.i32();
    for (int32_t& v : tpsc)
        v = in.i32();
    for (uint64_t& v : run)
        v = in.u64();
    for (int64_t& v : base)
        v = in.i64();
    const std::array<uint32_t, 20>& tmu = words[OnChip::TMU];
    const uint64_t now = staged.scheduler_time + static_cast<uint64_t>(int64_t{kSliceCycles} - staged.cpu_budget);
    for (int c = 0; c < 3; ++c) {
        // TPSC as the last TCR write left it; the shift follows from it.
        const int32_t tcr_tpsc = static_cast<int32_t>(tmu[tcr_offset(c) >> 2] & 7);
        in.check(tpsc[c] == tcr_tpsc && shift[c] == OnChip::tmu_shift_for(tcr_tpsc));
        in.check(run[c] == 0 || run[c] == ~uint64_t{0});
        in.check(((tmu[kTmuStart >> 2] >> c) & 1) == (run[c] ? 1u : 0u));
        // The count is a 32-bit register: at the state's time it lies near
        // that range, never so far out that the timer's arithmetic overflows.
        constexpr int64_t kBaseLimit = int64_t{1} << 62;
        in.check(base[c] >= -kBaseLimit && base[c] <= kBaseLimit);
        if (in.ok() && shift[c] >= 0 && shift[c] < 64) {
            int64_t count = base[c] - static_cast<int64_t>(run[c] & (now >> shift[c]));
            in.check(count >= -(int64_t{1} << 32) && count < (int64_t{1} << 32));
        }
    }

    int32_t frame_bits = in.i32();
    int32_t bit_cycles = in.i32();
    uint32_t fsr_seen = in.u32();
    uint32_t tx_count = in.u32();
    bool sending = in.boolean();
    if (in.ok()) {
        const std::array<uint32_t, 20>& scif = words[OnChip::SCIF];
        OnChip::ScifTiming t = OnChip::scif_timing(scif[kScsmr >> 2], scif[kScbrr >> 2]);
        in.check(frame_bits == t.frame_bits && bit_cycles == t.bit_cycles);
    }
    in.check(tx_count <= 16);  // the transmit FIFO's depth

    if (!in.applying())
        return;
    for (int b = 0; b < OnChip::kBlocks; ++b)
        o.blocks[b].words = words[b];
    o.qacr0 = qacr0;
    o.qacr1 = qacr1;
    o.tmu_shift = shift;
    o.tmu_tpsc = tpsc;
    o.tmu_run = run;
    o.tmu_base = base;
    o.scif_frame_bits = frame_bits;
    o.scif_bit_cycles = bit_cycles;
    o.scif_fsr_seen = fsr_seen;
    o.scif_tx_count = tx_count;
    o.scif_sending = sending ? 1 : 0;
}

} // namespace orvex2::save_state
