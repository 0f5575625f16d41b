// The Quarn command walker: the command window, list calls and jumps, copies
// into video RAM, end-of-list interrupts and the record stream.
#include "board/quarn.h"

#include "board/scheduler.h"
#include "board/ta.h"
#include "board/tamsel.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace orvex2 {

namespace {

// A malformed command stream: thrown anywhere inside a walk, caught by the
// command window, which counts it and flags the status.
struct ParseError {};

constexpr uint32_t kQuarnRamBytes = 32u << 20;
constexpr uint32_t kVideoRamBytes = 16u << 20;
constexpr uint32_t kSystemRamBytes = 32u << 20;
constexpr uint32_t kMaxCopy = 0x1000000;
constexpr uint32_t kRegParamPointer = 0x138;
constexpr uint32_t kEndOfStrip = 1u << 28;

// The only values an interrupt command may raise: the end-of-list bits of
// list types 0-4.
constexpr uint32_t kInterruptBits[] = {0x80, 0x100, 0x200, 0x400, 0x200000};

uint32_t word(const uint8_t* block, int i)
{
    uint32_t v;
    std::memcpy(&v, block + 4 * i, 4);
    return v;
}

// The size of one item of a type-7 command, by its format word.
uint32_t item_size(uint32_t format)
{
    switch (format) {
    case 2: return 16;
    case 10: case 66: return 24;
    case 74: return 32;
    case 14: case 266: return 40;
    default: return 0;
    }
}

} // namespace

void Ta::command_word(uint32_t address, uint32_t value)
{
    uint32_t index = (address >> 2) & 7;
    quarn_command[index] = value;
    if (index != 7)
        return;
    uint8_t bytes[32];
    std::memcpy(bytes, quarn_command.data(), sizeof bytes);
    try {
        walk(bytes, sizeof bytes);
    } catch (const ParseError&) {
        ++quarn_errors;
        quarn_status |= quarn::kStatusTaken | quarn::kStatusError;
        return;
    }
    if (!scheduler->pending(kSlotQuarnCopy))
        quarn_status |= quarn::kStatusTaken;
}

void Ta::walk(const uint8_t* data, uint32_t n)
{
    WalkLimits limits;
    limits.bytes_left = quarn::kWalkBudget;
    walk_at(data, n, limits);
}

void Ta::walk_at(const uint8_t* data, uint32_t n, WalkLimits& limits)
{
    if (limits.depth > quarn::kMaxNesting || n > limits.bytes_left)
        throw ParseError{};
    limits.bytes_left -= n;
    std::less_equal<const uint8_t*> at_or_below;
    bool from_ram = at_or_below(quarn_ram, data) && at_or_below(data, quarn_ram + kQuarnRamBytes - 1);
    const uint8_t mark = from_ram ? 0 : quarn::kFromWindow;
    auto nested = [&](uint32_t offset, uint32_t length) {
        ++limits.depth;
        walk_at(quarn_ram + offset, std::min(length, kQuarnRamBytes - offset), limits);
        --limits.depth;
    };

    uint32_t at = 0;
    while (n - at >= 32) {
        const uint8_t* block = data + at;
        uint32_t w0 = word(block, 0);
        if (!(w0 & quarn::kCommandBit)) {
            // Display-list parameters. The second half of a 64-byte one cut
            // off at the end of the last chunk goes through alone.
            uint32_t end = at + 32;
            if (pending_half)
                pending_half = 0;
            else
                end = pass_through(data, n, at);
            record(quarn::kPassThrough | mark, block, end - at);
            at = end;
            continue;
        }

        ++quarn_commands;
        uint64_t size = 32;
        switch ((w0 >> 8) & 0xF) {
        case 0:
        case 3:
            break;
        case 4:
            if (word(block, 1) == 15 && word(block, 2) == 127)
                size = 160;
            break;
        case 5:
            size = 64;
            break;
        case 7:
            size = 32 + uint64_t{word(block, 7)} * item_size(word(block, 6));
            break;
        case 8:  // list call
            record(quarn::kCallStart | mark, block, 32);
            nested(word(block, 4) & 0x1FFFFF8, word(block, 6));
            record(quarn::kCallEnd | mark, nullptr, 0);
            at += 32;
            continue;
        case 14: {  // interrupt
            uint32_t bits = word(block, 3);
            if (word(block, 1) != 0xFFFFFFFF && bits != 0) {
                if (std::find(std::begin(kInterruptBits), std::end(kInterruptBits), bits) == std::end(kInterruptBits))
                    throw ParseError{};
                tamsel->raise_normal(bits, true);
                tamsel->set_reg(kRegParamPointer, tamsel->reg(kRegParamPointer) + 32);
            }
            break;
        }
        case 15: {  // copy into video RAM, or jump
            uint32_t w1 = word(block, 1);
            if (w1 & 0xA0000000)
                copy_to_vram(w1, word(block, 2), word(block, 3));
            else
                nested(w1 & 0x1FFFFFF, word(block, 3));
            at += 32;
            continue;
        }
        default:
            throw ParseError{};
        }
        uint32_t left = n - at;
        record(quarn::kCommand | mark, block, size < left ? static_cast<uint32_t>(size) : left);
        if (size >= left)
            break;
        at += static_cast<uint32_t>(size);
    }
}

