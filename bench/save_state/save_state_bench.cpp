// Save-state speed: full saves and loads, and incremental ones with 0, 100
// and 1,000 changed pages, each beside a plain memcpy of the byte count it
// copies, measured in the same run and printed as ratios.
//
// bench_save_state [REPEATS]   (default 9; the median of the repeats counts)
#include "board/board.h"
#include "board/save_state.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using orvex2::Board;
using orvex2::kPageSize;

// The page-record side of a recompiler, so that system RAM saves are
// incremental as they are with the real one: arming marks every page, the
// first write to an armed page records the generation.
class PageTracker : public sh4::Recompiler {
public:
    std::array<uint8_t, 8192> flags{};
    PageTracker() { page_flags_at = flags.data(); }
    void arm_page_tracking() override
    {
        for (uint8_t& f : flags)
            f |= 2;
    }
    bool before_instruction(sh4::Cpu&) override { return false; }
    void write_notify(uint32_t offset, uint32_t length, uint32_t) override
    {
        for (uint32_t p = offset >> 12; length && p <= (offset + length - 1) >> 12 && p < flags.size(); ++p) {
            if (page_generation && (flags[p] & 2)) {
                flags[p] &= ~2;
                page_generation[p] = *generation;
            }
        }
    }
};

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The median time of `repeats` runs of `timed`, each after `prepare`.
double median_ms(int repeats, const std::function<void()>& prepare, const std::function<void()>& timed)
{
    std::vector<double> t;
    for (int i = 0; i < repeats; ++i) {
        prepare();
        double start = now_ms();
        timed();
        t.push_back(now_ms() - start);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

std::unique_ptr<Board> make_board()
{
    auto b = std::make_unique<Board>(std::vector<unsigned char>(2 << 20), std::vector<unsigned char>{},
                                     std::vector<unsigned char>{});
    b->reset();
    return b;
}

// One word written into each of `pages` pages, spread over system RAM,
// sound RAM, video RAM and Quarn RAM in turn.
void change_pages(Board& b, int pages, uint32_t value)
{
    static constexpr uint32_t kBase[4] = {0x0C000000, 0x00800000, 0x04000000, 0x0A000000};
    static constexpr uint32_t kPages[4] = {8192, 2048, 4096, 8192};
    for (int k = 0; k < pages; ++k) {
        int m = k % 4;
        uint32_t page = static_cast<uint32_t>(k / 4 * 7) % kPages[m];
        b.write32(kBase[m] + page * kPageSize, value + static_cast<uint32_t>(k));
    }
}

struct Line {
    std::string what;
    size_t bytes;
    double state_ms;
    double memcpy_ms;
};

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    auto board = make_board();
    auto other = make_board();
    PageTracker tracker;
    board->cpu.rec = &tracker;

    std::vector<uint8_t> state, foreign, scratch;
    board->save_state(state);
    other->save_state(foreign);
    const size_t size = state.size();
    const size_t devices = size - orvex2::save_state::kFixedSize;
    std::vector<uint8_t> from(size, 1), to(size, 2);
    auto memcpy_ms = [&](size_t bytes) {
        return median_ms(repeats, [] {}, [&] { std::memcpy(to.data(), from.data(), bytes); });
    };

    std::vector<Line> lines;
    uint32_t value = 1;

    // Full: a save into a vector holding another board's state copies every
    // byte; a load of another board's state compares every page.
    scratch = foreign;
    double t = median_ms(
        repeats, [&] { scratch = foreign; }, [&] { board->save_state(scratch); });
    lines.push_back({"full save", size, t, memcpy_ms(size)});
    t = median_ms(
        repeats, [] {}, [&] { other->load_state(state.data(), state.size()); });
    lines.push_back({"full load (another board's, equal)", size, t, memcpy_ms(size)});
    std::vector<uint8_t> changed = state;
    for (size_t at = orvex2::save_state::kHeaderSize; at < orvex2::save_state::kFixedSize; at += kPageSize)
        changed[at] ^= 0xFF;
    t = median_ms(
        repeats, [&] { other->load_state(state.data(), state.size()); },
        [&] { other->load_state(changed.data(), changed.size()); });
    lines.push_back({"full load (another board's, every page differs)", size, t, memcpy_ms(size)});

    // Incremental: the vector holds the previous state of this board.
    for (int pages : {0, 100, 1000}) {
        board->save_state(scratch);
        t = median_ms(
            repeats, [&] { change_pages(*board, pages, value += 0x1000); }, [&] { board->save_state(scratch); });
        size_t bytes = pages * kPageSize + devices;
        lines.push_back({"incremental save, " + std::to_string(pages) + " pages", bytes, t, memcpy_ms(bytes)});
    }
    for (int pages : {0, 100, 1000}) {
        board->save_state(scratch);
        t = median_ms(
            repeats, [&] { change_pages(*board, pages, value += 0x1000); },
            [&] { board->load_state(scratch.data(), scratch.size()); });
        size_t bytes = pages * kPageSize + devices;
        lines.push_back({"incremental load, " + std::to_string(pages) + " pages", bytes, t, memcpy_ms(bytes)});
    }
    board->cpu.rec = nullptr;

    std::printf("save state: %zu bytes, device section %zu bytes; median of %d\n", size, devices, repeats);
    std::printf("%-50s %12s %10s %10s %8s\n", "", "bytes", "state ms", "memcpy ms", "ratio");
    for (const Line& l : lines)
        std::printf("%-50s %12zu %10.3f %10.3f %8.2f\n", l.what.c_str(), l.bytes, l.state_ms, l.memcpy_ms,
                    l.memcpy_ms > 0 ? l.state_ms / l.memcpy_ms : 0.0);
    return 0;
}
