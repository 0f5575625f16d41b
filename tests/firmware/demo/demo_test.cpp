// The demo set end to end: board-run plays it twice from its zip through the
// synthetic BIOS and the real loader, with the scripted controls of
// input.txt, and both runs end alike in RAM, pictures and sound; the
// pictures show the joystick moving player 1's square and a button
// colouring it, the sound the tone a fifth up while start is held. In this
// process, the music and the effects answer the two volumes of the split.
#include "board/board.h"
#include "board/media/bios_files.h"
#include "tests/firmware/demo/demo_layout.h"
#include "tests/rend/support/picture.h"
#include "tests/rend/support/tool_run.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr long kFields = 300;
constexpr double kRate = 44100;
constexpr size_t kPairsPerField = 737;  // 44,100 / 59.83, rounded down

// The input words of input.txt as board-run takes them: the first word of
// every line that is neither empty nor a comment.
std::vector<std::string> script_inputs()
{
    std::istringstream in(zktest::read_text(std::string(ZK_SOURCE_DIR) + "/tests/firmware/demo/input.txt"));
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string word;
        if (fields >> word && word[0] != '#')
            words.push_back(word);
    }
    return words;
}

struct ToolRun {
    std::string dir;
    int status = -1;
};

void play(ToolRun& run, const std::vector<std::string>& inputs)
{
    std::vector<std::string> args = {ZK_BOARD_RUN, "--rom", ZK_DEMO_SET, "--fields", std::to_string(kFields),
                                     "--png", run.dir + "/png", "--png-every", "60", "--wav", run.dir + "/demo.wav"};
    for (const std::string& word : inputs) {
        args.push_back("--input");
        args.push_back(word);
    }
    run.status = rendtest::run_tool(args, run.dir + "/said.txt");
}

std::string ram_hash_line(const std::string& said)
{
    std::istringstream in(said);
    std::string found;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("system RAM fnv1a64 ", 0) == 0)
            found = line;
    return found;
}

std::string picture(const ToolRun& run, long frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "/png/frame-%06ld.png", frame);
    return run.dir + name;
}

uint32_t rgba(uint32_t argb) { return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16 | 0xFF000000u; }

using rendtest::Spot;

// Where the pixels of exactly this colour lie.
Spot find(const rendtest::Picture& p, uint32_t colour)
{
    return rendtest::find_spot(p, [colour](uint32_t c) { return c == colour; });
}

// The left channel of fields [first, last) (counted from 1) of a 44-byte
// header WAV file.
std::vector<double> left_channel(const std::vector<uint8_t>& wav, long first, long last)
{
    std::vector<double> out;
    size_t pairs = (wav.size() - 44) / 4;
    for (size_t i = (first - 1) * kPairsPerField; i < std::min(pairs, (last - 1) * kPairsPerField); ++i) {
        int16_t s;
        std::memcpy(&s, wav.data() + 44 + 4 * i, 2);
        out.push_back(s);
    }
    return out;
}

