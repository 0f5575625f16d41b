// The sound chip on the board with synthetic firmware: the SH-4's tone, field
// by field and as board-run's WAV file at its pitch; and the ARM7 driver the
// SH-4 starts, with its timers, FIQs, the interrupts it raises and its tone.
#include "board/board.h"
#include "tests/firmware/sound/sound_layout.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Runs two firmware images on an emulated board and checks the sound they make. FirmwareRun
// executes a given number of fields in its constructor and keeps the board, so a test can then
// read the counters the firmware left in RAM, the chip's state and the collected samples. The tone
// is also played through the board-run program as a child process, whose printed field counts must
// agree with the WAV file it writes. Pitch is measured from the samples by fundamental, while
// fnv1a lets two runs be compared by one number.
const std::string kTone = std::string(ZK_FIRMWARE_DIR) + "/sound_tone.bin";
const std::string kDriver = std::string(ZK_FIRMWARE_DIR) + "/sound_driver.bin";

// Samples are interleaved in pairs, one value per channel, so even indices belong to channel 0 and
// odd ones to channel 1.
struct FirmwareRun {
    std::unique_ptr<orvex2::Board> board;
    std::vector<int16_t> samples;              // the whole run
    std::vector<size_t> pairs_per_field;

    FirmwareRun(const std::string& firmware, int fields)
        : board(std::make_unique<orvex2::Board>(zktest::read_file(firmware), std::vector<unsigned char>{},
                                                std::vector<unsigned char>{}))
    {
        std::vector<int16_t> field;
        board->brell.out = &field;
        board->reset();
        for (int i = 0; i < fields; ++i) {
            // Emptied before each run so that the size afterwards counts this field alone; two
            // values make one pair.
            field.clear();
            board->cpu.run();
            pairs_per_field.push_back(field.size() / 2);
            samples.insert(samples.end(), field.begin(), field.end());
        }
    }

    // Takes a byte offset into sound RAM, which must leave four bytes before the end. Copying with
    // memcpy avoids any alignment demand on the offset.
    uint32_t sound_word(uint32_t at) const
    {
        uint32_t v;
        std::memcpy(&v, board->sound_ram.data() + at, 4);
        return v;
    }
    uint32_t ram_word(uint32_t at) const
    {
        uint32_t v;
        std::memcpy(&v, board->system_ram.data() + at, 4);
        return v;
    }
};

// 64-bit FNV-1a over the samples, low byte first, so the hash does not depend on the host's byte
// order: -2 is 0xFFFE and feeds in FE, then FF.
uint64_t fnv1a(const std::vector<int16_t>& samples)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (int16_t s : samples)
        for (int k = 0; k < 2; ++k)
            h = (h ^ ((static_cast<uint16_t>(s) >> (8 * k)) & 0xFF)) * 0x100000001B3ull;
    return h;
}