// One group of plain parameters from `at` up to the next command or the end
// of the data; returns where it ends. Sets the pending-half flag when the
// data ends inside a 64-byte parameter.
uint32_t Ta::pass_through(const uint8_t* data, uint32_t n, uint32_t at)
{
    do {
        uint32_t pcw = word(data + at, 0);
        switch (pcw >> 29) {
        case 0:  // end of list
            if (list_type != -1) {
                vertex_mode = 0;
                list_type = -1;
            }
            at += 32;
            break;
        case 1:
        case 2:
            at += 32;
            break;
        case 4: {  // polygon or modifier-volume header
            if (list_type == -1) {
                uint32_t type = (pcw >> 24) & 7;
                if (type > 4) {
                    at += 32;
                    break;
                }
                list_type = static_cast<int32_t>(type);
            }
            if (list_type & 1) {
                vertex_mode = 3;
                at += 32;
                break;
            }
            int v = vertex_type(pcw & 0xFF);
            if (v < 0) {
                at += 32;
                break;
            }
            bool two_halves = long_header(pcw);
            vertex_mode = big_vertex(v) ? 2 : 1;
            if (two_halves && n - at < 64) {
                pending_half = 1;
                return at + 32;
            }
            at += two_halves ? 64 : 32;
            break;
        }
        case 5:  // sprite header
            if (list_type == -1 && ((pcw >> 24) & 7) <= 4)
                list_type = static_cast<int32_t>((pcw >> 24) & 7);
            vertex_mode = 4;
            at += 32;
            break;
        case 7:  // vertex
            if (vertex_mode == 0) {
                at += 32;
            } else if (vertex_mode <= 2) {
                // A strip, up to and including its last vertex.
                uint32_t size = vertex_mode == 1 ? 32 : 64;
                while (n - at >= 32) {
                    uint32_t vertex = word(data + at, 0);
                    if (n - at < size) {
                        pending_half = 1;
                        return at + 32;
                    }
                    at += size;
                    if (vertex & kEndOfStrip)
                        break;
                }
            } else {
                if (n - at < 64) {
                    pending_half = 1;
                    return at + 32;
                }
                at += 64;
            }
            break;
        default:  // 3 and 6 are no parameter types
            throw ParseError{};
        }
    } while (n - at >= 32 && !(word(data + at, 0) & quarn::kCommandBit));
    return at;
}

void Ta::copy_to_vram(uint32_t w1, uint32_t w2, uint32_t length)
{
    if (length > kMaxCopy)
        throw ParseError{};
    const uint8_t* source;
    uint32_t source_left;
    if (w1 & 0x80000000) {
        uint32_t offset = quarn_source() & 0x1FFFFFF;
        source = system_ram + offset;
        source_left = kSystemRamBytes - offset;
    } else {
        uint32_t offset = w1 & 0x1FFFFFF;
        source = quarn_ram + offset;
        source_left = kQuarnRamBytes - offset;
    }
    uint32_t dest = w2 & 0xFFFFFF;
    uint32_t count = std::min({length, kVideoRamBytes - dest, source_left});
    std::memcpy(video_ram + dest, source, count);
    if (count) {
        for (uint32_t page = dest >> 12; page <= (dest + count - 1) >> 12; ++page)
            mark_vram(page << 12);
    }
    scheduler->schedule(kSlotQuarnCopy, kQuarnCopyCycles);
}

// Records go to the open list, or to the frame itself while none is open.
void Ta::record(uint8_t kind, const uint8_t* data, uint32_t n)
{
    if (!capture)
        return;
    std::vector<uint8_t>& stream = current >= 0 ? lists[current].quarn_records : frame.quarn_records;
    uint8_t head[quarn::kRecordHeader] = {kind, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                          static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    stream.insert(stream.end(), head, head + sizeof head);
    if (n)
        stream.insert(stream.end(), data, data + n);
}

} // namespace orvex2
