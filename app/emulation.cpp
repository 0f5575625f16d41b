// The emulation thread.
#include "app/emulation.h"

#include "game/edition.h"
#include "platform/sdl/sdl3.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads four bytes in the host's byte order, and gives 0 when they would run past the end, so a
// short image reads as zero words.
std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, size_t offset)
{
    std::uint32_t v = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Raises the flag on every way out of the thread body, including the return from inside its wait
// loop.
struct DoneFlag {
    std::atomic<bool>& flag;
    ~DoneFlag() { flag.store(true); }
};

} // namespace

bool game_code_in_ram(const orvex2::Board& board)
{
    const std::vector<std::uint8_t>& rom = board.rom_board.game_image;
    // The header gives the program's place in the image, its load address and its length. The
    // masks strip the high address bits: 0x8C010000 & 0x1FFFFFF leaves 0x10000, an index into
    // system_ram.
    const std::uint32_t offset = word_at(rom, 0x360) & 0x1FFFFFFF;
    const std::uint32_t address = word_at(rom, 0x364) & 0x1FFFFFF;
    // Comparing at most the first 256 bytes keeps this cheap enough to run after each field.
    const std::uint32_t n = std::min<std::uint32_t>(word_at(rom, 0x368), 256);
    // The sums are widened to size_t so that a large offset from the header cannot wrap round and
    // pass the check.
    if (rom.size() < 0x36C || static_cast<size_t>(offset) + n > rom.size() ||
        static_cast<size_t>(address) + n > board.system_ram.size())
        return false;
    return std::memcmp(rom.data() + offset, board.system_ram.data() + address, n) == 0;
}

// The count is in 8-byte words, so 512 reads 4096 bytes. Mixing in a whole word at a time gives
// other values than the usual bytewise FNV-1a.
std::uint64_t fnv1a_words(const std::uint8_t* bytes, size_t words)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < words; ++i) {
        std::uint64_t w = 0;
        // Going from byte 7 down to byte 0 makes the word little-endian on any host.
        for (int b = 7; b >= 0; --b)
            w = w << 8 | bytes[i * 8 + static_cast<size_t>(b)];
        h = (h ^ w) * 0x100000001b3ull;
    }
    return h;
}

// The hook keeps references, so gate, board and link must outlive it. It runs inside
// board.cpu.run() and ends the emulation thread's loop through field_done; reboot_now is just set
// here, and cleared by the thread after a reset.
std::function<void()> make_field_hook(EmuGate& gate, orvex2::Board& board, const GameLink& link)
{
    return [&gate, &board, &link] {
        if (link.field_hooks && link.field_hooks(board))
            gate.reboot_now = true;
        gate.field_done = true;
        // The board ends its run slice at the field's end on its own.
    };
}

std::string stage_part(const orvex2::Board& board)
{
    orvex2::GameState state;
    if (!orvex2::read_game_state(board, state) || state.mode < 4 || state.mode > 15)
        return "";
    // An address of 0 means there is no stage word to read; the range check covers all four of its
    // bytes.
    const std::uint32_t at = orvex2::stage_address(board);
    if (!at || at + 4 > board.system_ram.size())
        return "";
    std::uint32_t number = 0;
    std::memcpy(&number, board.system_ram.data() + at, 4);
    for (const orvex2::StageName& s : orvex2::stage_names())
        if (s.number == number)
            return std::string("; stage ") + s.name;
    return "";
}

void stats_line(EmuContext& c)
{
    ShellStats& s = c.stats;
    const std::uint64_t now = sdl3::get_ticks_ns();
    const double seconds = c.last_line_time ? static_cast<double>(now - c.last_line_time) / 1e9 : 0;
    c.last_line_time = now;
    // Turns seconds summed over 600 fields into milliseconds a field: 4.2 s in all gives 7.0 ms.
    const double per = 1000.0 / 600;
    int phase = c.online_phase ? c.online_phase() : 0;
    const char* prefix = phase == 3 || phase == 4 ? "[online] " : c.recompiler.compiled() ? "[recompiled] " : "";
    // A quarter of the bytes gives sample frames, and 735 of them count as one field: 5880 bytes
    // queued show as 2.0 fields.
    double queued = c.audio.stream ? c.audio.stream->queued_bytes() * 0.25 / 735 : 0;
    const std::string stage = stage_part(c.board);
    std::fprintf(stderr,
                 "%s%lld fields, %.1f per second; per field: core %.1f ms, drawing %.1f ms (own thread: built %.1f "
                 "(lighting %.1f), rastered %.1f, at %dx, %llu texture(s) decoded), showing %.1f ms; frames shown "
                 "%llu, repeated %llu, dropped %llu, skipped %llu, presents %llu (%d a field%s); sound %.0f samples a "
                 "field, %.1f fields queued, ran dry %d%s\n",
                 prefix, static_cast<long long>(c.gate.fields_run), seconds > 0 ? 600 / seconds : 0.0,
                 s.core_seconds * per, s.drawing_seconds * per, s.built_seconds * per, s.lighting_seconds * per,
                 s.rastered_seconds * per, c.scale.load(), static_cast<unsigned long long>(s.textures),
                 s.showing_seconds * per, static_cast<unsigned long long>(s.frames_shown),
                 static_cast<unsigned long long>(s.repeated), static_cast<unsigned long long>(s.dropped),
                 static_cast<unsigned long long>(c.gate.frames.skipped), static_cast<unsigned long long>(s.presents),
                 c.pictures_per_field.load(), c.draw.busy.load() ? ", busy" : "", s.sample_sum / 600, queued,
                 c.audio.underruns.exchange(0), stage.c_str());
    // The sums start again here so that the next line covers its own 600 fields. The underrun
    // count was already cleared by the exchange above, which loses none counted in between.
    s.sample_sum = 0;
    c.gate.frames.skipped = 0;
    s.lighting_seconds = s.rastered_seconds = s.built_seconds = s.showing_seconds = s.drawing_seconds = 0;
    s.core_seconds = 0;
    s.textures = s.presents = s.dropped = s.repeated = s.frames_shown = 0;
}

