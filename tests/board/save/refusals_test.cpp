// States that must be refused, with the board left exactly as it was: bad
// headers and lengths, bools above 1, and every field that the board would
// use as an index, a divisor, a shift count, a loop bound or a time, out of
// its range.
#include "tests/board/save/save_fixtures.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace savetest;

// One way to spoil a valid state. The row offsets handed to `spoil` are taken from the state
// before any damage, so they stay right even for a case that overwrites a count or a length that
// later rows depend on.
struct Refusal {
    std::string name;
    // Works in place and may change the vector's length as well as its bytes. It may touch only
    // the header, the last 16 bytes of the memories and the device section: the test puts back
    // nothing else, so damage elsewhere in the memories would leak into the cases that follow.
    std::function<void(std::vector<uint8_t>& s, const Rows& r)> spoil;
};

// Writes a single byte, for fields whose neighbours must keep their values; a put32 there would
// also overwrite the three bytes after it. The index is not checked, so it must lie inside the
// state.
void set8(std::vector<uint8_t>& s, size_t at, uint8_t v) { s[at] = v; }

// The current time and a pending slot of the state's scheduler.
uint32_t state_now(const std::vector<uint8_t>& s, const Rows& r)
{
    // Row 4 holds the time of the next event and row 3 the signed cycles left until it, so their
    // difference is the present. With a next event at 1000 and a countdown of 448, now is 552;
    // with a countdown of -8 it is 1008. The result is cut to 32 bits, the width of the times in
    // the slots of row 5.
    return static_cast<uint32_t>(get64(s, r.at[4]) - static_cast<int32_t>(get32(s, r.at[3])));
}
// Slots are 8 bytes each: the word the slot was armed at, then the word it falls due at. Slot 5
// starts at byte 40 of row 5, so its due time is at 44, and the cases reach its arming time with
// `kSoundSlotDue - 4`.
constexpr size_t kSoundSlotDue = 5 * 8 + 4;

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. The cases count on a state saved after exercise(): "current list past the buffers",
// for instance, writes index 1, which is out of range because exactly one list buffer is open.
const std::vector<Refusal>& refusals()
{
    // Offsets are a row's start plus the place within the row; in a row of records, the record's
    // size comes first, so `r.at[34] + 168 + 33` is byte 33 of the second channel. Fields that
    // must agree with another part of the state are flipped or raised by one rather than set, so
    // that they disagree whatever the saved value was. The out-of-order cases copy the first
    // entry's key over the second's, which shows that equal keys are refused too.
    static const std::vector<Refusal> cases = {
        // Header and length.
        {"magic", [](auto& s, auto&) { s[0] = 'X'; }},
        {"version 2", [](auto& s, auto&) { s[4] = 2; }},
        {"header's zero word", [](auto& s, auto&) { s[20] = 1; }},
        {"cut inside the memories", [](auto& s, auto&) { s.resize(kFixedSize - 1); }},
        {"no device section", [](auto& s, auto&) { s.resize(kFixedSize); }},
        {"one byte short", [](auto& s, auto&) { s.pop_back(); }},
        {"one byte extra", [](auto& s, auto&) { s.push_back(0); }},
        // CPU.
        {"T bit 2", [](auto& s, auto& r) { put32(s, r.at[1] + 232, 2); }},
        {"SR bit outside the mask", [](auto& s, auto& r) { put32(s, r.at[1] + 228, get32(s, r.at[1] + 228) | 1); }},
        {"budget above a slice", [](auto& s, auto& r) { put32(s, r.at[1] + 344, 449); }},
        {"CPU reserved bytes", [](auto& s, auto& r) { s[r.at[1] + 700] = 1; }},
        {"register bank against SR", [](auto& s, auto& r) { s[r.at[2]] ^= 1; }},
        {"FP bank against FPSCR", [](auto& s, auto& r) { s[r.at[2] + 4] ^= 1; }},
        // Scheduler.
        {"next event not the earliest", [](auto& s, auto& r) { put64(s, r.at[4], get64(s, r.at[4]) + 1); }},
        {"countdown negative", [](auto& s, auto& r) { put32(s, r.at[3], 0xFFFFFF00); }},
        {"event due behind now",
         [](auto& s, auto& r) { put32(s, r.at[5] + kSoundSlotDue, state_now(s, r) - 1); }},
        {"event armed after now",
         [](auto& s, auto& r) { put32(s, r.at[5] + kSoundSlotDue - 4, state_now(s, r) + 1); }},
        {"scanline event idle", [](auto& s, auto& r) { put32(s, r.at[5] + 2 * 8 + 4, 0xFFFFFFFF); }},
        {"scanline event past the field",
         [](auto& s, auto& r) { put32(s, r.at[5] + 2 * 8 + 4, state_now(s, r) + get32(s, r.at[15] + 4) + 1); }},
        {"sound tick past its period",
         [](auto& s, auto& r) { put32(s, r.at[5] + kSoundSlotDue, state_now(s, r) + 4536); }},
        // On-chip peripherals.
        {"SCBRR2 wider than a byte", [](auto& s, auto& r) { put32(s, r.at[6] + 9 * 80 + 4, 0x100); }},
        {"word behind no register", [](auto& s, auto& r) { put32(s, r.at[6] + 19 * 4, 1); }},
        {"QACR0 bits", [](auto& s, auto& r) { put32(s, r.at[7], 0x20); }},
        {"timer shift 63", [](auto& s, auto& r) { put32(s, r.at[8], 63); }},
        {"timer prescale 9", [](auto& s, auto& r) { put32(s, r.at[8] + 12, 9); }},
        {"timer run mask 5", [](auto& s, auto& r) { put64(s, r.at[8] + 24, 5); }},
        {"timer count far out", [](auto& s, auto& r) { put64(s, r.at[8] + 48, uint64_t{1} << 40); }},
        {"timer base at the limit", [](auto& s, auto& r) { put64(s, r.at[8] + 48, 0x7FFFFFFFFFFFFFFF); }},
        {"serial frame of 0 bits", [](auto& s, auto& r) { put32(s, r.at[9], 0); }},
        {"serial bit time 0", [](auto& s, auto& r) { put32(s, r.at[9] + 4, 0); }},
        {"serial FIFO of 17", [](auto& s, auto& r) { put32(s, r.at[9] + 12, 17); }},
        {"serial sending 2", [](auto& s, auto& r) { set8(s, r.at[10], 2); }},
        // System chip.
        {"16,385 system registers", [](auto& s, auto& r) { put64(s, r.at[14], 16385); }},
        {"system register keys out of order",
         [](auto& s, auto& r) { put32(s, r.at[14] + 16, get32(s, r.at[14] + 8)); }},
        {"0 cycles per line", [](auto& s, auto& r) { put32(s, r.at[15], 0); }},
        {"cycles per field not the product", [](auto& s, auto& r) { put32(s, r.at[15] + 4, get32(s, r.at[15] + 4) + 1); }},
        {"0 lines per field", [](auto& s, auto& r) { put32(s, r.at[15] + 8, 0); }},
        {"line past the field", [](auto& s, auto& r) { put32(s, r.at[15] + 12, get32(s, r.at[15] + 8)); }},
        {"a line's worth of cycles waiting", [](auto& s, auto& r) { put32(s, r.at[15] + 16, get32(s, r.at[15])); }},
        // ROM board.
        {"ROM address bit 31", [](auto& s, auto& r) { put32(s, r.at[16], 0x80000000); }},
        {"DMA address bit 31", [](auto& s, auto& r) { put32(s, r.at[16] + 4, 0x80000000); }},
        {"auto-increment 2", [](auto& s, auto& r) { set8(s, r.at[16] + 12, 2); }},
        // Serial bus and JVS.
        {"VBLANK latch 2", [](auto& s, auto& r) { set8(s, r.at[18], 2); }},
        {"reserved bool of row 18", [](auto& s, auto& r) { set8(s, r.at[18] + 1, 1); }},
        {"65 pending answers", [](auto& s, auto& r) { put64(s, r.at[19], 65); }},
        {"answer longer than the state", [](auto& s, auto& r) { put64(s, r.at[19] + 12, uint64_t{1} << 40); }},
        {"answer buffer longer than the state", [](auto& s, auto& r) { put64(s, r.at[20], s.size()); }},
        {"reserved bool of row 21", [](auto& s, auto& r) { set8(s, r.at[21], 1); }},
        {"reply channel of 259 bytes", [](auto& s, auto& r) { put32(s, r.at[22] + 8192 + 8256, 259); }},
        {"coin edge 2", [](auto& s, auto& r) { set8(s, r.at[23] + 3, 2); }},
        {"long read 2", [](auto& s, auto& r) { set8(s, r.at[25] + 1, 2); }},
        {"converter present 2", [](auto& s, auto& r) { set8(s, r.at[26] + 128, 2); }},
        {"converter second flag 2", [](auto& s, auto& r) { set8(s, r.at[26] + 130 + 129, 2); }},
        // Display-list intake and the Quarn walker.
        {"65 list buffers", [](auto& s, auto& r) { put64(s, r.at[29], 65); }},
        {"current list past the buffers", [](auto& s, auto& r) { put32(s, r.at[30], 1); }},
        {"current list -2", [](auto& s, auto& r) { put32(s, r.at[30], 0xFFFFFFFE); }},
        {"intake state 8", [](auto& s, auto& r) { set8(s, r.at[31] + 2048, 8); }},
        {"latched list type 8", [](auto& s, auto& r) { put32(s, r.at[32], 8); }},
        {"latched list type -1", [](auto& s, auto& r) { put32(s, r.at[32], 0xFFFFFFFF); }},
        {"pending half 2", [](auto& s, auto& r) { put32(s, r.at[32] + 4, 2); }},
        {"vertex mode 5", [](auto& s, auto& r) { put32(s, r.at[32] + 8, 5); }},
        {"Quarn list type 5", [](auto& s, auto& r) { put32(s, r.at[32] + 12, 5); }},
        {"Quarn list type -2", [](auto& s, auto& r) { put32(s, r.at[32] + 12, 0xFFFFFFFE); }},
        // Sound processor and sound chip.
        {"ARM7 IRQ enable 2", [](auto& s, auto& r) { set8(s, r.at[33] + 204, 2); }},
        {"ARM7 running 2", [](auto& s, auto& r) { set8(s, r.at[33] + 206, 2); }},
        {"ARM7 mode 0x20", [](auto& s, auto& r) { put32(s, r.at[33] + 200, 0x20); }},
        {"ARM7 reserved word", [](auto& s, auto& r) { put32(s, r.at[33] + 84, 1); }},
        {"ARM7 flag word's low bits", [](auto& s, auto& r) { put32(s, r.at[33] + 180, 1); }},
        {"ARM7 cycles far behind", [](auto& s, auto& r) { put32(s, r.at[33] + 208, 0x80000000); }},
        {"channel active 2", [](auto& s, auto& r) { set8(s, r.at[34], 2); }},
        {"channel active against the mask", [](auto& s, auto& r) { s[r.at[35]] ^= 1; }},
        {"channel fraction 1024", [](auto& s, auto& r) { put32(s, r.at[34] + 12, 1024); }},
        {"channel loop flag 2", [](auto& s, auto& r) { set8(s, r.at[34] + 32, 2); }},
        {"channel reserved byte", [](auto& s, auto& r) { set8(s, r.at[34] + 168 + 33, 1); }},
        {"channel sample past 16 bits", [](auto& s, auto& r) { put32(s, r.at[34] + 36, 0x8000); }},
        {"channel ADPCM step past 0x6000", [](auto& s, auto& r) { put32(s, r.at[34] + 44, 0x6001); }},
        {"channel envelope negative", [](auto& s, auto& r) { put32(s, r.at[34] + 80, 0xFFFFFFFF); }},
        {"channel envelope phase 4", [](auto& s, auto& r) { set8(s, r.at[34] + 84, 4); }},
        {"channel cutoff past 13 bits", [](auto& s, auto& r) { put32(s, r.at[34] + 108, 0x20000000); }},
        {"channel filter phase 4", [](auto& s, auto& r) { set8(s, r.at[34] + 112, 4); }},
        {"channel filter output past 20 bits", [](auto& s, auto& r) { put32(s, r.at[34] + 136, 0x80000); }},
        {"channel LFO countdown -1", [](auto& s, auto& r) { put32(s, r.at[34] + 148, 0xFFFFFFFF); }},
        {"DSP dirty 2", [](auto& s, auto& r) { set8(s, r.at[36] + 717, 2); }},
        {"DSP of 129 steps", [](auto& s, auto& r) { put32(s, r.at[36] + 4304, 129); }},
        {"DSP step's memory input 32", [](auto& s, auto& r) { set8(s, r.at[36] + 720 + 4, 32); }},
        {"DSP step's output 16", [](auto& s, auto& r) { set8(s, r.at[36] + 720 + 5, 16); }},
        {"ARM reset bit 2", [](auto& s, auto& r) { put32(s, r.at[39] + 4, 2); }},
        {"sound timer countdown 0", [](auto& s, auto& r) { put32(s, r.at[40], 0); }},
        {"sound timer period 3", [](auto& s, auto& r) { put32(s, r.at[40] + 4, 3); }},
        {"interrupt queued 2", [](auto& s, auto& r) { set8(s, r.at[41], 2); }},
        {"reserved word of row 41", [](auto& s, auto& r) { set8(s, r.at[41] + 9, 1); }},
        // Serial EEPROMs.
        {"EEPROM clock level 2", [](auto& s, auto& r) { set8(s, r.at[42] + 140, 2); }},
        {"EEPROM state 7", [](auto& s, auto& r) { put32(s, r.at[42] + 146, 7); }},
        {"EEPROM password byte 8",
         [](auto& s, auto& r) {
             // The limit on the index byte depends on the state, so the state is set along with
             // it. The state word covers bytes 146 to 149 and leaves the index at 151 alone.
             put32(s, r.at[42] + 146, 3);
             set8(s, r.at[42] + 151, 8);
         }},
        {"EEPROM answer-to-reset byte 4",
         [](auto& s, auto& r) {
             // The same pair of fields in the second EEPROM, whose record starts 154 bytes into
             // the row; in this state an index of 4 is already too large.
             put32(s, r.at[42] + 154 + 146, 1);
             set8(s, r.at[42] + 154 + 151, 4);
         }},
        {"EEPROM bit count 9", [](auto& s, auto& r) { set8(s, r.at[42] + 152, 9); }},
        // The board's own rows.
        {"65,537 remembered accesses", [](auto& s, auto& r) { put64(s, r.at[43], 65537); }},
        {"remembered accesses out of order",
         [](auto& s, auto& r) { put32(s, r.at[43] + 16, get32(s, r.at[43] + 8)); }},
    };
    return cases;
}

