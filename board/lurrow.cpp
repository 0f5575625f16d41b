// The serial peripheral bus: its registers, the command table walk, the
// delayed answers, and the serial converters on ports B and C.
#include "board/lurrow.h"

#include "board/scheduler.h"
#include "board/tamsel.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace orvex2 {

namespace {

// Command table entry, word 0.
constexpr uint32_t kLastEntry = 1u << 31;
// The length field is the number of frame words minus one: 0 means 4 bytes and 255 means 1,024.
uint32_t entry_length(uint32_t instruction) { return instruction & 0xFF; }
uint32_t entry_pattern(uint32_t instruction) { return (instruction >> 8) & 7; }
uint32_t entry_port(uint32_t instruction) { return (instruction >> 16) & 3; }
constexpr uint32_t kPortD = 3;

// Answers go to 32-byte boundaries; the mask also drops the top three address bits.
constexpr uint32_t kAnswerAlign = 0x1FFFFFE0;

// Each answer byte costs 50,000,000 / 23,125 cycles and each unit of send
// time 800; no transfer takes longer than a second.
int32_t transfer_cycles(uint64_t answer_bytes, uint64_t send_units)
{
    // Multiplying before dividing keeps the fraction of 2,162.16 cycles per byte. A 4-byte frame
    // with a 4-byte answer counts 7 and 7: 15,135 + 5,600 = 20,735 cycles. The cap is applied
    // before the narrowing to int32_t.
    uint64_t cycles = answer_bytes * 50000000 / 23125 + 800 * send_units;
    return static_cast<int32_t>(std::min<uint64_t>(cycles, kCyclesPerSecond));
}

uint32_t swap_bytes(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The cast matters for a top byte of 0x80 or more, which would not fit a signed int after the
// shift.
uint32_t little_word(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The converters' name in their 0x01 and 0x02 answers.
constexpr std::string_view kConverterName = "LURROW/232C CONVERT BD";

} // namespace

// Tamsel must already hold the four registers looked up first, as their values are read through
// the pointers later. The hooks capture `this`, so the object must stay at its address for as long
// as they can be called.
void Lurrow::init()
{
    assert(tamsel && scheduler);
    table_address = tamsel->value_of(0x5F6C04);
    trigger = tamsel->value_of(0x5F6C10);
    control = tamsel->value_of(0x5F6C80);
    word_mode = tamsel->value_of(0x5F6CE8);
    assert(table_address && trigger && control && word_mode);

    Tamsel::Register& en = tamsel->add(0x5F6C14, true, true);
    enable = &en.value;
    en.write = [this](uint32_t, uint32_t v) { *enable = v & 1; };

    Tamsel::Register& go = tamsel->add(0x5F6C18, true, true);
    busy = &go.value;
    go.write = [this](uint32_t, uint32_t v) {
        // Only a start counts; a write of 0 does not stop a pending transfer.
        if ((v & 1) && (*enable & 1))
            start();
    };

    // Writing bit 0 re-arms the start at vblank after vblank_out() has latched it.
    tamsel->add(0x5F6C88, true, true).write = [this](uint32_t, uint32_t v) {
        if (v & 1)
            vblank_latch = false;
    };

    Tamsel::Register& key = tamsel->add(0x5F6C8C, true, true, 0xFFFFFFFF, 0, 0x7F00);
    uint32_t* keyed = &key.value;
    key.write = [keyed](uint32_t, uint32_t v) {
        // The upper half must be 0x6155 for the value to be taken, and bits 7 and 15 are masked
        // off: 0x6155FFFF stores 0x7F7F.
        if ((v >> 16) == 0x6155)
            *keyed = v & 0x7F7F;
    };

    scheduler->slots[kSlotSerialBus].handler = [this](int, int) {
        finish_dma();
        return 0;
    };
}

// Drops queued answers and clears the bridge's prefixes, channels, coins and outputs. The EEPROM
// and the converters' state are not touched here; only the converters' read width goes back to
// short.
void Lurrow::reset()
{
    vblank_latch = false;
    pending.clear();
    answer.clear();
    data = nullptr;
    data_length = 0;
    long_read.fill(0);
    prefixes.fill(JvsPrefix{});
    for (auto& c : channels)
        c.fill(0);
    channel_length.fill(0);
    coins.fill(0);
    coin_edge.fill(false);
    outputs = 0;
}

void Lurrow::vblank_out()
{
    if (!(*enable & 1))
        return;
    // A trigger other than 1 also releases the latch, so setting it back to 1 allows a new start
    // without a write to 0x5F6C88.
    if (*trigger != 1) {
        vblank_latch = false;
        return;
    }
    if (vblank_latch)
        return;
    start();
    // With this bit set, one start is made until the latch is released. Without it, each call
    // starts a transfer.
    if (*control & 0x1000)
        vblank_latch = true;
}

// Busy is set first because run_dma() may clear it again when it abandons the transfer.
void Lurrow::start()
{
    *busy = 1;
    run_dma();
}

// Reads the frame after run_dma() has put its bytes in order, so the command is the low byte in
// both word modes.
uint32_t Lurrow::header() const { return little_word(frame.data()); }

// Walks the table in one go: commands act on the devices immediately, but their answers wait in
// `pending` until the scheduled finish_dma() writes them to RAM. The lengths add up to the delay.
void Lurrow::run_dma()
{
    uint64_t answer_bytes = 0, send_units = 0;
    uint32_t a = *table_address;
    const bool swap = *word_mode == 0;
    const size_t first_answer = pending.size();

    for (uint32_t entries = 0;; ++entries) {
        uint32_t instruction = bus_read(a);
        uint32_t word1 = bus_read(a + 4);  // read for every pattern, used by frames
        uint32_t pattern = entry_pattern(instruction);
        uint32_t port = entry_port(instruction);
        if (pattern != 0) {
            if (pattern == 3 || (pattern == 2 && port != kPortD))
                ++send_units;
            // An entry with a nonzero pattern is a single word, so `a` moves by 4. A frame entry
            // takes 8 + n bytes: with length field 1, n is 8 and the next entry is 16 bytes on.
            a += 4;
        } else {
            uint32_t n = 4 * (entry_length(instruction) + 1);
            uint32_t place = word1 & kAnswerAlign;
            // An answer address outside RAM is stored as 0, which finish_dma() reports as an
            // error. The command is still carried out.
            uint32_t address = ram_window(place, 1) ? place : 0;
            const uint8_t* source = ram_window(a + 8, n);
            if (!source) {
                // A frame outside system RAM abandons this transfer. Answers
                // of an earlier transfer still pending keep their completion.
                pending.resize(first_answer);
                if (!scheduler->pending(kSlotSerialBus))
                    *busy = 0;
                return;
            }
            // The swap works on this copy, so the table in RAM keeps its byte order.
            std::memcpy(frame.data(), source, n);
            if (swap) {
                for (uint32_t k = 0; k < n; k += 4)
                    std::reverse(&frame[k], &frame[k] + 4);
            }
            // Past kMaxPending the frame is still handled, its answer not kept.
            const bool keep = pending.size() < kMaxPending;
            Answer queued{address, {}};
            if (port == kPortD) {
                // Nothing is attached to port D: its answer is one word of ones, and it adds
                // nothing to the transfer time.
                queued.words.push_back(0xFFFFFFFF);
            } else {
                answer.clear();
                // `data` starts after the header word and is valid only during the dispatch,
                // because the next entry overwrites `frame`. Ports 1 and 2 reach converters 0 and
                // 1.
                data = frame.data() + 4;
                data_length = n - 4;
                if (port == 0)
                    bridge_command();
                else
                    converter_command(static_cast<int>(port) - 1);
                uint32_t o = static_cast<uint32_t>(answer.size());
                answer_bytes += o + 3;
                send_units += n + 3;
                if (keep) {
                    queued.words.reserve(o / 4);
                    // Only whole words are queued; one to three leftover bytes would be lost, so
                    // answers are built in multiples of 4. The words are swapped back to the order
                    // the request came in.
                    for (uint32_t k = 0; k + 4 <= o; k += 4) {
                        uint32_t w = little_word(&answer[k]);
                        queued.words.push_back(swap ? swap_bytes(w) : w);
                    }
                }
                data = nullptr;
                data_length = 0;
            }
            if (keep)
                pending.push_back(std::move(queued));
            a += 8 + n;
        }
        // The entry limit ends a table that has no last-entry bit.
        if ((instruction & kLastEntry) || entries + 1 >= kMaxEntries)
            break;
    }
    scheduler->schedule(kSlotSerialBus, transfer_cycles(answer_bytes, send_units));
}

// Runs when the scheduled time is up. If the bus has been disabled meanwhile, the answers are
// discarded without an interrupt, but busy still falls.
void Lurrow::finish_dma()
{
    if (*enable & 1) {
        for (const Answer& p : pending) {
            // A bad address raises the error and the remaining answers are still delivered.
            if (p.address == 0) {
                tamsel->error |= kErrSerialAnswer;
                tamsel->update_interrupts();
                continue;
            }
            uint32_t bytes = static_cast<uint32_t>(4 * p.words.size());
            // run_dma() checked only the first byte of the place; here the full length has to fit.
            uint8_t* to = ram_window(p.address, bytes);
            if (!to || bytes == 0)
                continue;
            for (uint32_t w : p.words) {
                to[0] = static_cast<uint8_t>(w);
                to[1] = static_cast<uint8_t>(w >> 8);
                to[2] = static_cast<uint8_t>(w >> 16);
                to[3] = static_cast<uint8_t>(w >> 24);
                to += 4;
            }
            written(p.address, bytes);
        }
        *busy = 0;
        // Busy is already 0 at this point, so a handler sees the bus idle. The interrupt comes
        // after the answers are in RAM, also when some had a bad address.
        tamsel->raise_normal(kIntSerialDone);
    } else {
        *busy = 0;
    }
    pending.clear();
}

// `words` counts the 4-byte words after the header, and the caller must append that many.
void Lurrow::put_header(uint8_t command, uint8_t words)
{
    answer.insert(answer.end(), {command, 0x00, 0x20, words});
}

void Lurrow::put_word(uint32_t value)
{
    answer.insert(answer.end(), {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                 static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

// Pads with blanks but does not cut, so a text longer than `width` would upset the word count in
// the header.
void Lurrow::put_text(std::string_view text, size_t width)
{
    answer.insert(answer.end(), text.begin(), text.end());
    if (text.size() < width)
        answer.insert(answer.end(), width - text.size(), ' ');
}

// Bytes 1 and 2 of the request come back exchanged: 01 20 00 00 is answered with 05 00 20 00 for
// command 0x05 and no words.
void Lurrow::put_reply_header(uint8_t command, uint8_t words)
{
    uint32_t h = header();
    answer.insert(answer.end(), {command, static_cast<uint8_t>(h >> 16), static_cast<uint8_t>(h >> 8), words});
}

// The commands every device on ports A to C knows. False when the command
// is not one of them.
bool Lurrow::common_command()
{
    switch (header() & 0xFF) {
    case 0x80: {
        // With 0xFF in data byte 1 the checksum frame is left out and only the closing 0x07 header
        // is sent.
        if (data_byte(1) != 0xFF) {
            // Missing data bytes count as zero in the checksum.
            uint32_t sum = 0;
            for (uint32_t k = 0; k < 28; ++k)
                sum += data_byte(k);
            put_header(0x80, 1);
            put_word(sum & 0xFF);
        }
        put_header(0x07, 0);
        return true;
    }
    case 0x82:
        // The 48 characters are split over two frames, 7 words for the first 28 and 5 words for
        // the other 20.
        put_header(0x83, 7);
        put_text(placeholder::kSerialIdentification.substr(0, 28), 28);
        put_header(0x83, 5);
        put_text(placeholder::kSerialIdentification.substr(28, 20), 20);
        return true;
    case 0x84:
        put_reply_header(0x85, 1);
        put_word(0);
        return true;
    default:
        return false;
    }
}

void Lurrow::converter_command(int which)
{
    if (common_command())
        return;
    Converter& c = converters[which];
    uint8_t& wide = long_read[which];
    // Bit 0 is set while `present` is zero and bit 6 while `second` is nonzero.
    auto status = [&c] { return static_cast<uint32_t>((c.present ? 0 : 1) | (c.second ? 0x40 : 0)); };
    // The header counts the status word plus `extra_words`, which the caller appends afterwards.
    auto put_status = [&](uint8_t extra_words = 0) {
        put_reply_header(0xFE, static_cast<uint8_t>(1 + extra_words));
        put_word(status());
    };
    uint8_t command = header() & 0xFF;
    switch (command) {
    case 0x01:
    case 0x02:
        // The 28 words are 112 bytes: 16 in four words, 2, a name of 30, a text of 60 and the last
        // 4. A change to one part has to be balanced in another.
        put_reply_header(command == 0x01 ? 0x05 : 0x06, 28);
        put_word(0x00100000);
        for (int k = 0; k < 3; ++k)
            put_word(0);
        answer.insert(answer.end(), {0xFF, 0x00});
        put_text(kConverterName, 30);
        put_text(placeholder::kConverterText, 60);
        answer.insert(answer.end(), {0x69, 0x00, 0x20, 0x01});
        break;
    case 0x03:
    case 0x04:
        put_reply_header(0x07, 0);
        break;
    case 0x09:
        put_reply_header(0x08, 1);
        put_word(0x00100000);
        break;
    case 0x90:
    case 0x91:
    case 0xA0:
    case 0xC1:
        put_status();
        break;
    case 0xD4:
        wide = 1;
        put_status();
        break;
    case 0xD0:
        wide = 0;
        put_status();
        break;
    case 0xA1: {
        // The width set by 0xD4 or 0xD0 holds per converter. With the status word the answer is 33
        // or 3 words long.
        size_t bytes = wide ? 128 : 8;
        put_status(static_cast<uint8_t>(bytes / 4));
        answer.insert(answer.end(), c.memory.begin(), c.memory.begin() + bytes);
        break;
    }
    case 0xB1:
        if (c.present && data_length >= 4) {
            uint32_t to = 4 * data_byte(0);
            uint32_t limit = 4 * data_byte(1);
            // Destination and count are given in words and the bytes come from data[4] on: 2 and 1
            // write memory 8 to 11. The loop also stops at the end of the memory and of the
            // request.
            for (uint32_t k = 0; k < limit && to + k < c.memory.size() && 4 + k < data_length; ++k)
                c.memory[to + k] = data[4 + k];
        }
        put_status();
        break;
    case 0xD1:
        if (data_length > 0 && c.present) {
            // Picks one of the four bytes 16 to 19; a selector other than the three listed takes
            // 19.
            uint8_t which_counter = data_byte(0) == 0xC0 ? 16 : data_byte(0) == 0x30 ? 17 : data_byte(0) == 0x0C ? 18 : 19;
            --c.memory[which_counter];
        }
        put_status();
        break;
    case 0xD9:
        // Takes over `present`, so the command has no effect on the status of an absent device.
        c.second = c.present;
        put_status();
        break;
    case 0xDA:
        c.present = 0;
        c.second = 0;
        put_status();
        break;
    default:
        put_header(0xFD, 0);
    }
}

} // namespace orvex2