void emulation_thread_body(EmuContext& c)
{
    EmuGate& g = c.gate;
    orvex2::Board& board = c.board;
    // Declared ahead of the loop so that the return on quit raises thread_done too.
    DoneFlag done{g.thread_done};
    follow_priority(false, c.priority);
    const char* stage_text = std::getenv("ZK4_STAGE");
    // Text that is not a number becomes 0, and that 0 is still written as the stage below.
    const int stage_value = stage_text ? std::atoi(stage_text) : 0;
    const bool lockstep = std::getenv("ZK4PLAY_LOCKSTEP") != nullptr;

    for (;;) {
        follow_priority(c.lower_priority.load(), c.priority);
        {
            // The mutex is held while deciding whether a field may run and is released before the
            // board runs, so the other threads are not blocked for the length of a field.
            std::unique_lock<std::mutex> lock(g.mutex);
            for (;;) {
                // Tested before the pause, so that a paused thread can still be stopped.
                if (g.quit)
                    return;
                if (!g.pause_request) {
                    g.paused = false;
                    // With 100 fields run and 102 granted, two more run and then the thread waits.
                    // A free run and the unseen boot need no grant.
                    if (g.free_run || g.boot_unseen.load() || g.fields_run < g.fields_granted) {
                        g.field_starts(kFieldsAhead);
                        break;
                    }
                } else if (!g.paused) {
                    // Reached between fields, so whoever waits for the pause finds the board
                    // standing still. It is announced once for each pause.
                    g.paused = true;
                    g.wake.notify_all();
                }
                // The wait gives up the mutex while asleep. Every wake-up, even a spurious one,
                // goes round the loop and tests all the conditions again.
                g.wake.wait(lock);
            }
        }

        // A script replaces the live inputs altogether. It is read by field number and not by
        // time, so the same field gets the same input at any speed.
        if (c.script.empty()) {
            board.lurrow.input[0] = c.inputs[0].load();
            board.lurrow.input[1] = c.inputs[1].load();
        } else {
            board.lurrow.input[0] = script_input(c.script, g.fields_run, 0);
            board.lurrow.input[1] = script_input(c.script, g.fields_run, 1);
        }
        board.brell.upper_weight = c.music_gain.load();
        board.brell.lower_weight = c.effects_gain.load();
        if (c.link.ferrith_select)
            c.link.ferrith_select(board, c.cheat_ferrith.load());
        // Written again before each field once 946 have run, so a value the game stores there
        // itself is replaced before the next field.
        if (stage_text && g.fields_run > 945 && c.link.stage_address) {
            std::uint32_t at = c.link.stage_address(board);
            if (at && at + 4 <= board.system_ram.size())
                std::memcpy(board.system_ram.data() + at, &stage_value, 4);
        }

        const std::uint64_t core_start = sdl3::get_ticks_ns();
        // Must be cleared before the board runs, since the hook sets it during cpu.run(). One call
        // may end before the field does, hence the loop.
        g.field_done = false;
        while (!g.field_done)
            board.cpu.run();
        ++g.fields_run;
        // The clocks start at the end of the first field. A first-start reset sets the count back
        // to 0, so they start afresh after it.
        if (g.fields_run == 1) {
            c.last_line_time = sdl3::get_ticks_ns();
            c.boot_start = c.last_line_time;
        }
        g.published_field.store(g.fields_run);
        // Taking the mutex for the wake-up keeps a waiter from missing it between testing its
        // condition and going to sleep.
        if (lockstep) {
            std::lock_guard<std::mutex> lock(g.mutex);
            g.wake.notify_all();
        }
        // The copies are made between fields, so the board is not writing to them midway. The
        // ready flag is stored last: a reader that sees it finds both copies complete.
        if (g.save_copy_request.exchange(false)) {
            std::memcpy(c.eeprom_copy.data(), board.lurrow.eeprom.data(), c.eeprom_copy.size());
            std::memcpy(c.backup_copy.data(), board.backup_ram.data(), c.backup_copy.size());
            g.save_copy_ready.store(true);
        }
        const std::uint64_t core_end = sdl3::get_ticks_ns();

        // A first start waits for the hook's reboot request, and gives up waiting after 3000
        // fields.
        if (g.first_start_pending && (g.reboot_now || g.fields_run > 2999)) {
            g.first_start_pending = false;
            if (g.reboot_now) {
                // The save memories are copied out before the reset and put back after it, so what
                // the first run stored carries over into the second.
                auto eeprom = board.lurrow.eeprom;
                auto backup = board.backup_ram;
                board.reset();
                board.lurrow.eeprom = eeprom;
                board.backup_ram = backup;
                c.recompiler.replace(board);
                std::fprintf(stderr, "zk4play: first start: card and network off, starting again (%lld fields)\n",
                             static_cast<long long>(g.fields_run));
                // Counting from 0 again also restarts the script and the limits that are measured
                // in fields.
                g.fields_run = 0;
                g.reboot_now = false;
                c.audio.samples.clear();
                continue;
            }
        }

        const bool code = game_code_in_ram(board);
        // The unseen boot ends when the game's code is in RAM, or after 1800 fields in any case,
        // but not while a first start is still pending.
        if (g.boot_unseen.load() && !g.first_start_pending && (code || g.fields_run > 1799)) {
            std::lock_guard<std::mutex> lock(g.mutex);
            g.boot_unseen.store(false);
            // The boot ran without grants. Left alone, a boot of 900 fields would hold the game
            // until 900 more had been granted.
            g.fields_granted = g.fields_run;
            g.wake.notify_all();
            std::fprintf(stderr, "zk4play: the boot ran unseen in %.1f s (%lld fields)\n",
                         static_cast<double>(sdl3::get_ticks_ns() - c.boot_start) / 1e9,
                         static_cast<long long>(g.fields_run));
        }
        // Emptied before the feed below, so neither the unseen boot nor fast forward queues sound.
        if (g.boot_unseen.load() || g.fast_forward.load())
            c.audio.samples.clear();

        // The arcade's test menu: the game's code leaves RAM while it runs.
        if (code && !g.boot_unseen.load())
            g.game_seen.store(true);
        // Fields without the code count only once the game has been seen, so loading it is not
        // taken for the test menu.
        if (g.boot_unseen.load() || !g.game_seen.load() || code)
            c.missing_fields = 0;
        else
            ++c.missing_fields;
        // Thirty fields in a row are needed, so a short absence of the code does not count as the
        // menu.
        if (!g.in_test_menu.load() && c.missing_fields > 29) {
            g.in_test_menu.store(true);
            c.fields_in_menu = 0;
            std::fprintf(stderr, "the arcade's test menu (field %lld)\n", static_cast<long long>(g.fields_run));
        }
        if (g.in_test_menu.load() && code) {
            g.in_test_menu.store(false);
            std::fprintf(stderr, "the arcade's test menu left: the game again (field %lld)\n",
                         static_cast<long long>(g.fields_run));
        }
        if (!g.in_test_menu.load()) {
            c.previous_status = 1;
            c.equal_hashes = 1000;
        } else {
            ++c.fields_in_menu;
            const int status = board.tamsel.reg(0x44) & 1;
            // An unchanged hash of these 4096 bytes stands for a menu that has stopped working in
            // RAM.
            std::uint64_t h = fnv1a_words(board.system_ram.data() + 0x20000, 512);
            if (h == c.last_hash) {
                ++c.equal_hashes;
                // EXIT is recognised when the status bit falls from 1 to 0 after more than 30
                // fields of unchanged RAM, and over 60 fields into the menu. The flag keeps it
                // from being reported twice.
                if (c.equal_hashes > 30 && c.fields_in_menu > 60 && c.previous_status == 1 && status == 0 &&
                    !g.test_menu_left.load()) {
                    g.test_menu_left.store(true);
                    std::fprintf(stderr, "the arcade's test menu left by EXIT: the board reboots (field %lld)\n",
                                 static_cast<long long>(g.fields_run));
                }
            } else {
                c.equal_hashes = 0;
                c.last_hash = h;
            }
            c.previous_status = status;
        }

        c.recompiler.report(g.fields_run);

        // Counted before the buffer is emptied; the samples come in pairs, so 1470 of them are 735
        // frames.
        const double frames = static_cast<double>(c.audio.samples.size() / 2);
        if (!g.boot_unseen.load())
            c.audio.measure();
        c.audio.feed();
        c.audio.samples.clear();

        // Held to the end of the turn, because field_ended() and stats_line() both need the mutex.
        std::lock_guard<std::mutex> lock(g.mutex);
        g.field_ended();
        c.stats.sample_sum += frames;
        c.stats.core_seconds += static_cast<double>(core_end - core_start) / 1e9;
        if (c.field_limit > 0 && g.fields_run >= c.field_limit) {
            g.quit = true;
            g.wake.notify_all();
        }
        if (g.fields_run % 600 == 0) {
            stats_line(c);
            c.recompiler.report_share(board.cpu.instructions, 600);
        }
    }
}
