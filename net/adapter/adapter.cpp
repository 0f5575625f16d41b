// The adapter's match start, its saved state and its frames.
#include "net/adapter/adapter.h"

#include "board/board.h"
#include "board/save_state.h"
#include "game/backup.h"
#include "game/boss_select.h"
#include "game/edition.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace zk4net {

namespace {

// The boot wait ends when the bytes the game header points at have reached
// system RAM; the ready wait when the game's mode word says it is up.
constexpr int kBootFrames = 1800;
constexpr int kReadyFrames = 1200;
constexpr size_t kHeaderCopyAt = 864;
constexpr size_t kMaxHeaderCopy = 256;
// A wait calls keep_alive every so many frames.
constexpr int kAliveEvery = 30;
constexpr size_t kMatchTrackingSize = 4;
constexpr size_t kCardsSize = 2 * kCardStateSize + kMatchTrackingSize;
constexpr size_t kTailSize = 8;  // map count, frame
constexpr size_t kStateRoom = orvex2::save_state::kFixedSize + (8u << 20);

uint32_t get32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

void call(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

} // namespace

Adapter::Adapter(orvex2::Board& board) : board(&board) {}

bool Adapter::boot_arrived() const
{
    const std::vector<uint8_t>& rom = board->rom_board.game_image;
    if (rom.size() < kHeaderCopyAt + 12)
        return false;
    uint64_t from = get32(rom.data() + kHeaderCopyAt) & 0x1FFFFFFFu;
    uint64_t to = get32(rom.data() + kHeaderCopyAt + 4) & 0x1FFFFFFu;
    uint64_t length = std::min<uint64_t>(get32(rom.data() + kHeaderCopyAt + 8), kMaxHeaderCopy);
    if (from + length > rom.size() || to + length > board->system_ram.size())
        return false;
    return std::memcmp(rom.data() + from, board->system_ram.data() + to, length) == 0;
}

bool Adapter::game_ready() const
{
    uint32_t at = orvex2::game_mode_address(*board);
    const uint8_t* ram = board->system_ram.data();
    uint32_t mode = get32(ram + at);
    return mode >= 7 && mode <= 255 && get32(ram + at - 12) == 1;
}

void Adapter::run_own_field()
{
    board->field_hook = [this] {
        frame_hooks();
        board->cpu.running = 0;
        board->cpu.budget = 0;
    };
    board->cpu.run();
}

void Adapter::run_wait_frame()
{
    if (run_field)
        run_field(true);
    else
        run_own_field();
}

bool Adapter::begin(const std::vector<unsigned char>& blob)
{
    if (blob.size() < kBlobSize)
        return false;
    if (blob.size() > kBlobSize) {
        unsigned char flags = 0;
        std::string host_text, guest_text;
        if (!read_blob_texts(blob, flags, host_text, guest_text))
            return false;
        pair_texts(host_text, guest_text, (flags & 2) != 0);
        texts_applied = 1;
        cards_live = flags & 1;
    } else if (texts_applied) {
        std::memset(side_looks, 0, sizeof side_looks);
        cards_live = 0;
    }
    if (get32(blob.data()) != kBlobMagic)
        return false;

    uint32_t w = get32(blob.data() + 4);
    uint32_t blob_shape = (w >> 4) & 15;
    shape_now = (blob_shape & 0xC) ? 0 : blob_shape;
    if (peer_shape >= 0 && shape_now == 0) {
        int candidate = is_host ? peer_shape : shape_in_use >= 0 ? shape_in_use : shape;
        if (candidate >= 0 && candidate <= 3)
            shape_now = uint32_t(candidate);
    }
    boss_sides_now = ((w >> 1) & 1) | ((w >> 8) & 1) << 1;
    red_face_now = (w >> 2) & 1 ? 0 : 1;
    card_text_on_now = (w >> 9) & 1;
    card_text_value_now = (w >> 10) & 7;
    clear_rule_now = (w & 1u << 14) ? 0 : (w & 1u << 13) ? 1 : 2;

    card_text = orvex2::Zk4CardText{};
    match_mode = 0;
    match_started = 0;
    match_fighters[0] = match_fighters[1] = 255;
    board->recolour_cache.clear();

    call(pause_emulation);
    call(keep_saves);
    board->brell.rtc_reset_value = get32(blob.data() + kBlobClockAt);
    board->reset();
    // The reset has filled the bridge's EEPROM, which the game reads, from
    // the board's image; the host's bytes go over it.
    std::memcpy(board->lurrow.eeprom.data(), blob.data() + kBlobEepromAt, board->lurrow.eeprom.size());
    std::memcpy(board->backup_ram.data(), blob.data() + kBlobBackupAt, board->backup_ram.size());
    orvex2::eeprom_system_block(board->lurrow.eeprom, board->rom_board.game_image, true, 2);
    orvex2::save_switches_off(*board);
    board->lurrow.converters = {};
    call(keep_alive);
    call(rebuild_code);
    call(keep_alive);
    board->lurrow.input[0] = board->lurrow.input[1] = 0;
    frame = 0;

    for (int i = 0; i < kBootFrames && !boot_arrived(); ++i) {
        run_wait_frame();
        if (i % kAliveEvery == kAliveEvery - 1)
            call(keep_alive);
    }
    uint32_t mode_at = orvex2::game_mode_address(*board);
    if (mode_at > 11 && uint64_t(mode_at) + 4 <= board->system_ram.size()) {
        for (int i = 0; i < kReadyFrames && !game_ready(); ++i) {
            run_wait_frame();
            if (i % kAliveEvery == kAliveEvery - 1)
                call(keep_alive);
        }
    }
    frame = 0;

    if (const char* path = std::getenv("ZK4_NET_DUMP")) {
        std::vector<uint8_t> state;
        board->save_state(state);
        if (FILE* f = std::fopen(path, "wb")) {
            std::fwrite(state.data(), 1, state.size(), f);
            std::fclose(f);
        }
    }
    return true;
}

void Adapter::save(std::vector<unsigned char>& state)
{
    // Room for the device rows and the adapter's part, so that a first save
    // into an empty vector does not copy the memories a second time.
    if (state.capacity() < kStateRoom)
        state.reserve(kStateRoom);
    board->save_state(state);
    if (cards_live) {
        write_card_state(state, side_cards[0]);
        write_card_state(state, side_cards[1]);
        state.push_back(match_mode);
        state.push_back(match_started ? 1 : 0);
        state.push_back(match_fighters[0]);
        state.push_back(match_fighters[1]);
    }
    for (const auto& [key, value] : board->recolour_cache) {
        put32(state, key);
        put32(state, value);
    }
    put32(state, uint32_t(board->recolour_cache.size()));
    put32(state, frame);
}

bool Adapter::load(const std::vector<unsigned char>& state)
{
    size_t length = state.size();
    if (length < kTailSize)
        return false;
    uint64_t count = get32(state.data() + length - 8);
    uint64_t tail = kTailSize + 8 * count + (cards_live ? kCardsSize : 0);
    if (length < tail)
        return false;
    size_t board_part = length - size_t(tail);
    // The board checks its part before it changes anything; the adapter's
    // own part changes only once the board has taken its own.
    if (!board->load_state(state.data(), board_part))
        return false;
    const unsigned char* at = state.data() + board_part;
    if (cards_live) {
        read_card_state(at, side_cards[0]);
        read_card_state(at + kCardStateSize, side_cards[1]);
        at += 2 * kCardStateSize;
        match_mode = at[0];
        match_started = at[1] != 0;
        match_fighters[0] = at[2];
        match_fighters[1] = at[3];
        at += kMatchTrackingSize;
    }
    board->recolour_cache.clear();
    for (uint64_t k = 0; k < count; ++k, at += 8)
        board->recolour_cache[get32(at)] = get32(at + 4);
    frame = get32(state.data() + length - 4);
    return true;
}

void Adapter::advance(const unsigned short* inputs, bool replay)
{
    // The session's input carries the board word's bits 7 to 15.
    board->lurrow.input[0] = (uint32_t(inputs[0]) << 7) & 0xFFFF;
    board->lurrow.input[1] = (uint32_t(inputs[1]) << 7) & 0xFFFF;
    orvex2::ferrith_select(*board, boss_sides_now);
    if (run_field)
        run_field(replay);
    else
        run_own_field();
    ++frame;
    if (on_frame)
        on_frame(frame);
}

size_t Adapter::hash_from()
{
    // The save state's header names the board and its generation, which
    // differ between the two sides.
    if (desync_test_frame != 0 && frame >= uint32_t(desync_test_frame))
        return 25;
    return 24;
}

int32_t Adapter::snap_version()
{
    // A watcher's snapshot is the saved state itself, tail and all; a
    // change to what save writes is a new number here.
    return kSnapVersion;
}

void Adapter::snap_extra(std::vector<unsigned char>& extra)
{
    extra.clear();
}

bool Adapter::load_snap(const std::vector<unsigned char>& state, const std::vector<unsigned char>& extra,
                        uint32_t frame)
{
    // The state's tail names the frame it was saved before; a snapshot that
    // says another frame would replay the wrong inputs from there.
    if (!extra.empty() || state.size() < kTailSize || get32(state.data() + state.size() - 4) != frame)
        return false;
    // The recompiler stays: loading tells it of every code page whose
    // bytes change, and it drops only the builds whose words differ. But
    // begin's boot wait may end before the game has jumped to its entry,
    // and the recompiler builds nothing before the entry; a state saved in
    // the middle of a match never passes it again, so it is told.
    if (!load(state))
        return false;
    call(snap_loaded);
    return true;
}

zknet::Game::StateSizes Adapter::state_sizes()
{
    return {0, std::numeric_limits<size_t>::max()};
}

} // namespace zk4net
