// The pause menu and its Quit confirmation.
#include "pages/pause.h"

#include "game/edition.h"
#include "pages/rows.h"
#include "settings/release_check.h"
#include "settings/versions.h"
#include "ui/tr.h"

#include <cstdio>

namespace pages {

namespace {

// Assembles the pause menu in one of two forms: a short one during an online match, and the full
// one otherwise. Rows push other pages when pressed, and features that the shell supplies as
// callbacks are tested first, so a missing one gives a notice or no effect. Keys name the rows,
// which lets reopen_on_game_page find Game again after a rebuild. Quitting goes through a
// confirmation that clears the shell's running flag.
menu_item row(tr::text label, tr::text help, const std::string& key)
{
    menu_item r;
    r.label = tr::str(label);
    r.help = tr::str(help);
    r.key = key;
    return r;
}

menu_item resume_row(PauseContext& c, tr::text help)
{
    menu_item r = row(tr::M_RESUME, help, "resume");
    r.action = [&c] {
        c.menu.close();
        if (c.audio)
            c.audio();
    };
    return r;
}

menu_item display_row(PauseContext& c)
{
    menu_item r = row(tr::P_DISPLAY, tr::M_DISPLAY_HELP, "display");
    r.action = [&c] { c.menu.push(display_page(c.display)); };
    return r;
}

menu_item sound_row(PauseContext& c)
{
    menu_item r = row(tr::P_SOUND, tr::M_SOUND_HELP, "sound");
    r.action = [&c] { c.menu.push(sound_page(c.sound)); };
    return r;
}

menu_item controls_row(PauseContext& c, tr::text help)
{
    menu_item r = row(tr::P_CONTROLS, help, "controls");
    r.action = [&c] { c.menu.push(controls_page(c.controls)); };
    return r;
}

} // namespace

std::string not_in_this_build()
{
    // No text key says this: the rows that open pages still to come show it.
    return "not in this build yet";
}

std::string cheats_help(const Settings& s)
{
    std::string out;
    // Cheats in use are named ahead of the usual help text, each as "label: value. ", so the row
    // tells of them without opening the page. With both off the help stands alone.
    if (s.cheat_ferrith != 0)
        out += tr::str(tr::C_FERRITH) + ": " + side_text(s.cheat_ferrith) + ". ";
    if (s.all_items)
        out += tr::str(tr::C_ALL_ITEMS) + ": " + tr::str(tr::ON) + ". ";
    return out + tr::str(tr::M_CHEATS_ZK4_HELP);
}

std::string update_label(const std::string& tag)
{
    return tr::format(tr::UPD_OUT, {{"v", update_check::without_v(tag)}});
}

bool match_form(PauseContext& c)
{
    // Without a phase callback the phase counts as 0, and the board flag alone decides.
    int phase = c.online.phase ? c.online.phase() : 0;
    return phase == 3 || phase == 4 || c.online_board;
}

menu_page pause_page(PauseContext& c)
{
    menu_page page;
    // The early return keeps the Game, Cheats and Quit rows out of a match, and skips the preview
    // work below. match_rows can add rows of its own between Resume and Display.
    if (match_form(c)) {
        page.items.push_back(resume_row(c, tr::M_RESUME_MATCH_HELP));
        if (c.online.match_rows)
            c.online.match_rows(page.items);
        page.items.push_back(display_row(c));
        page.items.push_back(sound_row(c));
        page.items.push_back(controls_row(c, tr::M_CONTROLS_MATCH_HELP));
        return page;
    }

    // Warm the look editor up so that Customize opens without a wait.
    if (c.start_preview)
        c.start_preview();
    if (c.renew_swatch_book)
        c.renew_swatch_book();
    if (c.swatch_book)
        c.swatch_book->warm();

    page.items.push_back(resume_row(c, tr::M_RESUME_HELP));
    page.items.push_back(display_row(c));
    page.items.push_back(sound_row(c));

    menu_item game = row(tr::P_GAME, tr::M_GAME_HELP, "game");
    game.action = [&c] { c.menu.push(game_page(c.game)); };
    page.items.push_back(std::move(game));

    menu_item customise = row(tr::G_CUSTOMISE, tr::G_CUSTOMISE_HELP, "customise");
    customise.value = [&c] {
        // A board that is absent or has no known edition is reported first, then a missing
        // Customize callback. With neither the value is blank.
        if (!c.board || !orvex2::edition_of(*c.board))
            return tr::str(tr::CU_NOT_HERE);
        return c.customise ? std::string() : not_in_this_build();
    };
    customise.action = [&c] {
        if (c.customise)
            c.customise();
    };
    page.items.push_back(std::move(customise));

    menu_item progress = row(tr::M_PROGRESS, tr::M_PROGRESS_HELP, "progress");
    if (!c.progress)
        progress.value = [] { return not_in_this_build(); };
    progress.action = [&c] {
        if (c.progress)
            c.menu.push(c.progress());
    };
    page.items.push_back(std::move(progress));

    menu_item arcade = row(tr::M_ARCADE, tr::M_ARCADE_HELP, "arcade");
    arcade.action = [&c] { arcade_page(c.menu, c.arcade); };
    page.items.push_back(std::move(arcade));

    menu_item online = row(tr::P_ONLINE, tr::M_ONLINE_HELP, "online");
    if (!c.online.online_page)
        online.value = [] { return tr::str(tr::M_ONLINE_NOT_READY); };
    online.action = [&c] {
        if (!c.online.online_page) {
            c.menu.toast(tr::str(tr::M_ONLINE_NOT_READY), 4);
            return;
        }
        if (c.online.fill_local_player)
            c.online.fill_local_player();
        c.menu.push(c.online.online_page());
    };
    page.items.push_back(std::move(online));

    page.items.push_back(controls_row(c, tr::M_CONTROLS_HELP));

    menu_item cheats;
    cheats.label = tr::str(tr::P_CHEATS);
    cheats.help = cheats_help(c.settings);
    cheats.key = "cheats";
    cheats.action = [&c] { cheats_page(c.menu, c.cheats); };
    page.items.push_back(std::move(cheats));

    if (c.newer_offered && c.newer_offered()) {
        Settings& s = c.settings;
        menu_item update;
        update.label = update_label(s.update_tag);
        update.help = tr::str(tr::UPD_OUT_HELP);
        update.key = "update";
        update.value = [] { return tr::str(tr::UPD_GET); };
        // The address is copied into the callback, so the row opens the page that was offered when
        // the menu was built even if the setting changes later.
        update.action = [url = s.update_url] {
            // The address comes from the release service's answer: only this
            // program's release pages are handed to the system, as one argument.
            if (update_check::open_release_page(url))
                std::fprintf(stderr, "updates: opened %s\n", url.c_str());
            else
                std::fprintf(stderr, "updates: couldn't open %s: not a release page of this program, or no "
                             "browser to open it\n", url.c_str());
        };
        page.items.push_back(std::move(update));
        // A newly offered version is pointed at once, the first time the menu opens after it was found.
        if (s.update_seen != s.update_tag) {
            // The row just added is last for the moment, so its index is size - 1; this must stay
            // ahead of adding Quit. With ten rows the start is 9.
            page.start = int(page.items.size()) - 1;
            // Once the tag is stored as seen, the next build leaves the start alone.
            s.update_seen = s.update_tag;
            c.settings_changed = true;
        }
    }

    menu_item quit = row(tr::M_QUIT, tr::M_QUIT_HELP, "quit");
    quit.action = [&c] { quit_page(c.menu, c.running); };
    page.items.push_back(std::move(quit));
    return page;
}

void quit_page(game_menu& menu, bool& running)
{
    menu_page page;
    page.title = tr::str(tr::M_QUIT);
    // Back comes first and is where the page starts, so pressing again by accident leaves instead
    // of quitting.
    page.start = 0;
    menu_item back = back_row(menu);
    page.items.push_back(std::move(back));
    menu_item quit;
    quit.label = tr::str(tr::M_QUIT);
    quit.help = tr::str(tr::M_QUIT_HELP);
    quit.action = [&running] {
        std::fprintf(stderr, "quit from the menu\n");
        running = false;
    };
    page.items.push_back(std::move(quit));
    menu.push(std::move(page));
}

void reopen_on_game_page(game_menu& menu, PauseContext& pause, GameContext& game)
{
    // Read before close, because the selection belongs to the menu that is about to be torn down.
    int row = menu.selected;
    menu.close();
    menu.open(pause_page(pause));
    menu.set_title(tr::str(tr::TITLE_PAUSED));
    if (!menu.pages.empty()) {
        // Matching on the key keeps this right if rows are added or moved in pause_page. Selecting
        // Game here sets the pointer on the page that will lie beneath the Game page.
        const std::vector<menu_item>& items = menu.pages.back().items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].key == "game")
                menu.select(int(i));
    }
    menu.push(game_page(game));
    // Comes last, so that it applies to the Game page and not to the page below; the player stays
    // on the row just changed.
    menu.select(row);
}

} // namespace pages
