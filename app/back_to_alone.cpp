// Back to playing alone once an online activity that took the game over has
// ended: the player's own saves, the local clock and settings and the
// shell's own per-field hook come back, and the pause menu opens on the
// online page.
#include "app/shell.h"

#include <algorithm>
#include <cstdio>

void Shell::back_to_playing_alone()
{
    gate.wait_emulation_paused();
    bool was_online = saves_set_aside;
    if (online_match) {
        std::fprintf(stderr, "online: the match ended; back to playing alone\n");
        was_online = true;
    }
    online_match = false;

    // The picture's shape is the player's again.
    picture.game_wide_mode = -1;
    picture.picture_shape.store(
        picture_shape_for(settings.shape, picture.game_wide_mode, picture.window_shape, picture.window_ratio.load()));

    if (menu) {
        menu->show_notice("", "", "");
        menu->show_banner("", "", "");
        if (menu->versus_end != 0)
            menu->versus_end = menu->now();
        menu->set_net_text("");
    }

    if (saves_set_aside) {
        board->lurrow.eeprom = set_aside_eeprom;
        board->backup_ram = set_aside_backup;
        saves_set_aside = false;
    }
    if (was_online) {
        // A fresh boot of the player's own game: the match's board, its
        // compiled code and its pictures go.
        // A run with a field limit counts all of its fields, the match's too;
        // and the menu that opens below must not hold such a run short of it.
        if (options.field_limit > 0) {
            std::lock_guard<std::mutex> lock(gate.mutex);
            options.field_limit = std::max(1, options.field_limit - int(gate.fields_run));
            emu->field_limit = options.field_limit;
            menu_runs_game = true;
        }
        reset_board_keeping_saves();
        hook_state.replaying.store(false);
        board->field_hook = make_field_hook(gate, *board, link);
        online_board = false;
        if (presentation)
            presentation->withdrawn = true;
    }
    if (menu)
        menu->set_title(tr::str(tr::TITLE_PAUSED));
    online->emulation_held = false;
    gate.end_pause();

    if (was_online && menu && menu->ui && menu->ui->context) {
        if (menu->is_open)
            menu->close();
        open_online_over_pause();
    }
    update_audio_pause();
}
