// The Arcade settings and Cheats pages.
#include "pages/arcade.h"

#include "game/edition.h"
#include "pages/rows.h"

namespace pages {

namespace {

// The game's test menu allows exactly these values; anything else in the
// backup memory is damage, shown as "-" and left alone.
constexpr SettingRange kRanges[kSettingCount] = {{0, 4}, {0, 3}, {0, 3}, {1, 5}, {1, 5},
                                                 {0, 2}, {0, 1}, {0, 1}, {0, 5}};

std::string number(int n)
{
    return std::to_string(n);
}

} // namespace

// The table is indexed by the enum's value, so its entries must stay in the order of Setting.
SettingRange setting_range(Setting which)
{
    return kRanges[int(which)];
}

// Returns a reference into g, so the same lookup serves reading and writing. versus_finish leaves
// the switch and is returned below, which gives every path a result.
int& setting_value(orvex2::GameSettings& g, Setting which)
{
    switch (which) {
    case Setting::difficulty: return g.difficulty;
    case Setting::energy_cpu: return g.energy_cpu;
    case Setting::energy_versus: return g.energy_versus;
    case Setting::rounds_cpu: return g.rounds_cpu;
    case Setting::rounds_versus: return g.rounds_versus;
    case Setting::time_limit: return g.time_limit;
    case Setting::stage_select: return g.stage_select;
    case Setting::continue_on: return g.continue_on;
    case Setting::versus_finish: break;
    }
    return g.versus_finish;
}

// Adds one row that edits a setting in place. The row keeps references to copy and pending, so
// both must outlive the page; the range and the text function are held by value.
void arcade_row(menu_page& page, bool& pending, orvex2::GameSettings& copy, tr::text label, const std::string& help,
                Setting which, std::function<std::string(int)> text)
{
    SettingRange range = setting_range(which);
    menu_item r;
    r.label = tr::str(label);
    r.help = help;
    r.value = [&copy, which, range, text = std::move(text)] {
        int v = setting_value(copy, which);
        // The check has to come before text(v): the difficulty text indexes an array of five names
        // with v, and a damaged 7 would read past its end.
        return v < range.min || v > range.max ? std::string("-") : text(v);
    };
    r.change = [&copy, &pending, which, range](int d) {
        int& v = setting_value(copy, which);
        if (v < range.min || v > range.max)
            return;
        int next = clamp_step(v, d, range.min, range.max);
        // pending is set only by a real change, so a step that leaves the value where it was
        // doesn't ask for a restart.
        if (next != v) {
            v = next;
            pending = true;
        }
    };
    page.items.push_back(std::move(r));
}

void arcade_page(game_menu& menu, ArcadeContext& c)
{
    menu_page page;
    page.title = tr::str(tr::P_ARCADE);
    // The copy is read from the backup memory only while no edits are pending; reading again would
    // throw them away. With edits pending, valid keeps its earlier value. Without a board it
    // becomes false and the page shows one info row in place of the settings.
    if (!c.pending)
        c.valid = c.board && orvex2::read_game_settings(*c.board, c.board->backup_ram, c.copy);

    if (c.valid) {
        // The stored value is a step, not the energy: 0 to 3 show as 180, 200, 220 and 240.
        auto energy = [](int v) { return number(180 + 20 * v); };
        auto rounds = [](int v) { return number(v); };
        auto add = [&](tr::text label, tr::text help, Setting which, std::function<std::string(int)> text) {
            arcade_row(page, c.pending, c.copy, label, tr::str(help), which, std::move(text));
        };
        add(tr::A_DIFFICULTY, tr::A_DIFFICULTY_HELP, Setting::difficulty, [](int v) {
            static const tr::text names[] = {tr::A_VERY_EASY, tr::A_EASY, tr::A_NORMAL, tr::A_HARD, tr::A_VERY_HARD};
            return tr::str(names[v]);
        });
        add(tr::A_ROUNDS_CPU, tr::A_ROUNDS_CPU_HELP, Setting::rounds_cpu, rounds);
        add(tr::A_ROUNDS_VS, tr::A_ROUNDS_VS_HELP4, Setting::rounds_versus, rounds);
        add(tr::A_ENERGY_CPU, tr::A_ENERGY_CPU_HELP, Setting::energy_cpu, energy);
        add(tr::A_ENERGY_VS, tr::A_ENERGY_VS_HELP, Setting::energy_versus, energy);
        add(tr::A_TIME_LIMIT, tr::A_TIME_LIMIT_HELP, Setting::time_limit,
            [](int v) { return tr::format(tr::N_SECONDS, {{"n", number(30 + 15 * v)}}); });
        add(tr::A_STAGE_PICK, tr::A_STAGE_PICK_HELP, Setting::stage_select,
            [](int v) { return tr::str(v == 0 ? tr::A_RANDOM : tr::A_SELECTIVE); });
        // Stored the other way round from most switches: 0 is on and 1 is off.
        add(tr::A_CONTINUE, tr::A_CONTINUE_HELP, Setting::continue_on,
            [](int v) { return tr::str(v == 0 ? tr::ON : tr::OFF); });
        add(tr::A_VS_FINISH, tr::A_VS_FINISH_HELP, Setting::versus_finish, [](int v) {
            // 0 and 1 have wordings of their own; 2 to 5 go through the counted text.
            if (v == 0)
                return tr::str(tr::OFF);
            if (v == 1)
                return tr::str(tr::N_ONE_WIN);
            return tr::format(tr::N_WINS, {{"n", number(v)}});
        });
        page.note = tr::str(tr::A_RESTART_NOTE);
    } else {
        menu_item r;
        r.label = tr::str(tr::A_NOT_YET);
        r.info = true;
        page.items.push_back(std::move(r));
    }

    menu_item service;
    service.label = tr::str(tr::A_SERVICE);
    service.help = tr::str(tr::A_SERVICE_HELP);
    service.action = [&c] {
        // The pause is lifted and the menu closed before audio runs, so the callback sees the
        // state the game will go on in. It may be empty. The request is raised last.
        c.paused = false;
        c.menu.close();
        // Restarts the game first when edits are pending.
        if (c.audio)
            c.audio();
        c.service_request = true;
    };
    page.items.push_back(std::move(service));
    page.items.push_back(back_row(c.back_menu));
    menu.push(std::move(page));
}

namespace {

// Tested before game_id is called, so the id is only looked up in an image that reaches its end. A
// null board fails here too, which lets both callers pass one.
bool long_enough(const orvex2::Board* board)
{
    return board && board->rom_board.game_image.size() >= orvex2::kGameIdEnd;
}

} // namespace

// Offered for each disc game except the one with kFirstGameId; infinite energy below is offered
// for a single id only.
bool has_infinite_time(const orvex2::Board* board)
{
    return long_enough(board) && board->rom_board.disc && orvex2::game_id(*board) != orvex2::placeholder::kFirstGameId;
}

bool has_infinite_energy(const orvex2::Board* board)
{
    return long_enough(board) && board->rom_board.disc && orvex2::game_id(*board) == orvex2::placeholder::kHalvaneId;
}

std::string side_text(int side)
{
    switch (side) {
    case 1: return tr::str(tr::P_PLAYER_1);
    case 2: return tr::str(tr::P_PLAYER_2);
    case 3: return tr::str(tr::C_FERRITH_BOTH);
    default: return tr::str(tr::OFF);
    }
}

void cheats_page(game_menu& menu, CheatsContext& c)
{
    Settings& s = c.settings;
    menu_page page;
    page.title = tr::str(tr::P_CHEATS);

    // A side choice is two bits, one per player, so stepping wraps 3 <-> 0.
    auto sides = [&c](tr::text label, tr::text help, int& field, std::atomic<int>& shared) {
        menu_item r;
        r.label = tr::str(label);
        r.help = tr::str(help);
        r.value = [&field] { return side_text(field); };
        r.change = [&c, &field, &shared](int d) {
            // The mask wraps both ways: 3 + 1 = 4 becomes 0, and 0 - 1 = -1 becomes 3. The setting
            // is stored for saving and the atomic passes the same value to the emulation thread.
            field = (field + d) & 3;
            shared.exchange(field);
            c.settings_changed = true;
        };
        return r;
    };
    page.items.push_back(sides(tr::C_FERRITH, tr::C_FERRITH_ZK4_HELP, s.cheat_ferrith, c.ferrith));

    // Looked at once, while the page is built: the rows offered are those of the board present at
    // that moment, and the two game-specific cheats are left out without one.
    const orvex2::Board* board = c.board.get();
    if (has_infinite_time(board))
        page.items.push_back(toggle_row(tr::C_INF_TIME, tr::C_INF_TIME_HELP, s.inf_time, [&c, &s] {
            c.inf_time.exchange(s.inf_time);
            c.settings_changed = true;
        }));
    if (has_infinite_energy(board))
        page.items.push_back(sides(tr::C_INF_ENERGY, tr::C_INF_ENERGY_HELP, s.inf_energy, c.inf_energy));

    page.items.push_back(toggle_row(tr::C_ALL_ITEMS, tr::C_ALL_ITEMS_HELP, s.all_items, [&c] {
        // This cheat has no atomic to update; the callback acts on it at once when the shell has
        // set one.
        c.settings_changed = true;
        if (c.fill_player_cards)
            c.fill_player_cards();
    }));
    page.items.push_back(back_row(menu));
    menu.push(std::move(page));
}

} // namespace pages
