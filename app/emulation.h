// The emulation thread: runs the board one video field at a time as the main
// loop grants fields, and does the shell's work after each field: the unseen
// boot, the first start of a fresh save, the test-menu detection, the save
// copies, the field rate, the sound, and a statistics line every 600 fields.
#pragma once

#include "app/audio_feed.h"
#include "app/drawing.h"
#include "app/emu_gate.h"
#include "app/game_link.h"
#include "app/recompiler.h"
#include "app/start_options.h"
#include "board/board.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct EmuContext {
    EmuGate& gate;
    orvex2::Board& board;
    ShellRecompiler& recompiler;
    AudioFeed& audio;
    ShellStats& stats;
    DrawShared& draw;
    const GameLink& link;
    std::array<std::atomic<std::uint32_t>, 2>& inputs;
    const std::atomic<bool>& lower_priority;
    const std::atomic<int>& pictures_per_field;
    const std::atomic<int>& scale;
    std::vector<ScriptStep> script;
    // Written by the menus between fields: the boss-select cheat's side bits
    // and the music and effects mix gains (256 = unchanged).
    std::atomic<int> cheat_ferrith{0};
    std::atomic<int> music_gain{256};
    std::atomic<int> effects_gain{256};
    int field_limit = 0;
    // The online client's activity (3 a match, 4 watching); none without one.
    std::function<int()> online_phase;

    // The save copies, written after a request, read after "ready".
    std::array<std::uint8_t, 128> eeprom_copy{};
    std::array<std::uint8_t, orvex2::kBackupRamSize> backup_copy{};

    // The thread's own.
    int missing_fields = 0;
    int fields_in_menu = 0;
    std::uint64_t last_hash = 0;
    int equal_hashes = 1000;
    int previous_status = 1;
    std::uint64_t last_line_time = 0;
    std::uint64_t boot_start = 0;
    int priority = 0;
};

void emulation_thread_body(EmuContext& c);

// The field's hook in the board: the game hooks, then the field is done.
std::function<void()> make_field_hook(EmuGate& gate, orvex2::Board& board, const GameLink& link);

// True when the game's main program, as its header places it, is in main RAM.
bool game_code_in_ram(const orvex2::Board& board);

// FNV-1a over 64-bit little-endian words.
std::uint64_t fnv1a_words(const std::uint8_t* bytes, size_t words);

// "; stage " and the stage's name while the game plays a stage the table names, else "".
std::string stage_part(const orvex2::Board& board);
// Writes the statistics line; the gate's mutex is held.
void stats_line(EmuContext& c);
