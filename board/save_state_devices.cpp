// Save-state rows of the system chip, the ROM board, the serial bus with its
// JVS devices, the display-list intake, the serial EEPROMs and the board's
// own registers and small memories.
#include "board/board.h"
#include "board/save_state.h"

#include <cassert>
#include <cstring>

namespace orvex2::save_state {

namespace {

// Copying through memcpy lets p point at any byte of a record, aligned or not. The value comes out
// in the host's byte order, as it does when read_tamsel copies the same bytes into the register
// array.
uint32_t word_at(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// --- System chip (rows 11-15) ----------------------------------------------

void write_tamsel(Writer& out, const Board& board)
{
    // The members go out in the order read_tamsel takes them. No field carries a tag, so a change
    // here needs the same change there.
    const Tamsel& t = board.tamsel;
    out.words(t.regs.data(), t.regs.size());
    out.u32(t.normal);
    out.u32(t.normal2);
    out.u32(t.external);
    out.u32(t.error);
    out.words(t.masks.data(), t.masks.size());
    assert(t.table.size() <= kMaxSystemRegisters);
    out.u64(t.table.size());
    // The table goes out in its own iteration order, and the reader refuses a key that is not
    // above the one before it. The table must therefore iterate in ascending key order.
    for (const auto& [key, r] : t.table) {
        out.u32(key);
        out.u32(r.value);
    }
    out.u32(t.cycles_per_line);
    out.u32(t.cycles_per_field);
    out.u32(t.lines_per_field);
    out.u32(t.line);
    out.u32(t.accumulator);
}

void read_tamsel(Reader& in, Board& board, const Staged& staged)
{
    Tamsel& t = board.tamsel;
    // The pointer into the record is kept because the timing check below needs the state's own
    // registers. When the state is not being applied, t.regs still holds the board's values and
    // would give the wrong timing.
    const uint8_t* regs = in.take(t.regs.size() * 4);
    if (regs && in.applying())
        std::memcpy(t.regs.data(), regs, t.regs.size() * 4);
    in.store(t.normal, in.u32());
    in.store(t.normal2, in.u32());
    in.store(t.external, in.u32());
    in.store(t.error, in.u32());
    in.words(t.masks.data(), t.masks.size());

    uint64_t n = in.u64();
    in.check(n <= kMaxSystemRegisters);
    // Values of the entries the table has; the table itself is the board's,
    // so a key it does not have is skipped.
    auto entry = t.table.begin();
    uint32_t previous = 0;
    // Both sides are sorted, so one forward walk pairs them. With table keys 10, 20, 30 and state
    // keys 20, 25, 30, key 20 is stored, 25 moves the iterator to 30 and matches nothing, and 30
    // is stored. Entry 10 keeps the value it had on the board.
    for (uint64_t k = 0; k < n && in.ok(); ++k) {
        uint32_t key = in.u32();
        uint32_t value = in.u32();
        // The first key has no predecessor and may be 0, so it is exempt. A repeated key fails,
        // because the comparison is strict.
        in.check(k == 0 || key > previous);
        previous = key;
        if (!in.applying())
            continue;
        while (entry != t.table.end() && entry->first < key)
            ++entry;
        if (entry != t.table.end() && entry->first == key)
            entry->second.value = value;
    }

    // These five go into locals first, since they are checked against the registers and one
    // another before the board takes them.
    uint32_t cycles_per_line = in.u32();
    uint32_t cycles_per_field = in.u32();
    uint32_t lines_per_field = in.u32();
    uint32_t line = in.u32();
    uint32_t accumulator = in.u32();
    if (regs) {
        // The timing is what the state's own registers ask for, which also
        // keeps the scanline tick's divisor and loop bound away from 0.
        Tamsel::VideoTiming v = Tamsel::video_timing(word_at(regs + 0x044), word_at(regs + 0x0D0), word_at(regs + 0x0D8));
        in.check(cycles_per_line == v.cycles_per_line && cycles_per_field == v.cycles_per_field &&
                 lines_per_field == v.lines_per_field);
    }
    // With 525 lines the line may be 0 to 524. The values are unsigned and nothing is below 0, so
    // this also refuses 0 lines per field or 0 cycles per line.
    in.check(line < lines_per_field && accumulator < cycles_per_line);
    // read_scheduler fills in scanline_ahead, so the scheduler's row has to be read before this
    // one. The next scanline event may lie at most one field ahead.
    in.check(staged.scanline_ahead <= cycles_per_field);
    if (!in.applying())
        return;
    t.cycles_per_line = cycles_per_line;
    t.cycles_per_field = cycles_per_field;
    t.lines_per_field = lines_per_field;
    t.line = line;
    t.accumulator = accumulator;
}

// --- ROM board (row 16) -----------------------------------------------------

void write_rom_board(Writer& out, const Board& board)
{
    const RomBoard& r = board.rom_board;
    out.u32(r.address);
    out.u32(r.dma_address);
    out.u32(r.dma_count);
    out.boolean(r.auto_increment);
    out.u16(r.command);
    out.u16(r.parameter1);
    out.u16(r.parameter2);
    out.u16(r.parameter3);
}

void read_rom_board(Reader& in, Board& board)
{
    // Apart from the two addresses, the integers here are taken at any value their width allows.
    RomBoard& r = board.rom_board;
    uint32_t address = in.u32();
    uint32_t dma_address = in.u32();
    // Both addresses hold bits 0-30.
    in.check(address <= 0x7FFFFFFF && dma_address <= 0x7FFFFFFF);
    in.store(r.address, address);
    in.store(r.dma_address, dma_address);
    in.store(r.dma_count, in.u32());
    in.store(r.auto_increment, in.boolean());
    in.store(r.command, in.u16());
    in.store(r.parameter1, in.u16());
    in.store(r.parameter2, in.u16());
    in.store(r.parameter3, in.u16());
}

// --- Serial bus and its devices (rows 17-26) --------------------------------

void write_serial_bus(Writer& out, const Board& board)
{
    const Lurrow& s = board.lurrow;
    out.bytes(s.eeprom.data(), s.eeprom.size());
    out.words(s.input.data(), s.input.size());
    out.boolean(s.vblank_latch);
    // A constant byte that the reader expects to be 0. Dropping it would shift all the rows behind
    // it.
    out.boolean(false);
    assert(s.pending.size() <= kMaxPendingAnswers);
    out.u64(s.pending.size());
    for (const Lurrow::Answer& a : s.pending) {
        out.u32(a.address);
        // The length counts 32-bit words, not bytes. An answer of 3 words takes 4 bytes of
        // address, 8 of length and 12 of data.
        out.u64(a.words.size());
        out.words(a.words.data(), a.words.size());
    }
    // Unlike the pending answers above, this length is in bytes.
    out.u64(s.answer.size());
    out.bytes(s.answer.data(), s.answer.size());
    out.boolean(false);
    for (const JvsPrefix& p : s.prefixes) {
        out.u8(p.length);
        out.bytes(p.bytes.data(), p.bytes.size());
    }
    // The channel buffers are written whole, whatever part of them is in use; the used lengths
    // follow in channel_length.
    for (const auto& c : s.channels)
        out.bytes(c.data(), c.size());
    out.words(s.channel_length.data(), s.channel_length.size());
    for (int32_t c : s.coins)
        out.i32(c);
    for (bool e : s.coin_edge)
        out.boolean(e);
    out.u32(s.outputs);
    // The flag is reduced to 0 or 1, so a nonzero value other than 1 comes back as 1.
    for (uint8_t l : s.long_read)
        out.boolean(l != 0);
    for (const Lurrow::Converter& c : s.converters) {
        out.bytes(c.memory.data(), c.memory.size());
        out.boolean(c.present != 0);
        out.boolean(c.second != 0);
    }
}

void read_serial_bus(Reader& in, Board& board)
{
    Lurrow& s = board.lurrow;
    in.bytes(s.eeprom.data(), s.eeprom.size());
    in.words(s.input.data(), s.input.size());
    in.store(s.vblank_latch, in.boolean());
    in.zeros(1);

    uint64_t count = in.u64();
    in.check(count <= kMaxPendingAnswers);
    // The list gets its final size before the loop, which then fills it by index. Waiting for the
    // count check keeps a damaged count from asking for a huge allocation.
    if (in.ok() && in.applying())
        s.pending.resize(count);
    for (uint64_t k = 0; k < count && in.ok(); ++k) {
        uint32_t address = in.u32();
        uint64_t words = in.u64();
        // Dividing the remaining bytes avoids a wrapped product: 4 * words would be 0 for a count
        // of 2^62 and pass a direct comparison. It also bounds the resize below by the data really
        // present.
        in.check(words <= in.remaining() / 4);
        const uint8_t* data = in.take(4 * words);
        // The words have been taken from the reader by now, so a pass that does not apply still
        // arrives at the next answer.
        if (!data || !in.applying())
            continue;
        Lurrow::Answer& a = s.pending[k];
        a.address = address;
        a.words.resize(words);
        std::memcpy(a.words.data(), data, 4 * words);
    }

    uint64_t length = in.u64();
    in.check(length <= in.remaining());
    const uint8_t* answer = in.take(length);
    if (answer && in.applying())
        s.answer.assign(answer, answer + length);
    in.zeros(1);

    for (JvsPrefix& p : s.prefixes) {
        in.store(p.length, in.u8());
        in.bytes(p.bytes.data(), p.bytes.size());
    }
    for (auto& c : s.channels)
        in.bytes(c.data(), c.size());
    for (uint32_t& l : s.channel_length) {
        uint32_t used = in.u32();
        // The used length may equal the channel's size, which means a full buffer, but not exceed
        // it.
        in.check(used <= kJvsChannelSize);
        in.store(l, used);
    }
    for (int32_t& c : s.coins)
        in.store(c, in.i32());
    for (bool& e : s.coin_edge)
        in.store(e, in.boolean());
    in.store(s.outputs, in.u32());
    for (uint8_t& l : s.long_read)
        in.store(l, in.boolean());
    for (Lurrow::Converter& c : s.converters) {
        in.bytes(c.memory.data(), c.memory.size());
        in.store(c.present, in.boolean());
        in.store(c.second, in.boolean());
    }
}

// --- Display-list intake and the Quarn walker (rows 27-32) ------------------

void write_display_lists(Writer& out, const Board& board)
{
    const Ta& ta = board.ta;
    out.u32(ta.quarn_status);
    out.words(ta.quarn_command.data(), ta.quarn_command.size());
    assert(ta.lists.size() <= kMaxListBuffers);
    out.u64(ta.lists.size());
    // A buffer is saved as its key and stamp alone. Its parameter and record streams stay out of
    // the state, and the reader empties them.
    for (const Ta::ListBuffer& l : ta.lists) {
        out.u32(l.key);
        out.i32(l.stamp);
    }
    out.i32(ta.current);
    out.i32(ta.render_count);
    out.i32(ta.continue_count);
    // The reader steps over this table without using it, but its size is still part of the row
    // layout.
    for (const auto& row : ta.table)
        out.bytes(row.data(), row.size());
    out.u8(ta.state);
    out.i32(ta.latched_type);
    out.i32(ta.pending_half);
    out.i32(ta.vertex_mode);
    out.i32(ta.list_type);
}

void read_display_lists(Reader& in, Board& board)
{
    Ta& ta = board.ta;
    in.store(ta.quarn_status, in.u32());
    in.words(ta.quarn_command.data(), ta.quarn_command.size());

    uint64_t count = in.u64();
    in.check(count <= kMaxListBuffers);
    if (in.ok() && in.applying()) {
        // The streams are not in the state: every buffer starts empty.
        ta.lists.resize(count);
        // resize keeps the buffers that were already there, along with their streams, so these are
        // cleared one by one. Otherwise old data would sit under a newly loaded key.
        for (Ta::ListBuffer& l : ta.lists) {
            l.params.clear();
            l.quarn_records.clear();
        }
        ta.frame.params.clear();
        ta.frame.quarn_records.clear();
    }
    for (uint64_t k = 0; k < count && in.ok(); ++k) {
        uint32_t key = in.u32();
        int32_t stamp = in.i32();
        if (in.ok() && in.applying()) {
            ta.lists[k].key = key;
            ta.lists[k].stamp = stamp;
        }
    }
    int32_t current = in.i32();
    // The cast matters: compared with the unsigned count, -1 would turn into 2^64 - 1 and fail.
    // With a count of 0, -1 is the one index accepted; with 3, it may be -1 to 2.
    in.check(current >= -1 && current < static_cast<int64_t>(count));
    in.store(ta.current, current);
    in.store(ta.render_count, in.i32());
    in.store(ta.continue_count, in.i32());

    // The state table is the intake's own, built once; the state's copy is
    // not taken.
    in.take(sizeof ta.table);
    uint8_t state = in.u8();
    // The state selects a row of the table, so it must be below the number of rows.
    in.check(state < ta.table.size());
    in.store(ta.state, state);
    int32_t latched = in.i32();
    in.check(latched >= 0 && latched <= Ta::kNoListType);
    in.store(ta.latched_type, latched);
    int32_t pending_half = in.i32();
    int32_t vertex_mode = in.i32();
    int32_t list_type = in.i32();
    in.check(pending_half >= 0 && pending_half <= 1);
    in.check(vertex_mode >= 0 && vertex_mode <= 4);
    in.check(list_type >= -1 && list_type <= 4);
    in.store(ta.pending_half, pending_half);
    in.store(ta.vertex_mode, vertex_mode);
    in.store(ta.list_type, list_type);
}

// --- Serial EEPROMs (row 42) -------------------------------------------------

namespace {

void write_eeprom(Writer& out, const SerialEeprom& e)
{
    out.u32(e.answer_to_reset);
    out.bytes(e.password1.data(), e.password1.size());
    out.bytes(e.password2.data(), e.password2.size());
    out.bytes(e.data.data(), e.data.size());
    out.bytes(e.receive.data(), e.receive.size());
    // The order of these six flags has to match the pointer list in read_eeprom. A swap would go
    // unnoticed on load, since one boolean looks as valid as another.
    for (bool b : {e.clock_level, e.data_in, e.data_out_level, e.reset_level, e.deselected, e.clock_changed})
        out.boolean(b);
    out.u32(e.state);
    out.u8(e.command);
    out.u8(e.byte_count);
    out.u8(e.bit_count);
    out.u8(e.shift);
}

void read_eeprom(Reader& in, SerialEeprom& e)
{
    in.store(e.answer_to_reset, in.u32());
    in.bytes(e.password1.data(), e.password1.size());
    in.bytes(e.password2.data(), e.password2.size());
    in.bytes(e.data.data(), e.data.size());
    in.bytes(e.receive.data(), e.receive.size());
    for (bool* b : {&e.clock_level, &e.data_in, &e.data_out_level, &e.reset_level, &e.deselected, &e.clock_changed})
        in.store(*b, in.boolean());
    // The state and its counters are read together before checking, because the limits on the
    // counts depend on the state.
    uint32_t state = in.u32();
    uint8_t command = in.u8();
    uint8_t byte_count = in.u8();
    uint8_t bit_count = in.u8();
    uint8_t shift = in.u8();
    in.check(state <= SerialEeprom::kWrite && bit_count <= 8);
    // The answer to reset is four bytes of eight bits; a password or a row
    // fills the 8-byte receive buffer.
    if (state == SerialEeprom::kAnswerToReset)
        in.check(byte_count < 4 && bit_count < 8);
    // With the 8-byte buffer, a count of 7 passes and 8 fails.
    if (state == SerialEeprom::kPassword || state == SerialEeprom::kWrite)
        in.check(byte_count < e.receive.size());
    in.store(e.state, state);
    in.store(e.command, command);
    in.store(e.byte_count, byte_count);
    in.store(e.bit_count, bit_count);
    in.store(e.shift, shift);
}

} // namespace

void write_serial_eeproms(Writer& out, const Board& board)
{
    // Nothing in the record tells the two devices apart but their order, which read_serial_eeproms
    // repeats.
    write_eeprom(out, board.main_serial_eeprom);
    write_eeprom(out, board.rom_serial_eeprom);
}

void read_serial_eeproms(Reader& in, Board& board)
{
    read_eeprom(in, board.main_serial_eeprom);
    read_eeprom(in, board.rom_serial_eeprom);
}

// --- The board's own rows (43-47) --------------------------------------------

void write_board_rows(Writer& out, const Board& board)
{
    const auto& last = board.unclaimed.last_value;
    // The reader refuses a count above this limit, so a larger map would produce a state that
    // cannot be loaded.
    assert(last.size() <= kMaxLastValues);
    out.u64(last.size());
    // std::map iterates in ascending key order, which is what the reader's key check relies on.
    for (const auto& [key, value] : last) {
        out.u32(key);
        out.u32(value);
    }
    out.bytes(board.oc_ram.data(), board.oc_ram.size());
    out.bytes(board.backup_ram.data(), board.backup_ram.size());
    out.u64(board.converter_drops);
    out.u32(board.board_control);
    out.u32(board.quarn_reg_10);
    out.u32(board.quarn_reg_30);
}

void read_board_rows(Reader& in, Board& board)
{
    uint64_t n = in.u64();
    in.check(n <= kMaxLastValues);
    std::map<uint32_t, uint32_t>& last = board.unclaimed.last_value;
    // The map is refilled with the old map's nodes, so a load into a board
    // that holds as many entries allocates nothing.
    std::map<uint32_t, uint32_t> spare;
    // The swap also empties the live map, so entries the state does not have are gone after the
    // load. A pass that does not apply leaves the map as it is.
    if (in.ok() && in.applying())
        spare.swap(last);
    uint32_t previous = 0;
    for (uint64_t k = 0; k < n && in.ok(); ++k) {
        uint32_t key = in.u32();
        uint32_t value = in.u32();
        in.check(k == 0 || key > previous);
        previous = key;
        if (!in.applying())
            continue;
        // Nodes run out when the state has more entries than the board had. With 3 on the board
        // and 5 in the state, three nodes are reused and two entries are allocated.
        if (spare.empty()) {
            last.emplace_hint(last.end(), key, value);
        } else {
            // A key inside a map is const; extracting the node is what allows it to be changed.
            // The node belongs to neither map until it is inserted again.
            auto node = spare.extract(spare.begin());
            node.key() = key;
            node.mapped() = value;
            // Keys arrive in ascending order, so the end is the right hint and the insertion needs
            // no search.
            last.insert(last.end(), std::move(node));
        }
    }
    in.bytes(board.oc_ram.data(), board.oc_ram.size());
    in.bytes(board.backup_ram.data(), board.backup_ram.size());
    in.store(board.converter_drops, in.u64());
    in.store(board.board_control, in.u32());
    in.store(board.quarn_reg_10, in.u32());
    in.store(board.quarn_reg_30, in.u32());
}

} // namespace orvex2::save_state