// Goertzel power of one frequency.
double power(const std::vector<double>& x, double f)
{
    double w = 2 * std::cos(2 * M_PI * f / kRate), s1 = 0, s2 = 0;
    for (double v : x) {
        double s = v + w * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - w * s1 * s2;
}

// The strongest frequency between `low` and `high` Hz in the Hann-windowed
// samples: a search in 1 Hz steps, then in steps of 0.05 Hz around the best.
double fundamental(std::vector<double> x, double low, double high)
{
    for (size_t i = 0; i < x.size(); ++i)
        x[i] *= 0.5 - 0.5 * std::cos(2 * M_PI * i / (x.size() - 1));
    auto best_in = [&](double from, double to, double step) {
        double best = from, best_power = -1;
        for (double f = from; f <= to; f += step) {
            double p = power(x, f);
            if (p > best_power) {
                best_power = p;
                best = f;
            }
        }
        return best;
    };
    double coarse = best_in(low, high, 1);
    return best_in(coarse - 1, coarse + 1, 0.05);
}

double peak(const std::vector<double>& x)
{
    double m = 0;
    for (double v : x)
        m = std::max(m, std::fabs(v));
    return m;
}

double tone_frequency(int step) { return kRate * step / 1024 / DEMO_TONE_SAMPLES; }

TEST(DemoSet, PlaysTheSameTwiceAndAnswersTheControls)
{
    const std::vector<std::string> inputs = script_inputs();
    ASSERT_FALSE(inputs.empty());
    zktest::TempDir dir;
    ToolRun a{dir.file("a")}, b{dir.file("b")};
    std::filesystem::create_directories(a.dir);
    std::filesystem::create_directories(b.dir);
    // Two processes at once: the runs take most of the test's time.
    std::thread other([&] { play(b, inputs); });
    play(a, inputs);
    other.join();
    const std::string said = zktest::read_text(a.dir + "/said.txt");
    ASSERT_EQ(a.status, 0) << said;
    ASSERT_EQ(b.status, 0) << zktest::read_text(b.dir + "/said.txt");

    // The same RAM, pictures and sound.
    EXPECT_NE(ram_hash_line(said), "");
    EXPECT_EQ(ram_hash_line(said), ram_hash_line(zktest::read_text(b.dir + "/said.txt")));
    for (long frame = 60; frame <= kFields; frame += 60) {
        SCOPED_TRACE(frame);
        std::vector<uint8_t> bytes = zktest::read_file(picture(a, frame));
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == zktest::read_file(picture(b, frame)));
    }
    EXPECT_FALSE(std::filesystem::exists(picture(a, 59)));
    const std::vector<uint8_t> wav = zktest::read_file(a.dir + "/demo.wav");
    ASSERT_GT(wav.size(), 44 + 4 * kFields * kPairsPerField);
    EXPECT_TRUE(wav == zktest::read_file(b.dir + "/demo.wav"));

    // Player 1 walks right through fields 61-90 (one picture a field, the
    // first in field 1), then holds punch through fields 151-210.
    const uint32_t yellow = rgba(DEMO_PLAYER1_COLOUR), red = rgba(0xFFFF0000u);
    Spot before = find(rendtest::read_png(picture(a, 60)), yellow);
    Spot after = find(rendtest::read_png(picture(a, 120)), yellow);
    ASSERT_GT(before.pixels, 300u);
    EXPECT_EQ(after.pixels, before.pixels);
    EXPECT_NEAR(before.x, DEMO_PLAYER1_X, 0.5);
    EXPECT_NEAR(before.y, DEMO_PLAYER_Y, 0.5);
    EXPECT_NEAR(after.x - before.x, 30 * DEMO_PLAYER_SPEED, 0.5);
    EXPECT_NEAR(after.y, before.y, 0.5);
    rendtest::Picture punching = rendtest::read_png(picture(a, 180));
    EXPECT_EQ(find(punching, yellow).pixels, 0u);
    Spot tinted = find(punching, red);
    EXPECT_EQ(tinted.pixels, before.pixels);
    EXPECT_NEAR(tinted.x, after.x, 0.5);

    // The tone, with start held through fields 121-240: measured a few
    // fields clear of each change.
    std::vector<double> low = left_channel(wav, 20, 118), high = left_channel(wav, 126, 236);
    EXPECT_NEAR(fundamental(low, 300, 900), tone_frequency(DEMO_TONE_LOW_STEP), 0.2);
    EXPECT_NEAR(fundamental(high, 300, 900), tone_frequency(DEMO_TONE_HIGH_STEP), 0.2);
    EXPECT_NEAR(peak(low), DEMO_TONE_AMPLITUDE, 0.01 * DEMO_TONE_AMPLITUDE);
    EXPECT_NEAR(peak(high), DEMO_TONE_AMPLITUDE, 0.01 * DEMO_TONE_AMPLITUDE);
}

uint32_t ram_word(const orvex2::Board& board, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, board.system_ram.data() + offset, 4);
    return v;
}

// Fields 1-20 with the music's volume at 0, fields 21-40 with the effects'
// at 0, a coin in each half: the first half is silent until its coin's
// effect, the second half is the tone alone.
TEST(DemoSet, KeepsItsMusicAboveTheSplitAndItsEffectsBelow)
{
    orvex2::BiosFiles files;
    ASSERT_TRUE(files.load(ZK_DEMO_SET)) << files.error;
    auto board = std::make_unique<orvex2::Board>(files.bios, files.secure, files.main_eeprom);
    ASSERT_TRUE(board->rom_board.load(ZK_DEMO_SET)) << board->rom_board.error;
    if (files.apply_region(board->rom_board.game_image))
        board->bios = files.bios;
    board->reset();
    std::vector<int16_t> field;
    board->brell.out = &field;
    board->brell.split_address = DEMO_SPLIT;

    std::vector<std::vector<double>> fields;
    for (long f = 1; f <= 40; ++f) {
        board->brell.upper_weight = f <= 20 ? 0 : 256;
        board->brell.lower_weight = f <= 20 ? 256 : 0;
        board->lurrow.input[0] = f == 5 || f == 25 ? 0x80000 : 0;  // coin
        field.clear();
        board->cpu.run();
        std::vector<double> left;
        for (size_t i = 0; i < field.size(); i += 2)
            left.push_back(field[i]);
        fields.push_back(left);
    }
    auto span = [&](long first, long last) {
        std::vector<double> x;
        for (long f = first; f < last; ++f)
            x.insert(x.end(), fields[f - 1].begin(), fields[f - 1].end());
        return x;
    };
    EXPECT_EQ(peak(span(1, 5)), 0.0);
    std::vector<double> effect = span(6, 10);
    EXPECT_GT(peak(effect), DEMO_EFFECT_AMPLITUDE / 4);
    EXPECT_NEAR(fundamental(effect, 1000, 1800), kRate / DEMO_EFFECT_SAMPLES, 2.0);
    std::vector<double> tone = span(22, 41);
    EXPECT_NEAR(fundamental(tone, 300, 900), tone_frequency(DEMO_TONE_LOW_STEP), 0.2);
    EXPECT_LE(peak(tone), DEMO_TONE_AMPLITUDE + 1);

    EXPECT_EQ(ram_word(*board, DEMO_EXCEPTION), 0u);
    EXPECT_EQ(ram_word(*board, DEMO_ERRORS), 0u);
    EXPECT_EQ(ram_word(*board, DEMO_BAD_POLLS), 0u);
    EXPECT_EQ(ram_word(*board, DEMO_FRAMES), 40u);
    EXPECT_EQ(ram_word(*board, DEMO_COINS), 2u);
    EXPECT_EQ(board->ta.params_dropped, 0u);
}

} // namespace
