// The Game page's rows.
#include "pages/game_page.h"

#include "pages/rows.h"
#include "platform/sdl/sdl3.h"
#include "ui/tr.h"

#include <cstring>

namespace pages {

// Runs the Game page: language, play style, cabinet, player profiles, version and a few switches.
// Row callbacks edit Settings or the profile set and raise the matching changed flag; some values
// needed by game code are also put in atomics. Play style and cabinet changes restart the game,
// while language and update-check changes rebuild the menu because its texts and rows are fixed
// when a page is built. Adding a version is asynchronous: the file dialog fills a shared job,
// whose done flag is set last for the shell to poll.
int card_language_of(const char* code)
{
    // A code's position is the number returned, so the order must not change: "pt-BR" gives 6. A
    // null or unlisted code gives 0, the same as "en".
    static const char* const codes[] = {"en", "de", "es", "fr", "it", "pl", "pt-BR", "tr"};
    if (code)
        for (int i = 0; i < 8; ++i)
            if (std::strcmp(code, codes[i]) == 0)
                return i;
    return 0;
}

std::string next_language(const std::string& setting, int d)
{
    unsigned n = 0;
    tr::parse_language(setting, n);
    // Auto and the thirteen real languages; the pseudo language is reached only through ZK_LANG.
    int position = ring_step(int(n), d, tr::kLanguageCount);
    return position == 0 ? std::string("auto") : std::string(tr::languages[position - 1].code);
}

void step_profile(Settings& s, ProfileSet& set, int player, int d)
{
    bool& mine = player == 0 ? s.no_card_p1 : s.no_card_p2;
    bool other_none = player == 0 ? s.no_card_p2 : s.no_card_p1;
    // 4 stands for no card while stepping and is never written to side_profile; the flag carries
    // it, and the last profile stays stored.
    int c = mine ? 4 : set.side_profile[player];
    int b = other_none ? -1 : set.side_profile[1 - player];
    // Steps at least once, then goes on past the other player's profile. From 1 with the other on
    // 2, +1 lands on 3. A side without a card blocks nothing, as b is then -1, so both players can
    // have no card.
    do
        c = ring_step(c, d, 5);
    while (c == b);
    mine = c == 4;
    if (c != 4)
        set.side_profile[player] = c;
}

int next_online_profile(int online_profile, int d)
{
    // Values run from -1 to 3 and wrap. Adding 2 is one step forward after the shift by one: 3
    // gives 5 % 5 - 1 = -1. Adding 5 is one step back without a negative remainder: -1 gives 4 % 5
    // - 1 = 3.
    return (online_profile + (d < 0 ? 5 : 2)) % 5 - 1;
}

namespace {

menu_item row(tr::text label, tr::text help)
{
    menu_item r;
    r.label = tr::str(label);
    r.help = tr::str(help);
    return r;
}

void restart(GameContext& c)
{
    if (c.restart_game) {
        c.restart_game();
        return;
    }
    c.restart_wanted = true;
    c.running = false;
}

std::string profile_name(const ProfileSet& set, int n)
{
    // Numbers outside 0 to 3 are pulled to the nearest end, so a bad stored value can't index past
    // the profiles.
    return set.profiles[n < 0 ? 0 : n > 3 ? 3 : n].name;
}

void dialog_done(void* userdata, const char* const* files, int)
{
    // The holder keeps the job alive even when the shell has dropped it meanwhile.
    auto* holder = static_cast<std::shared_ptr<AddVersionJob>*>(userdata);
    AddVersionJob& job = **holder;
    // A null list means the dialog failed; a list that starts with null means nothing was chosen,
    // and leaves paths empty without setting failed.
    if (!files)
        job.failed = true;
    else
        for (; *files; ++files)
            job.paths.emplace_back(*files);
    // Release order makes failed and paths visible to a thread that sees done through an acquire
    // load, so nothing may be written to the job after this.
    job.done.store(true, std::memory_order_release);
    delete holder;
}

} // namespace

menu_page game_page(GameContext& c)
{
    Settings& s = c.settings;
    menu_page page;
    page.title = tr::str(tr::P_GAME);

    menu_item language = row(tr::G_LANGUAGE, tr::G_LANGUAGE_HELP);
    language.value = [&s] {
        unsigned n = 0;
        tr::parse_language(s.language, n);
        if (n == 0)
            return tr::format(tr::LANG_AUTO_IS, {{"lang", tr::languages[tr::system_language()].native_name}});
        if (n <= unsigned(tr::kLanguageCount))
            return std::string(tr::languages[n - 1].native_name);
        return std::string("English");
    };
    language.change = [&c, &s](int d) {
        s.language = next_language(s.language, d);
        c.settings_changed = true;
        unsigned n = 0;
        tr::parse_language(s.language, n);
        // The new language must be in force before the menu is rebuilt, or its rows would be made
        // with the old texts.
        tr::current_language = tr::choose_language(int(n));
        c.card_text_language.exchange(card_language_of(tr::languages[tr::current_language].code));
        c.menu.update_hints();
        if (c.reopen)
            c.reopen();
    };
    page.items.push_back(std::move(language));

    menu_item style = row(tr::G_PLAY_STYLE, tr::G_PLAY_STYLE_HELP);
    style.value = [&s] { return tr::str(s.arcade ? tr::G_ARCADE : tr::G_PC); };
    style.change = [&c, &s](int) {
        s.arcade = !s.arcade;
        c.settings_changed = true;
        restart(c);
    };
    page.items.push_back(std::move(style));

    menu_item cabinet = row(tr::G_CABINET, tr::G_CABINET_HELP);
    cabinet.value = [&s] { return tr::str(s.cabinet_players == 1 ? tr::G_CABINET_1 : tr::G_CABINET_2); };
    cabinet.change = [&c, &s](int) {
        s.cabinet_players = s.cabinet_players == 1 ? 2 : 1;
        c.settings_changed = true;
        restart(c);
    };
    page.items.push_back(std::move(cabinet));

    page.items.push_back(toggle_row(tr::G_RED_FACE, tr::G_RED_FACE_HELP, s.red_face, [&c, &s] {
        c.red_face_shared.exchange(s.red_face);
        c.settings_changed = true;
    }));

    for (int p = 0; p < 2; ++p) {
        menu_item r = row(p == 0 ? tr::G_LOOKS_P1 : tr::G_LOOKS_P2, tr::G_LOOKS_HELP);
        r.value = [&c, &s, p] {
            if (p == 0 ? s.no_card_p1 : s.no_card_p2)
                return tr::str(tr::G_NO_CARD);
            return profile_name(c.profiles, c.profiles.side_profile[p]);
        };
        r.change = [&c, &s, p](int d) {
            step_profile(s, c.profiles, p, d);
            // A step can alter the profile set, the no-card flag in Settings or both, so both are
            // flagged as changed.
            c.profiles_changed = true;
            c.settings_changed = true;
            if (c.fill_player_cards)
                c.fill_player_cards();
        };
        page.items.push_back(std::move(r));
    }

    menu_item online = row(tr::G_ONLINE_PROFILE, tr::G_ONLINE_PROFILE_HELP);
    online.value = [&c, &s] {
        if (s.online_profile < 0)
            return tr::str(tr::G_ONLINE_PROFILE_P1);
        return profile_name(c.profiles, s.online_profile);
    };
    online.change = [&c, &s](int d) {
        s.online_profile = next_online_profile(s.online_profile, d);
        c.settings_changed = true;
    };
    page.items.push_back(std::move(online));

    menu_item reset = row(tr::G_RESET, tr::G_RESET_HELP);
    reset.action = [&c] { restart(c); };
    page.items.push_back(std::move(reset));

    menu_item version = row(tr::G_VERSION, tr::G_VERSION_HELP);
    version.value = [&c] { return std::string(c.version ? c.version->title : ""); };
    version.action = [&c] { c.menu.push(version_page(c.version_page)); };
    version.change = [&c](int) { c.menu.push(version_page(c.version_page)); };
    page.items.push_back(std::move(version));

    menu_item add = row(tr::G_ADD_VERSION, tr::G_ADD_VERSION_HELP);
    add.value = [&c] { return c.add_pending ? tr::str(tr::G_CHOOSING) : std::string(); };
    add.status = [&c] { return c.add_status; };
    add.action = [&c] {
        // One choice at a time: a second press while a dialog is pending does nothing.
        if (c.add_pending)
            return;
        c.add_status.clear();
        c.add_pending = std::make_shared<AddVersionJob>();
        std::string name = tr::str(tr::G_ZIP_FILTER);
        const sdl3::DialogFileFilter filter{name.c_str(), "zip"};
        sdl3::show_open_file_dialog(dialog_done, new std::shared_ptr<AddVersionJob>(c.add_pending), c.window, &filter,
                                    1, nullptr, false);
    };
    page.items.push_back(std::move(add));

    auto flip = [&c](tr::text label, tr::text help, bool& field, bool reopen) {
        menu_item r = row(label, help);
        r.value = [&field] { return on_off(field); };
        r.change = [&c, &field, reopen](int) {
            field = !field;
            c.settings_changed = true;
            // The pause page below gains or loses its update row.
            if (reopen && c.reopen)
                c.reopen();
        };
        return r;
    };
    page.items.push_back(flip(tr::G_LOG, tr::G_LOG_HELP, s.log, false));
    page.items.push_back(flip(tr::G_UPDATES, tr::G_UPDATES_HELP, s.update_check, true));
    page.items.push_back(back_row(c.menu));
    return page;
}

} // namespace pages
