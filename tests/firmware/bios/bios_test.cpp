// The synthetic BIOS on the board: one run per field at the reset timing,
// one VBLANK per field, the timer's first interrupt when its count runs out,
// and board-run's ways of taking the firmware.
#include "board/board.h"
#include "tests/firmware/bios/bios_layout.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Checks the BIOS image from two sides: by running the board-run tool as a child process and
// reading its text, and by running a board in this process and reading its RAM counters. For the
// first, board_run collects exit status and output lines, parse_field splits a field line into its
// values, and at_level picks one level's count out of the interrupt list. The expected timing
// follows from the constants in bios_layout.h, which the firmware is built with too.
struct ToolRun {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs board-run with `args` (already shell-safe: paths made by the build).
ToolRun board_run(const std::string& args)
{
    ToolRun run;
    // Standard error is merged into the pipe, so the tool's error messages arrive among the lines
    // and can be compared.
    std::string command = std::string("'") + ZK_BOARD_RUN + "' " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    // If the pipe cannot be opened, status stays -1, which no test here expects.
    if (!p)
        return run;
    char buffer[512];
    std::string text;
    // Pieces are joined before the text is split, so a line longer than the buffer stays whole.
    while (fgets(buffer, sizeof buffer, p))
        text += buffer;
    int rc = pclose(p);
    // A child that did not exit normally, for instance one ended by a signal, is reported as -1.
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        run.lines.push_back(line);
    return run;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

struct FieldLine {
    long cycles = -1;
    std::string interrupts;
    long frames = -1;
    long samples = -1;
};

// Reads label and value pairs by position and throws the labels away, so it depends on the order
// of the columns. A line that ends early leaves the remaining fields at their defaults.
FieldLine parse_field(const std::string& line)
{
    FieldLine f;
    std::istringstream in(line);
    std::string word, number;
    in >> word >> number >> word >> f.cycles >> word >> f.interrupts >> word >> f.frames >> word >> f.samples;
    return f;
}

// "6:1,8:18" -> the count at `level`.
long at_level(const std::string& interrupts, int level)
{
    std::string key = std::to_string(level) + ":";
    size_t at = interrupts.find(key);
    // A match must start the list or follow a comma, so "6:" found inside "16:2" does not count as
    // level 6. The number is read up to the next comma, and a level that is absent counts as 0.
    if (at != 0 && at != std::string::npos && interrupts[at - 1] != ',')
        at = std::string::npos;
    return at == std::string::npos ? 0 : std::stol(interrupts.substr(at + key.size()));
}

TEST(SyntheticBios, BoardRunShowsOneRunPerFieldWithItsInterrupts)
{
    const int fields = 5;
    ToolRun run = board_run("--fields " + std::to_string(fields) + " --interrupts " + quoted(ZK_BIOS_IMAGE));
    ASSERT_EQ(run.status, 0);
    std::vector<FieldLine> field_lines;
    std::vector<unsigned long long> timer_cycles;
    long timer_lines = 0;
    for (const std::string& line : run.lines) {
        if (line.rfind("field ", 0) == 0)
            field_lines.push_back(parse_field(line));
        unsigned long long cycle;
        int level;
        unsigned code;
        // All three conversions must succeed, which skips the lines of other kinds.
        if (std::sscanf(line.c_str(), "interrupt %llu level %d code 0x%x", &cycle, &level, &code) == 3 &&
            level == BIOS_TIMER_LEVEL && code == 0x400) {
            timer_cycles.push_back(cycle);
            ++timer_lines;
        }
    }
    ASSERT_EQ(field_lines.size(), static_cast<size_t>(fields));
    long timer_total = 0;
    for (const FieldLine& f : field_lines) {
        EXPECT_EQ(f.cycles, 3342993);  // 263 lines of 858 pixels at 13.5 MHz
        EXPECT_EQ(at_level(f.interrupts, BIOS_VBLANK_LEVEL), 1) << f.interrupts;
        EXPECT_EQ(f.frames, 0);  // the BIOS starts no render
        // 44,100 Hz at 3,342,993 cycles a field: 737 or 738 pairs.
        EXPECT_TRUE(f.samples == 737 || f.samples == 738) << f.samples;
        timer_total += at_level(f.interrupts, BIOS_TIMER_LEVEL);
    }
    // The per-field counts and the separate interrupt lines must agree on the number of timer
    // interrupts.
    EXPECT_EQ(timer_total, timer_lines);
    // The count runs out (count + 1) x 256 cycles after the start, at a slice
    // end; the interrupted instruction may have run a few cycles past it.
    const unsigned long long underflow = (BIOS_TIMER_COUNT + 1ull) << (4 + 2 * BIOS_TIMER_TPSC);
    // Stops here if there was no timer interrupt, because the next checks read the first entry.
    ASSERT_FALSE(timer_cycles.empty());
    EXPECT_GE(timer_cycles[0], underflow);
    EXPECT_LT(timer_cycles[0], underflow + 16);
    // 700 x 256 = 179200 cycles, which is exactly 400 x 448. The narrow bound of 16 cycles above
    // relies on this, so a new timer count has to keep the product a multiple of 448.
    EXPECT_EQ(underflow % 448, 0u);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back().rfind("system RAM fnv1a64 ", 0), 0u);
}

TEST(SyntheticBios, AnOrvex2ZipRunsLikeTheRawImage)
{
    ToolRun raw = board_run("--fields 2 " + quoted(ZK_BIOS_IMAGE));
    ToolRun zip = board_run("--fields 2 " + quoted(ZK_BIOS_ARCHIVE));
    ASSERT_EQ(raw.status, 0);
    ASSERT_EQ(zip.status, 0);
    // The last line is a hash of system RAM, so equal output also means equal memory contents at
    // the end.
    EXPECT_EQ(raw.lines, zip.lines);
    // Two field lines and the hash line.
    EXPECT_EQ(raw.lines.size(), 3u);
}

TEST(SyntheticBios, CountsTheFieldsItWasGivenInRam)
{
    orvex2::Board board(zktest::read_file(ZK_BIOS_IMAGE), {}, {});
    board.reset();
    auto word = [&](uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, board.system_ram.data() + offset, 4);
        return v;
    };
    for (uint32_t field = 1; field <= 3; ++field) {
        // Each call advances the board by one field, so the VBLANK counter must equal the loop's
        // field number.
        board.cpu.run();
        EXPECT_EQ(word(BIOS_FIELDS), field);
    }
    // Three fields are 10028979 cycles, room for 55 timer periods of 179200.
    EXPECT_GT(word(BIOS_TIMER), 50u);
    EXPECT_GT(word(BIOS_IDLE), 0u);
    EXPECT_EQ(word(BIOS_EXCEPTION), 0u);
}