// The strongest frequency between `low` and `high` Hz of one channel, by a
// Hann-windowed DFT searched in steps of 0.05 Hz.
double fundamental(const std::vector<int16_t>& interleaved, int channel, double rate, double low, double high)
{
    std::vector<double> x;
    for (size_t i = channel; i < interleaved.size(); i += 2)
        x.push_back(interleaved[i]);
    const size_t n = x.size();
    // The window fades both ends to zero, so cutting the tone in mid-period spreads less power
    // into other frequencies. It divides by n - 1, so at least two samples are needed.
    for (size_t i = 0; i < n; ++i)
        x[i] *= 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
    // Starting below any real power makes the first frequency count, so silence returns low. The
    // strict comparison further down keeps the lower frequency on a tie.
    double best = low, best_power = -1;
    for (double f = low; f <= high; f += 0.05) {
        // Goertzel.
        double w = 2 * std::cos(2 * M_PI * f / rate), s1 = 0, s2 = 0;
        for (double v : x) {
            double s = v + w * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // Squared magnitude of the DFT at f, obtained from the last two states of the recurrence
        // without complex arithmetic.
        double power = s1 * s1 + s2 * s2 - w * s1 * s2;
        if (power > best_power) {
            best_power = power;
            best = f;
        }
    }
    return best;
}

TEST(SoundTone, EveryFieldYieldsItsStereoSamplesTheSameWayOnEveryBoard)
{
    FirmwareRun a(kTone, 8);
    ASSERT_EQ(a.ram_word(SH4_STARTED), 1u);
    EXPECT_EQ(a.ram_word(SH4_EXCEPTION), 0u);
    EXPECT_FALSE(a.board->brell.cpu.running);  // no ARM7 program
    size_t total = 0;
    for (size_t pairs : a.pairs_per_field) {
        EXPECT_TRUE(pairs == 737 || pairs == 738) << pairs;
        total += pairs;
    }
    // The chip's own count must equal what reached the buffer, so no pair is lost or repeated
    // between fields.
    EXPECT_EQ(total, a.board->brell.sample_count);

    // The sine's full amplitude, the same on both sides, from the first
    // field on.
    int peak = 0;
    bool same = true;
    for (size_t i = 0; i < a.samples.size(); i += 2) {
        peak = std::max(peak, std::abs(int{a.samples[i]}));
        same = same && a.samples[i] == a.samples[i + 1];
    }
    EXPECT_TRUE(same);
    EXPECT_GE(peak, TONE_AMPLITUDE - 50);
    EXPECT_LE(peak, TONE_AMPLITUDE + 1);  // interpolation rounds down
    bool sound_in_first = false;
    // Pairs become values by doubling, so this covers exactly the first field.
    for (size_t i = 0; i < 2 * a.pairs_per_field[0]; ++i)
        sound_in_first = sound_in_first || a.samples[i] != 0;
    EXPECT_TRUE(sound_in_first);

    // A second board with the same image must produce identical samples and end with
    // byte-identical channel state; this catches uninitialised or shared state.
    FirmwareRun b(kTone, 8);
    EXPECT_EQ(fnv1a(a.samples), fnv1a(b.samples));
    EXPECT_EQ(std::memcmp(a.board->brell.channels.data(), b.board->brell.channels.data(),
                          sizeof a.board->brell.channels), 0);
}

// A status of -1 means the program could not be started or did not exit normally.
struct ToolRun {
    int status = -1;
    std::vector<std::string> lines;
};

ToolRun board_run(const std::string& args)
{
    ToolRun run;
    // The arguments go to the shell as they are, so callers quote their paths. Standard error is
    // merged in so that refusals appear among the lines.
    std::string command = std::string("'") + ZK_BOARD_RUN + "' " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return run;
    char buffer[512];
    std::string text;
    // A line longer than the buffer arrives in pieces, so the text is joined first and split into
    // lines only afterwards.
    while (fgets(buffer, sizeof buffer, p))
        text += buffer;
    int rc = pclose(p);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        run.lines.push_back(line);
    return run;
}

// Reads up to four bytes as a little-endian number: 44 AC 00 00 gives 0xAC44, which is 44100. The
// caller makes sure the bytes exist.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t{b[at + i]} << (8 * i);
    return v;
}

TEST(SoundTone, BoardRunWritesTheToneAsAWavAtItsProgrammedPitch)
{
    zktest::TempDir dir;
    const std::string wav = dir.file("tone.wav");
    ToolRun run = board_run("--fields 20 --wav '" + wav + "' '" + kTone + "'");
    ASSERT_EQ(run.status, 0);
    long pairs = 0;
    for (const std::string& line : run.lines) {
        // The search text is nine characters long, so at + 9 is where the count starts; stol stops
        // at the first character after the digits.
        size_t at = line.find(" samples ");
        if (line.rfind("field ", 0) == 0 && at != std::string::npos)
            pairs += std::stol(line.substr(at + 9));
    }

    std::vector<uint8_t> file = zktest::read_file(wav);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(file, 20, 2), 1u);      // PCM
    EXPECT_EQ(le(file, 22, 2), 2u);      // stereo
    EXPECT_EQ(le(file, 24, 4), 44100u);
    EXPECT_EQ(le(file, 34, 2), 16u);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    // Each pair takes four bytes, two 16-bit samples. The size in the header, the length of the
    // file and the counts the program printed must all agree.
    ASSERT_EQ(le(file, 40, 4), static_cast<uint32_t>(pairs * 4));
    ASSERT_EQ(file.size(), 44u + pairs * 4);
    EXPECT_GT(pairs, 20 * 737 - 1);

    std::vector<int16_t> samples((file.size() - 44) / 2);
    std::memcpy(samples.data(), file.data() + 44, samples.size() * 2);
    // A step of 1024 moves one wave sample per output sample, so the rate is scaled by the step
    // and divided by the length of one period.
    const double expected = 44100.0 * TONE_STEP / 1024 / TONE_SAMPLES;  // 440.1 Hz
    EXPECT_NEAR(fundamental(samples, 0, 44100, 300, 600), expected, 0.2);
    EXPECT_NEAR(fundamental(samples, 1, 44100, 300, 600), expected, 0.2);
    // A successful run must leave no temporary file beside the result.
    EXPECT_FALSE(std::filesystem::exists(wav + ".tmp"));

    // The directory none was never created, so the file cannot be opened. The program must exit
    // with 1 and print exactly this refusal as a whole line.
    ToolRun bad = board_run("--wav '" + dir.file("none/x.wav") + "' '" + kTone + "'");
    EXPECT_EQ(bad.status, 1);
    const std::string refusal = "board-run: cannot write " + dir.file("none/x.wav");
    EXPECT_NE(std::find(bad.lines.begin(), bad.lines.end(), refusal), bad.lines.end());
}

