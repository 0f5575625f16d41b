// The SH-4's on-chip peripherals in the P4 area: CCN, UBC, BSC, DMAC, CPG,
// RTC, INTC, TMU, SCI and SCIF.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace sh4 {
struct Cpu;
}

namespace orvex2 {

struct Scheduler;

class OnChip {
public:
    struct Reg {
        unsigned size = 0;  // 1, 2 or 4 bytes; 0 marks an empty slot
        bool readable = false;
        bool writable = false;
        uint32_t write_mask = 0xFFFFFFFF;
        uint32_t fixed = 0;
        uint32_t* storage = nullptr;
        std::function<uint32_t()> read;
        std::function<void(uint32_t)> write;
    };

    // Register i lives at block offset 4 x i.
    struct Block {
        std::array<Reg, 20> regs;
        std::array<uint32_t, 20> words{};
        unsigned count = 0;
    };

    enum BlockId { CCN, UBC, BSC, DMAC, CPG, RTC, INTC, TMU, SCI, SCIF, kBlocks };

    std::array<Block, kBlocks> blocks;
    // Store-queue target areas; only bits 4..2 are kept.
    uint32_t qacr0 = 0;
    uint32_t qacr1 = 0;
    // Port A data register, wired by the board to the main board's serial
    // EEPROM; without them the register is plain storage.
    std::function<uint32_t()> port_a_read;
    std::function<void(uint32_t)> port_a_write;
    sh4::Cpu* cpu = nullptr;
    Scheduler* scheduler = nullptr;

    // Timer channels: a channel's count at time t is
    // tmu_base - (tmu_run AND (t >> tmu_shift)).
    std::array<int32_t, 3> tmu_shift{4, 4, 4};
    std::array<int32_t, 3> tmu_tpsc{};
    std::array<uint64_t, 3> tmu_run{};
    std::array<int64_t, 3> tmu_base{};

    int32_t scif_frame_bits = 0;
    int32_t scif_bit_cycles = 0;
    uint32_t scif_fsr_seen = 0;  // SCFSR2 as last read: only those 1-bits may be cleared
    uint32_t scif_tx_count = 0;  // characters waiting in the 16-entry FIFO
    uint8_t scif_sending = 0;

    // Fills the register map and installs scheduler slots 11 to 15. Needs
    // `cpu` and `scheduler`.
    void init();
    void reset();

    uint32_t read(uint32_t address, unsigned size);
    void write(uint32_t address, uint32_t value, unsigned size);

    uint32_t& word(BlockId block, uint32_t offset) { return blocks[block].words[offset >> 2]; }
    uint32_t ccr() const { return blocks[CCN].words[0x1C >> 2]; }

    // The exact current time in CPU cycles: the scheduler's time plus the
    // part of the current slice the CPU has used.
    uint64_t now() const;
    int64_t tmu_count(int c) const;
    uint32_t scif_frame_cycles() const
    {
        return static_cast<uint32_t>(scif_frame_bits) * static_cast<uint32_t>(scif_bit_cycles);
    }

    // A timer channel counts once every 2^shift cycles for its TPSC field:
    // the peripheral clock (50 MHz) divided by 4, 16, 64, 256 or 1024. The
    // RTC and external inputs (5-7) are not modelled; they count as the slowest.
    static int32_t tmu_shift_for(int32_t tpsc) { return tpsc < 5 ? 4 + 2 * tpsc : 12; }
    // The serial port's frame length and bit time for SCSMR2 and SCBRR2
    // (an 8-bit value).
    struct ScifTiming {
        int32_t frame_bits;
        int32_t bit_cycles;
    };
    static ScifTiming scif_timing(uint32_t smr, uint32_t brr);

private:
    Reg& define(BlockId block, uint32_t offset, unsigned size, uint32_t write_mask = 0xFFFFFFFF,
                bool readable = true, bool writable = true);
    Reg* lookup(uint32_t address);
    uint32_t& scif(uint32_t offset) { return word(SCIF, offset); }

    void write_ipr(uint32_t offset, uint32_t value);
    void tmu_set_count(int c, int64_t k);
    int64_t tmu_check(int c);
    int tmu_event(int c);
    void write_tstr(uint32_t value);
    void write_tcr(int c, uint32_t value);
    void set_irq(int source, bool request);
    void set_irq_enable(int source, bool enable);

    void scif_retime();
    void scif_update_interrupts();
    void scif_set_flags(uint32_t bits);
    void scif_update_port_event();
    int scif_transmit_step();
    void write_scftdr(uint32_t value);
    void write_scfsr(uint32_t value);
    void write_scfcr(uint32_t value);
    void write_scscr(uint32_t value);
    uint32_t scif_trigger() const;
};

} // namespace orvex2