TEST(SyntheticBios, BoardRunRefusesWhatItCannotRun)
{
    zktest::TempDir dir;
    zktest::write_file(dir.file("short.bin"), std::vector<uint8_t>(1000));
    // The contents are a good archive, so only the file name can be the cause of the refusal.
    zktest::write_file(dir.file("other.zip"), zktest::read_file(ZK_BIOS_ARCHIVE));
    // Status 1 goes with a file that cannot be used, 2 with a faulty command line. Note that
    // missing.bin is deliberately never written.
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {quoted(dir.file("short.bin")), 1, "board-run: BIOS has the wrong size"},
        {quoted(dir.file("missing.bin")), 1, "board-run: cannot read " + dir.file("missing.bin")},
        {quoted(dir.file("other.zip")), 1, "board-run: a BIOS archive must be named orvex2.zip"},
        {"--fields x " + quoted(ZK_BIOS_IMAGE), 2, "board-run: bad value for --fields: x"},
        {"--frobnicate " + quoted(ZK_BIOS_IMAGE), 2, "board-run: unknown option --frobnicate"},
        {"--fields", 2, "board-run: --fields needs N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun run = board_run(c.args);
        EXPECT_EQ(run.status, c.status);
        ASSERT_FALSE(run.lines.empty());
        // The message has to be the first line of the output, before anything else the tool
        // prints.
        EXPECT_EQ(run.lines[0], c.message);
    }
}

} // namespace
