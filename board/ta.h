// The display-list intake and frame hand-over, with the Quarn command walker.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace orvex2 {

class Tamsel;
struct Scheduler;

// The tile accelerator's input side. It keeps the raw parameter stream of
// each open display list, follows the stream's structure just far enough to
// raise the end-of-list interrupts, and at each render start hands the lists
// that the render uses, with the graphics registers, to the front end. It
// renders nothing. The Quarn walker (quarn.cpp) shares its list bookkeeping.
class Ta {
public:
    // One captured frame. The callback gets it by const reference and must
    // copy what it keeps: the next render start overwrites it.
    struct Frame {
        std::array<uint8_t, 32768> regs{};  // graphics core registers (0x5F8000 on)
        std::vector<uint8_t> params;        // 32-byte parameter blocks, lists in region order
        std::vector<uint8_t> quarn_records;
        // The renderer's name for the record stream: the same vector.
        std::vector<uint8_t>& quarn_stream = quarn_records;

        Frame() = default;
        Frame(const Frame& o) : regs(o.regs), params(o.params), quarn_records(o.quarn_records) {}
        Frame(Frame&& o) noexcept
            : regs(o.regs), params(std::move(o.params)), quarn_records(std::move(o.quarn_records))
        {
        }
        Frame& operator=(const Frame& o)
        {
            regs = o.regs;
            params = o.params;
            quarn_records = o.quarn_records;
            return *this;
        }
        Frame& operator=(Frame&& o) noexcept
        {
            regs = o.regs;
            params = std::move(o.params);
            quarn_records = std::move(o.quarn_records);
            return *this;
        }
    };

    // One open display list, found again at the render start by its key.
    struct ListBuffer {
        uint32_t key = 0;    // the object-list base at the list's start
        int32_t stamp = 0;   // render counter at its last start or continue
        std::vector<uint8_t> params;
        std::vector<uint8_t> quarn_records;
    };

    // The save state holds at most this many list buffers.
    static constexpr size_t kMaxLists = 64;
    static constexpr size_t kPoolSize = 8;
    static constexpr int32_t kStaleRenders = 60;
    static constexpr int kRenderDoneCycles = 1500000;
    // A render with nothing to draw still ends, early, so a game waiting for
    // it does not hang.
    static constexpr int kEmptyRenderCycles = 4096;
    static constexpr int kQuarnCopyCycles = 512;
    static constexpr int32_t kNoListType = 7;

    Frame frame;
    std::function<void(const Frame&)> callback;
    // While clear no parameter data or records are kept and no frame is
    // handed over; list bookkeeping, interrupts and timing stay the same.
    bool capture = false;

    // Memories and change records, set by the board.
    uint8_t* video_ram = nullptr;  // 16 MB in the 64-bit layout
    uint8_t* quarn_ram = nullptr;  // 32 MB
    uint8_t* system_ram = nullptr; // 32 MB
    uint32_t* vram_generation = nullptr;
    uint32_t* vram_page_marks = nullptr;
    uint32_t* vram_page_generation = nullptr;
    uint32_t* generation = nullptr;
    // The Quarn's copies from system RAM start at this address (DMAC SAR2).
    std::function<uint32_t()> quarn_source;
    Tamsel* tamsel = nullptr;
    Scheduler* scheduler = nullptr;

    uint64_t params_accepted = 0;
    uint64_t params_dropped = 0;  // no list open
    uint64_t quarn_commands = 0;
    uint64_t quarn_errors = 0;
    uint64_t frames = 0;

    std::vector<ListBuffer> lists;
    std::vector<std::vector<uint8_t>> pool;  // spare stream storage, at most kPoolSize
    int32_t current = -1;                    // index into `lists`, -1 = none
    int32_t render_count = 1;
    int32_t continue_count = 0;

    // The intake follows the parameter stream through this table: row =
    // state, column = the control word's bits 2-6 and its parameter type.
    std::array<std::array<uint8_t, 256>, 8> table{};
    uint8_t state = 0;
    int32_t latched_type = kNoListType;

    // The Quarn walker.
    uint32_t quarn_status = 0;
    std::array<uint32_t, 8> quarn_command{};
    int32_t pending_half = 0;  // the last chunk ended inside a 64-byte parameter
    int32_t vertex_mode = 0;   // 0 none, 1 32-byte, 2 64-byte, 3 volume, 4 sprite
    int32_t list_type = -1;

    // Builds the table and installs scheduler slots 1 and 3.
    void init();
    void reset();

    // The vertex type 0-14 of a polygon header's control word, or -1.
    static int vertex_type(uint32_t pcw);
    // Vertex types whose vertices take 64 bytes.
    static bool big_vertex(int type) { return type == 5 || type == 6 || type >= 11; }
    // Intensity headers with two volumes, or textured with an offset colour,
    // take 64 bytes.
    static bool long_header(uint32_t pcw)
    {
        return ((pcw >> 4) & 3) == 2 && ((pcw & 0x40) || (pcw & 0x4C) == 0x0C);
    }

    // The graphics-register write hook: true when the write was consumed.
    bool write_register(uint32_t offset, uint32_t value);
    // One 32-byte store-queue block for the parameter area.
    void parameter(const uint32_t words[8]);
    // A 32-bit write into the Quarn command window.
    void command_word(uint32_t address, uint32_t value);
    // Splits `n` bytes of Quarn commands into records; recursive for list
    // calls. Throws on a malformed stream (the command window catches it).
    void walk(const uint8_t* data, uint32_t n);

private:
    struct RegionArray {
        uint32_t start;
        uint32_t entry_size;
    };
    struct WalkLimits {
        int depth = 0;
        uint64_t bytes_left = 0;
    };

    void build_table();
    RegionArray region_array() const;
    uint32_t vram32(uint32_t address) const;
    void mark_vram(uint32_t offset);
    void start_list(bool is_continue);
    void stamp_tiles(uint32_t opaque_pointer);
    void render_start();
    void render_done();
    void take_stream(std::vector<uint8_t>& from, std::vector<uint8_t>& into);

    void walk_at(const uint8_t* data, uint32_t n, WalkLimits& limits);
    uint32_t pass_through(const uint8_t* data, uint32_t n, uint32_t at);
    void copy_to_vram(uint32_t w1, uint32_t w2, uint32_t length);
    void record(uint8_t kind, const uint8_t* data, uint32_t n);
};

} // namespace orvex2
