// The Version page and its confirmation.
#include "pages/version.h"

#include "pages/rows.h"
#include "settings/rom_folders.h"
#include "ui/tr.h"

#include <cstdio>

namespace pages {

// Builds one row per supported version, each looked up afresh with romset::locate in the ROM
// folders and at its remembered zip. Choosing a row leads to switch_version_page, and confirming
// there to switch_version.
menu_page version_page(VersionContext& c)
{
    menu_page page;
    page.title = tr::str(tr::G_VERSION);
    const std::vector<std::string> folders = Settings::rom_folders(c.settings, c.data_path);
    const auto& all = romset::versions();
    for (size_t i = 0; i < all.size(); ++i) {
        const romset::Version& v = all[i];
        const std::string& remembered = c.settings.zips[v.set];
        romset::Check check = romset::locate(v, folders, remembered);
        // c.version may be null; then no row counts as playing and page.start keeps its default.
        bool playing = c.version && std::string(c.version->set) == v.set;
        bool found = check.status == 0;
        menu_item r;
        r.label = v.title;
        r.key = v.set;
        if (playing) {
            r.help = tr::str(tr::G_VERSION_HELP);
            page.start = int(i);
        } else if (found) {
            r.help = tr::format(tr::G_SWITCH_RESTART_HELP, {{"game", v.title}});
        } else {
            r.help = romset::problem_text(check);
        }
        std::string value = playing ? tr::str(tr::G_PLAYING) : found ? "" : tr::str(tr::G_MISSING);
        r.value = [value] { return value; };
        // The playing row and missing versions get no action. The lambda holds c and v by
        // reference, so both must outlive the page; the path is copied because check ends with
        // this iteration.
        if (found && !playing)
            r.action = [&c, &v, path = check.path] { switch_version_page(c, v, path); };
        page.items.push_back(std::move(r));
    }
    page.items.push_back(back_row(c.menu));
    return page;
}

void switch_version_page(VersionContext& c, const romset::Version& target, std::string path)
{
    menu_page page;
    page.title = tr::format(tr::G_SWITCH_Q, {{"game", target.title}});
    page.start = 1;  // the cursor starts on Cancel

    menu_item go;
    go.label = tr::str(tr::G_SWITCH_RESTART);
    go.help = tr::format(tr::G_SWITCH_RESTART_HELP, {{"game", target.title}});
    // The lambda owns the path, since this function's parameter is gone by the time the row is
    // chosen.
    go.action = [&c, &target, path = std::move(path)] { switch_version(c, target, path); };
    page.items.push_back(std::move(go));

    menu_item cancel;
    cancel.label = tr::str(tr::CANCEL);
    cancel.help = tr::format(tr::G_STAY_IN, {{"game", c.version ? c.version->title : ""}});
    cancel.action = [&c] { c.menu.back(); };
    page.items.push_back(std::move(cancel));
    c.menu.push(std::move(page));
}

// Nothing restarts in here. The choice and its zip go into the settings, then the flags tell the
// code that owns them to save, leave the running loop and start again.
void switch_version(VersionContext& c, const romset::Version& target, std::string path)
{
    c.settings.game = target.set;
    c.settings.zips[target.set] = std::move(path);
    c.settings_changed = true;
    std::fprintf(stderr, "Game > Version: %s, the game starts again\n", target.title);
    c.restart_wanted = true;
    c.running = false;
}

} // namespace pages
