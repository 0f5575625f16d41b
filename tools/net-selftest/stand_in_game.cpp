// The stand-in game: a state mixed with both players' inputs every frame.
#include "tools/net-selftest/stand_in_game.h"

#include "net/state_hash.h"

#include <cstring>

namespace selftest {

namespace {

// Keeps the whole game in one byte buffer, a header followed by 8-byte body words, so that saving
// and loading are plain copies. begin fills the body from the blob and sets frame 0; each advance
// then folds the frame number and both inputs into every word. The body therefore depends only on
// the blob and the inputs played, unless diverge_at is set, and a load followed by the same
// advances gives the same hash again.
constexpr unsigned char MAGIC[4] = {'Z', 'K', 'S', 'G'};

// Each step can be undone, so different inputs never give the same output; the sum and products
// wrap at 64 bits.
uint64_t mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Low byte first whatever the machine: 0x01020304 is stored as 04 03 02 01. The caller makes sure
// that four bytes fit at the offset.
void put32_at(std::vector<unsigned char>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t get32_at(const std::vector<unsigned char>& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

} // namespace

// The body is rounded up to whole 8-byte words, because begin and advance copy 8 bytes at a time:
// 10 becomes 16, and 4096 stays.
StandInGame::StandInGame(bool is_host, size_t body_bytes)
    : is_host(is_host), bytes(HEADER_BYTES + (body_bytes + 7) / 8 * 8, 0)
{
    std::memcpy(bytes.data(), MAGIC, 4);
    bytes[4] = 1;
}

bool StandInGame::begin(const std::vector<unsigned char>& blob)
{
    if (refuse_begin)
        return false;
    blob_taken = blob;
    begun = true;
    // The body grows from the blob, so two sides that hold different blobs
    // differ from frame 0 on.
    uint64_t x = zknet::state_hash(blob.data(), blob.size());
    for (size_t i = HEADER_BYTES; i < bytes.size(); i += 8) {
        x = mix(x);
        std::memcpy(&bytes[i], &x, 8);
    }
    put32_at(bytes, 8, 0);
    return true;
}

// The side and the replay count are written into the header only here, so the members stay the
// source of both.
void StandInGame::save(std::vector<unsigned char>& state)
{
    bytes[6] = is_host ? 1 : 2;
    put32_at(bytes, 12, uint32_t(replays));
    state.resize(bytes.size());
    std::memcpy(state.data(), bytes.data(), bytes.size());
}

// The size is compared first, so the magic is never read from a short buffer. A refused state
// leaves the game as it was; the advances and replays members aren't wound back by a load.
bool StandInGame::load(const std::vector<unsigned char>& state)
{
    if (state.size() != bytes.size() || std::memcmp(state.data(), MAGIC, 4) != 0)
        return false;
    std::memcpy(bytes.data(), state.data(), bytes.size());
    return true;
}

void StandInGame::advance(const unsigned short* inputs, bool replay)
{
    uint32_t f = frame();
    // Inputs 1 and 2 at frame 3 give 0x0000000300010002. x is then carried from word to word, so a
    // change in an early word reaches the later ones.
    uint64_t x = (uint64_t(inputs[0]) << 16 | inputs[1]) ^ (uint64_t(f) << 32);
    for (size_t i = HEADER_BYTES; i < bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, &bytes[i], 8);
        x = mix(x ^ w);
        w ^= x;
        std::memcpy(&bytes[i], &w, 8);
    }
    if (diverge_at != 0 && f == diverge_at)
        bytes[HEADER_BYTES] ^= 1;
    put32_at(bytes, 8, f + 1);
    ++advances;
    if (replay)
        ++replays;
}

size_t StandInGame::hash_from()
{
    return HEADER_BYTES;
}

void StandInGame::peer_text(const std::string& text)
{
    peer_text_taken = text;
}

int32_t StandInGame::fit_settings(const std::string& text, std::vector<unsigned char>&)
{
    peer_text_taken = text;
    return 0;
}

int32_t StandInGame::snap_version()
{
    return 0;
}

void StandInGame::snap_extra(std::vector<unsigned char>& extra)
{
    extra.clear();
}

bool StandInGame::load_snap(const std::vector<unsigned char>& state, const std::vector<unsigned char>&, uint32_t)
{
    return load(state);
}

zknet::Game::StateSizes StandInGame::state_sizes()
{
    return {bytes.size(), bytes.size()};
}

uint32_t StandInGame::frame() const
{
    return get32_at(bytes, 8);
}

uint64_t StandInGame::hash() const
{
    return zknet::state_hash(bytes.data() + HEADER_BYTES, bytes.size() - HEADER_BYTES);
}

// frame / 5 is the same for five frames running, such as 2 for frames 10 to 14. One value in eight
// of the low three bits gives no input; the input itself comes from bits 24 to 39, apart from
// those tested.
uint16_t scripted_input(uint32_t seed, uint32_t frame)
{
    uint64_t h = mix((uint64_t(seed) << 32) ^ (frame / 5));
    if ((h & 7) == 0)
        return 0;
    return uint16_t(h >> 24);
}

} // namespace selftest