TEST(SoundDriver, TheArm7StartedByTheSh4RunsItsTimerFiqsAndTone)
{
    const int fields = 20;
    FirmwareRun r(kDriver, fields);
    ASSERT_EQ(r.ram_word(SH4_STARTED), 1u);
    EXPECT_EQ(r.ram_word(SH4_EXCEPTION), 0u);
    // The driver stores this word after clearing its counters and enabling its interrupts, so the
    // counts below mean nothing without it.
    ASSERT_EQ(r.sound_word(DRIVER_STARTED), DRIVER_MAGIC);
    EXPECT_TRUE(r.board->brell.cpu.running);
    EXPECT_GT(r.sound_word(DRIVER_IDLE), 0u);

    // Timer A wraps every 256 sound ticks; every 8th of its interrupts goes
    // on to the SH-4, which answers each with a software interrupt.
    const uint64_t ticks = r.board->brell.sample_count;
    const uint32_t timer = r.sound_word(DRIVER_TIMER);
    // The margin allows for the part-finished period and the start-up delay: 14,740 ticks make
    // 57.6 periods, so 57 to 59 interrupts pass.
    EXPECT_NEAR(timer, ticks / 256.0, 1.5);
    const uint32_t sh4 = r.ram_word(SH4_CHIP_INTERRUPTS);
    EXPECT_EQ(sh4, timer / DRIVER_SH4_EVERY);
    const uint32_t software = r.sound_word(DRIVER_SOFTWARE);
    // The run can end after the SH-4 has counted an interrupt but before the ARM7 has counted the
    // reply, so software may trail by one. Adding 1 on this side avoids unsigned wrap-around at
    // zero.
    EXPECT_GE(software + 1, sh4);
    EXPECT_LE(software, sh4);
    EXPECT_EQ(r.sound_word(DRIVER_FIQS), timer + software);  // one FIQ each, none spurious
    // The handler sets one bit per level it sees, so equality also proves that no other level
    // occurred.
    EXPECT_EQ(r.sound_word(DRIVER_LEVELS), (1u << DRIVER_TIMER_LEVEL) | (1u << DRIVER_SOFTWARE_LEVEL));
    EXPECT_FALSE(r.board->brell.cpu.fiq_line);  // every FIQ acknowledged
    EXPECT_FALSE(r.board->brell.sh4_line_raised);

    for (size_t pairs : r.pairs_per_field)
        EXPECT_TRUE(pairs == 737 || pairs == 738) << pairs;
    // The square wave the driver keyed on, at one sample per tick.
    std::vector<int16_t> tail(r.samples.end() - 2 * 8192, r.samples.end());
    int16_t high = *std::max_element(tail.begin(), tail.end());
    int16_t low = *std::min_element(tail.begin(), tail.end());
    // At one wave sample per tick the stored values come out unchanged, so the peaks are compared
    // exactly, where the sine needs a margin.
    EXPECT_EQ(high, DRIVER_AMPLITUDE);
    EXPECT_EQ(low, -DRIVER_AMPLITUDE);
    const double expected = 44100.0 / DRIVER_WAVE_SAMPLES;  // 1,378 Hz
    EXPECT_NEAR(fundamental(tail, 0, 44100, 1200, 1500), expected, 0.5);
}

} // namespace
