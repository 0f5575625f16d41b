// The JVS polling program on the board: scripted input words reach backup
// RAM at the fields they were given for, through the serial bus, the bridge
// and the I/O board; board-run's --input gives the same run.
#include "board/board.h"
#include "tests/firmware/jvs/jvs_layout.h"
#include "tests/support/files.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Input {
    long field;
    uint32_t p1, p2;
};

// From each field on, the two words. Bits: start 0x8000, up 0x2000, down
// 0x1000, left 0x800, right 0x400, push 1 0x200, push 2 0x100, push 3 0x80,
// test 0x40000, coin 0x80000.
const std::vector<Input> kScript = {
    {2, 0x8000, 0x0280},    // start; push 1 and push 3
    {3, 0x80C00, 0x3100},   // coin with left and right; up and down with push 2
    {4, 0x81C00, 0x80000},  // coin held, left, right and down; coin
    {5, 0, 0x80000},        // released; coin held
    {6, 0xC0000, 0},        // coin again with the test switch; released
};

struct Record {
    uint32_t poll;
    uint8_t system, p1a, p1b, p2a, p2b, checks;
    uint16_t coin1, coin2;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r)
{
    return out << "poll " << r.poll << " system " << int(r.system) << " p1 " << int(r.p1a) << "," << int(r.p1b)
               << " p2 " << int(r.p2a) << "," << int(r.p2b) << " checks " << int(r.checks) << " coins " << r.coin1
               << "," << r.coin2;
}

// What each field's poll reads: opposite directions cancel, and a coin
// counts when its switch goes down.
const std::vector<Record> kExpected = {
    {1, 0x00, 0x00, 0x00, 0x00, 0x00, JVS_OK_ALL, 0, 0},
    {2, 0x00, 0x80, 0x00, 0x02, 0x80, JVS_OK_ALL, 0, 0},
    {3, 0x00, 0x00, 0x00, 0x01, 0x00, JVS_OK_ALL, 1, 0},
    {4, 0x00, 0x10, 0x00, 0x00, 0x00, JVS_OK_ALL, 1, 1},
    {5, 0x00, 0x00, 0x00, 0x00, 0x00, JVS_OK_ALL, 1, 1},
    {6, 0x80, 0x00, 0x00, 0x00, 0x00, JVS_OK_ALL, 2, 1},
    {7, 0x80, 0x00, 0x00, 0x00, 0x00, JVS_OK_ALL, 2, 1},
};

Record record_at(const orvex2::Board& board, uint32_t poll)
{
    const uint8_t* p = board.backup_ram.data() + JVS_RECORD_SIZE * ((poll - 1) % JVS_RECORDS);
    Record r{};
    std::memcpy(&r.poll, p + JVS_REC_POLL, 4);
    r.system = p[JVS_REC_SYSTEM];
    r.p1a = p[JVS_REC_P1];
    r.p1b = p[JVS_REC_P1 + 1];
    r.p2a = p[JVS_REC_P2];
    r.p2b = p[JVS_REC_P2 + 1];
    r.checks = p[JVS_REC_CHECKS];
    std::memcpy(&r.coin1, p + JVS_REC_COIN1, 2);
    std::memcpy(&r.coin2, p + JVS_REC_COIN2, 2);
    return r;
}

uint32_t ram_word(const orvex2::Board& board, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, board.system_ram.data() + offset, 4);
    return v;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// Runs the program for `fields` fields with the script applied before each
// field, as board-run does; returns the board.
std::unique_ptr<orvex2::Board> run_fields(long fields, const std::vector<Input>& script,
                                          std::vector<Record>* seen = nullptr)
{
    auto board = std::make_unique<orvex2::Board>(zktest::read_file(ZK_JVS_IMAGE), std::vector<uint8_t>{},
                                                 std::vector<uint8_t>{});
    board->reset();
    for (long field = 1; field <= fields; ++field) {
        for (const Input& in : script) {
            if (in.field == field) {
                board->lurrow.input[0] = in.p1;
                board->lurrow.input[1] = in.p2;
            }
        }
        board->cpu.run();
        if (seen) {
            EXPECT_EQ(ram_word(*board, JVS_POLLS), static_cast<uint32_t>(field));
            seen->push_back(record_at(*board, static_cast<uint32_t>(field)));
        }
    }
    return board;
}

struct ToolRun {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs board-run with `args` (already shell-safe: paths made by the build).
ToolRun board_run(const std::string& args)
{
    ToolRun run;
    std::string command = std::string("'") + ZK_BOARD_RUN + "' " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return run;
    char buffer[512];
    std::string text;
    while (fgets(buffer, sizeof buffer, p))
        text += buffer;
    int rc = pclose(p);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        run.lines.push_back(line);
    return run;
}

std::string script_args(const std::vector<Input>& script)
{
    std::string args;
    for (const Input& in : script) {
        char option[64];
        std::snprintf(option, sizeof option, "--input %ld:0x%X:0x%X ", in.field, in.p1, in.p2);
        args += option;
    }
    return args;
}

TEST(JvsPoll, InputsArriveInBackupRamAtTheirFields)
{
    std::vector<Record> seen;
    auto board = run_fields(static_cast<long>(kExpected.size()), kScript, &seen);
    EXPECT_EQ(seen, kExpected);
    EXPECT_EQ(ram_word(*board, JVS_EXCEPTION), 0u);
    EXPECT_EQ(board->lurrow.coins[0], 2);
}

TEST(JvsPoll, BoardRunTakesTheScript)
{
    const long fields = static_cast<long>(kExpected.size());
    ToolRun run = board_run("--fields " + std::to_string(fields) + " " + script_args(kScript) + "'" + ZK_JVS_IMAGE +
                            "'");
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), static_cast<size_t>(fields) + 1);
    // One completion interrupt per field.
    const std::string done = " " + std::to_string(JVS_DONE_LEVEL) + ":1 ";
    for (long k = 0; k < fields; ++k)
        EXPECT_NE(run.lines[k].find(done), std::string::npos) << run.lines[k];

    // The same run in this process, whose backup RAM the other test checks,
    // ends with the same system RAM; without the script it would not.
    char hash[64];
    std::snprintf(hash, sizeof hash, "system RAM fnv1a64 %016llx",
                  static_cast<unsigned long long>(fnv1a(run_fields(fields, kScript)->system_ram)));
    EXPECT_EQ(run.lines.back(), hash);
    std::snprintf(hash, sizeof hash, "system RAM fnv1a64 %016llx",
                  static_cast<unsigned long long>(fnv1a(run_fields(fields, {})->system_ram)));
    EXPECT_NE(run.lines.back(), hash);

    // A later --input for the same field wins.
    std::vector<Input> doubled = kScript;
    doubled.insert(doubled.begin() + 1, Input{3, 0, 0});  // before the script's own field 3
    ToolRun again = board_run("--fields " + std::to_string(fields) + " " + script_args(doubled) + "'" +
                              ZK_JVS_IMAGE + "'");
    EXPECT_EQ(again.lines, run.lines);
}

TEST(JvsPoll, BoardRunRefusesBadInputs)
{
    for (const std::string value : {"2:0x10", "0:1:2", "x:1:2", "2:1:2:3", "2:1:0x1FFFFFFFF", "2::1"}) {
        SCOPED_TRACE(value);
        ToolRun run = board_run("--input " + value + " '" + ZK_JVS_IMAGE + "'");
        EXPECT_EQ(run.status, 2);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines[0], "board-run: bad value for --input: " + value);
    }
}

} // namespace
