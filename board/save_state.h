// The save-state format "ZK4S": its fixed layout, the byte writer and reader,
// and one routine per device that writes its rows and one that reads them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvex2 {

class Board;

namespace save_state {

static_assert(std::endian::native == std::endian::little,
              "the writer copies pinned little-endian records as they lie in memory");

inline constexpr uint8_t kMagic[4] = {'Z', 'K', '4', 'S'};
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kSystemRamAt = kHeaderSize;
inline constexpr size_t kSoundRamAt = kSystemRamAt + (32u << 20);
inline constexpr size_t kVideoRamAt = kSoundRamAt + (8u << 20);
inline constexpr size_t kQuarnRamAt = kVideoRamAt + (16u << 20);
// Header and the four memories; the device section follows.
inline constexpr size_t kFixedSize = kQuarnRamAt + (32u << 20);
static_assert(kFixedSize == 92274712);

// Limits of the variable rows. The devices hold no more than this, so every
// state a board writes can be loaded again.
inline constexpr uint64_t kMaxSystemRegisters = 16384;
inline constexpr uint64_t kMaxListBuffers = 64;
inline constexpr uint64_t kMaxPendingAnswers = 64;
inline constexpr uint64_t kMaxLastValues = 65536;

// Appends raw bytes; every multi-byte value little-endian.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

    void bytes(const void* data, size_t n)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + n);
    }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    void u8(uint8_t v) { out_.push_back(v); }
    void boolean(bool v) { out_.push_back(v ? 1 : 0); }
    void u16(uint16_t v) { scalar(v); }
    void u32(uint32_t v) { scalar(v); }
    void i32(int32_t v) { scalar(v); }
    void u64(uint64_t v) { scalar(v); }
    void i64(int64_t v) { scalar(v); }
    // An array of 32-bit words as they lie (the host is little-endian).
    void words(const uint32_t* w, size_t n) { bytes(w, 4 * n); }

private:
    template <typename T> void scalar(T v)
    {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        bytes(b, sizeof(T));
    }

    std::vector<uint8_t>& out_;
};

// Reads the device section twice: a first pass that only checks (nothing is
// stored) and, when the whole input passed, a second that stores. A failed
// read or check clears the flag; later reads then give zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size, bool applying) : at_(data), end_(data + size), applying_(applying) {}

    bool ok() const { return ok_; }
    bool applying() const { return applying_; }
    size_t remaining() const { return static_cast<size_t>(end_ - at_); }
    bool at_end() const { return at_ == end_; }
    void check(bool condition)
    {
        if (!condition)
            ok_ = false;
    }

    // n bytes of the input, or null (and the flag cleared) when they are not there.
    const uint8_t* take(size_t n)
    {
        if (!ok_ || n > remaining()) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = at_;
        at_ += n;
        return p;
    }
    // Copies n bytes into `to` on the storing pass; only advances on the first.
    void bytes(void* to, size_t n)
    {
        const uint8_t* p = take(n);
        if (p && applying_)
            std::memcpy(to, p, n);
    }
    void words(uint32_t* to, size_t n) { bytes(to, 4 * n); }
    uint8_t u8() { return scalar<uint8_t>(); }
    uint16_t u16() { return scalar<uint16_t>(); }
    uint32_t u32() { return scalar<uint32_t>(); }
    int32_t i32() { return scalar<int32_t>(); }
    uint64_t u64() { return scalar<uint64_t>(); }
    int64_t i64() { return scalar<int64_t>(); }
    // One byte holding 0 or 1.
    bool boolean()
    {
        uint8_t v = u8();
        check(v <= 1);
        return v == 1;
    }
    // Reserved bytes: they must be zero.
    void zeros(size_t n)
    {
        const uint8_t* p = take(n);
        for (size_t k = 0; p && k < n; ++k)
            check(p[k] == 0);
    }
    // Stores `v` into `to` on the storing pass.
    template <typename T, typename V> void store(T& to, V v)
    {
        if (applying_)
            to = static_cast<T>(v);
    }

private:
    template <typename T> T scalar()
    {
        T v{};
        if (const uint8_t* p = take(sizeof(T)))
            std::memcpy(&v, p, sizeof(T));
        return v;
    }

    const uint8_t* at_;
    const uint8_t* end_;
    bool applying_;
    bool ok_ = true;
};

// Values that later rows check against earlier ones.
struct Staged {
    int32_t cpu_budget = 0;
    uint64_t scheduler_time = 0;
    uint32_t scanline_ahead = 0;  // cycles to the next scanline event
};

// The device section, rows in the format's order. Each reader checks every
// count, index, enum, bool and derived value of its rows against the
// board's own limits; on the storing pass it writes them into the board.
void write_cpu(Writer& out, const Board& board);             // rows 1-2
void read_cpu(Reader& in, Board& board, Staged& staged);
void write_scheduler(Writer& out, const Board& board);       // rows 3-5
void read_scheduler(Reader& in, Board& board, Staged& staged);
void write_onchip(Writer& out, const Board& board);          // rows 6-10
void read_onchip(Reader& in, Board& board, const Staged& staged);
void write_tamsel(Writer& out, const Board& board);          // rows 11-15
void read_tamsel(Reader& in, Board& board, const Staged& staged);
void write_rom_board(Writer& out, const Board& board);       // row 16
void read_rom_board(Reader& in, Board& board);
void write_serial_bus(Writer& out, const Board& board);      // rows 17-26
void read_serial_bus(Reader& in, Board& board);
void write_display_lists(Writer& out, const Board& board);   // rows 27-32
void read_display_lists(Reader& in, Board& board);
void write_sound(Writer& out, const Board& board);           // rows 33-41
void read_sound(Reader& in, Board& board);
void write_serial_eeproms(Writer& out, const Board& board);  // row 42
void read_serial_eeproms(Reader& in, Board& board);
void write_board_rows(Writer& out, const Board& board);      // rows 43-47
void read_board_rows(Reader& in, Board& board);

// Appends the whole device section.
void write_devices(Writer& out, const Board& board);
// Reads the whole device section; true when every row passed and the input
// ends exactly after it.
bool read_devices(Reader& in, Board& board);

} // namespace save_state
} // namespace orvex2