// One board and one state serve all the cases. Each case spoils the state in place, expects the
// load to fail, repairs the state and then saves the board to compare it with the repaired bytes.
// Repairing only the parts that cases touch avoids copying the whole state each time.
TEST(SaveStateRefusals, EveryBadStateIsRefusedAndTheBoardStaysAsItWas)
{
    auto board = make_board();
    // Gives the counted rows the entries that the cases aim at. Without a waiting serial answer,
    // for example, `r.at[19] + 12` would fall into row 20 instead of on an answer's length.
    exercise(*board);
    std::vector<uint8_t> s = full_state(*board);
    // Walked once, before any damage. Walking a spoiled state would follow its false counts and
    // read far outside the vector.
    const Rows rows = rows_of(s);
    // The offsets are trusted only if the walk ends exactly at the end of the state; otherwise the
    // cases would spoil the wrong fields, so the test stops here.
    ASSERT_EQ(rows.end, s.size());
    // The tail of the memories, the header and the device section, to put
    // back after each case.
    const std::vector<uint8_t> header(s.begin(), s.begin() + kHeaderSize);
    // Starts at `kFixedSize - 16`: with a device section of 1000 bytes it holds 1016. The 16 extra
    // bytes cover the case that cuts the last byte off the memories.
    const std::vector<uint8_t> tail(s.end() - (s.size() - kFixedSize) - 16, s.end());
    std::vector<uint8_t> after;

    // The undamaged state must load, or the refusals below would prove nothing about the damage.
    ASSERT_TRUE(board->load_state(s.data(), s.size()));
    for (const Refusal& c : refusals()) {
        // The checks in the loop do not end the test, so a failure needs the name of its case.
        SCOPED_TRACE(c.name);
        c.spoil(s, rows);
        EXPECT_FALSE(board->load_state(s.data(), s.size()));
        // Back to the original length before the copies: a shortened state needs the room again,
        // and a lengthened one must lose its extra byte.
        s.resize(kFixedSize - 16 + tail.size());
        std::copy(tail.begin(), tail.end(), s.begin() + (kFixedSize - 16));
        std::copy(header.begin(), header.end(), s.begin());
        // On the first pass the vector is empty and has no byte to clear. Later it holds the
        // previous save, and an incremental save on top of that would leave pages with no recorded
        // write as they were, hiding a change that a refused load had made to them.
        if (!after.empty())
            after[0] = 0;  // not a base: the next save is whole
        board->save_state(after);
        // The header is left out of the comparison because it holds the generation, which goes up
        // with every save. The board is never ticked in the loop, so any difference comes from the
        // refused load.
        EXPECT_TRUE(same_body(after, s));
    }
}

} // namespace
