// The game restarted in place, as a power cycle of the cabinet would: the
// saves survive and are written first; compiled code, queued pictures and
// the field counts do not.
#include "app/shell.h"

#include "game/backup.h"
#include "settings/atomic_save.h"

#include <cstdio>

void Shell::write_game_settings(const char* said)
{
    if (!game_settings_changed)
        return;
    if (menu_pages) {
        if (orvex2::write_game_settings(*board, board->backup_ram, menu_pages->arcade_copy))
            std::fputs(said, stderr);
        menu_pages->arcade_valid = false;
    }
    game_settings_changed = false;
}

void Shell::set_saves_aside()
{
    // Once: a second online match must not take the first one's board as the player's own.
    if (saves_set_aside)
        return;
    set_aside_eeprom = board->lurrow.eeprom;
    set_aside_backup = board->backup_ram;
    saves_set_aside = true;
    online_board = true;
}

void Shell::restart_game()
{
    if (online_match || online_board) {
        std::fprintf(stderr, "(no reset: an online match's board)\n");
        return;
    }
    gate.wait_emulation_paused();
    write_game_settings("Arcade: the game's settings changed, saved for its start\n");
    save_writer.finish();
    save_file_atomically(save_folder + "/eeprom.bin", board->lurrow.eeprom.data(), board->lurrow.eeprom.size());
    save_file_atomically(save_folder + "/sram.bin", board->backup_ram.data(), board->backup_ram.size());
    reset_board_keeping_saves();
    if (menu && menu->is_open)
        menu->close();
    paused = false;
    if (presentation)
        presentation->withdrawn = true;
    gate.end_pause();
    update_audio_pause();
    std::fprintf(stderr, "the game restarted\n");
}

void Shell::reset_board_keeping_saves()
{
    const auto eeprom = board->lurrow.eeprom;
    const auto backup = board->backup_ram;
    set_board_clock(*board, settings, edition_of(link, *board));
    board->reset();
    board->lurrow.eeprom = eeprom;
    board->backup_ram = backup;
    if (link.eeprom_system_block)
        link.eeprom_system_block(*board, !settings.arcade, settings.cabinet_players);
    if (link.save_switches_off)
        link.save_switches_off(*board);
    // No code compiled for the previous run survives.
    recompiler.replace(*board);
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.fields_run = 0;
    gate.fields_granted = 0;
    gate.catching_up = false;
    gate.published_field.store(0);
    gate.boot_unseen.store(!settings.arcade);
    gate.game_seen.store(false);
    gate.in_test_menu.store(false);
    gate.generation.fetch_add(1);
    for (QueuedFrame* f : gate.frames.waiting)
        gate.frames.free_list.push_back(f);
    gate.frames.waiting.clear();
}
