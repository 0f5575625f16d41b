// The instruction patterns, the 65,536-entry decode table built from them, and FSCA's sine table.
#include "board/sh4/handlers.h"
#include "board/sh4/rows.h"

#include <cassert>
#include <cmath>
#include <mutex>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace sh4 {

DecodeEntry decode_table[65536];
uint32_t timing_table[65536];
Dispatch dispatch_table[65536];
float sine_table[32768];
uint8_t rows::row_of[65536];

namespace {

using namespace op;
using namespace rows;

// The opcodes of a pattern are those with (opcode AND mask) = value.
struct Match {
    uint32_t mask = 0;
    uint32_t value = 0;
};

Match match_of(const char* pattern)
{
    Match match;
    for (int i = 0; i < 16; ++i) {
        uint32_t bit = 0x8000u >> i;
        if (pattern[i] == '0' || pattern[i] == '1')
            match.mask |= bit;
        if (pattern[i] == '1')
            match.value |= bit;
    }
    return match;
}

void build_sine_table()
{
    // The table must not depend on the rounding mode of the thread that
    // happens to build it.
#if defined(__x86_64__) || defined(__i386__)
    unsigned saved = _mm_getcsr();
    _mm_setcsr(0x1F80);
#else
    int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
#endif
    sine_table[0] = 0.0f;
    for (int j = 1; j < 32768; ++j)
        sine_table[j] = static_cast<float>(std::sin(j * std::numbers::pi / 32768.0));
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(saved);
#else
    std::fesetround(saved);
#endif
}

void build_decode_table()
{
    // An opcode that is no instruction raises.
    const uint32_t missing = MISSING_TIMING;
    const uint64_t raises = issue_word(missing, J);
    for (uint32_t op = 0; op < 65536; ++op) {
        decode_table[op] = {missing, "missing"};
        dispatch_table[op] = {illegal, raises};
        row_of[op] = ROW_COUNT;
    }
    for (const Row& row : ROWS) {
        Match match = match_of(row.pattern);
        const uint32_t timing = row_timing(row);
        const uint64_t issue = issue_word(timing, row.flags);
        const auto index = static_cast<uint8_t>(&row - ROWS);
        for (uint32_t op = 0; op < 65536; ++op) {
            if ((op & match.mask) != match.value)
                continue;
            // Patterns never overlap: each opcode is claimed once.
            assert(dispatch_table[op].handler == illegal);
            decode_table[op] = {timing, row.mnemonic};
            dispatch_table[op] = {row.handler, issue};
            row_of[op] = index;
        }
    }
    for (uint32_t op = 0; op < 65536; ++op)
        timing_table[op] = decode_table[op].timing;
    // BT and BF back over the two instructions before them: the tail of a
    // possible waiting loop.
    dispatch_table[0x89FC].issue |= ISSUE_WAIT_BRANCH;
    dispatch_table[0x8BFC].issue |= ISSUE_WAIT_BRANCH;
}

std::once_flag built;

} // namespace

const char* op::pattern_for(uint32_t opcode)
{
    for (const Row& row : ROWS) {
        Match match = match_of(row.pattern);
        if ((opcode & match.mask) == match.value)
            return row.pattern;
    }
    return nullptr;
}

namespace {

// Built during start-up, before anything can run a CPU.
const bool built_at_start = (build_tables(), true);

} // namespace

void build_tables()
{
    std::call_once(built, [] {
        build_decode_table();
        build_sine_table();
    });
}

} // namespace sh4
