// The look editor's host callbacks.
#include "app/customise_host.h"

#include "board/board.h"
#include "customise/page.h"
#include "customise/preview/swatch_port.h"
#include "customise/preview/swatch_requests.h"
#include "customise/share_code.h"
#include "pages/profile.h"
#include "ui/busy_ring.h"
#include "ui/tr.h"
#include "game/edition.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Ties the look editor to the shell through two pieces: EditorMenu, which forwards menu calls to a
// game_menu that may be null, and a customise::Host filled with lambdas over the profiles,
// settings, board, preview and swatch shelf. open_customise writes the running edition's facts to
// that host before it pushes the page. While looks are shown, show_look feeds the preview and the
// swatch book and stamps the time, and pause_idle_preview later compares such stamps to stop both.
// The lambdas hold plain pointers, so the objects behind HostLinks must outlive the host.
void EditorMenu::refresh()
{
    if (menu)
        menu->refresh();
}

void EditorMenu::refresh_if_open()
{
    if (menu)
        menu->refresh_if_open();
}

void EditorMenu::select(int row)
{
    if (menu)
        menu->select(row);
}

void EditorMenu::back()
{
    if (menu)
        menu->back();
}

void EditorMenu::toast(const std::string& text, double seconds)
{
    if (menu)
        menu->toast(text, seconds);
}

// The side the menu reports is dropped, as the editor asks for the row alone; -1 without a menu.
int EditorMenu::row_under_mouse()
{
    int side = 0;
    return menu ? menu->row_under_mouse(&side) : -1;
}

void pause_idle_preview(zk4preview::PictureBox& box, SwatchShelf& shelf, uint64_t now)
{
    // The 500 is added to the old stamp rather than subtracted from now, so a stamp later than now
    // cannot wrap round to a huge age. With last_draw at 1000, a call at 1500 does nothing and one
    // at 1501 pauses.
    if (!box.preview || now <= box.last_draw + 500)
        return;
    box.preview->pause();
    if (shelf.book && shelf.wanted_at != 0 && now > shelf.wanted_at + 500) {
        // The empty lists replace the background work, and clearing wanted_at keeps this from
        // being repeated until another look is shown.
        shelf.book->background({}, {});
        shelf.wanted_at = 0;
    }
}

void renew_swatch_book(SwatchShelf& shelf, const orvex2::Board& board, const std::string& game_zip,
                       const std::string& data_folder, zk4preview::PictureBox& box)
{
    const orvex2::Edition* ed = orvex2::edition_of(board);
    if (!ed || (shelf.book && shelf.version == game_zip))
        return;
    // Dropped before the new one is made: assignment alone would build the new book while the old
    // one still existed, and both could be given the same swatches.txt.
    shelf.book.reset();
    shelf.book = std::make_unique<swatches::Book>(game_zip, data_folder + "/swatches.txt", ed->item_bits == 5 ? 20 : 16,
                                                  ed->look_flags != 0, zk4preview::make_swatch_preview);
    shelf.version = game_zip;
    // The generation noted from the old book says nothing about the new one.
    box.book_generation_seen = 0;
}

void want_swatches(swatches::Book& book, const ProfileSet& profiles, int fighter, int costume,
                   const orvex2::Zk4Look& look)
{
    // What get puts in the set is not used here; the call is made to ask for this costume ahead of
    // the rest.
    swatches::Set set;
    book.get(fighter, costume, set);
    book.want_under(fighter, costume, look);
    auto active = [&profiles](int profile, int f) {
        const Profile& p = profiles.profiles[static_cast<size_t>(profile)];
        // An active number of 9 reads entry 5. The pointer leads into profiles itself and not to a
        // copy.
        return &p.looks[f][std::min<int>(p.active[f], 5)].look;
    };
    book.background(zk4preview::background_keys(fighter, costume), zk4preview::background_pairs(active));
}

FighterProgress* progress_of(ProgressTable& progress, int profile, int fighter)
{
    // The casts turn a negative number into a very large one, so a single comparison covers both
    // ends: -1 becomes 4294967295 and is refused.
    if (static_cast<unsigned>(profile) > 3 || static_cast<unsigned>(fighter) > 15)
        return nullptr;
    return &progress[static_cast<size_t>(profile)][static_cast<size_t>(fighter)];
}

// The lambdas capture pointers taken out of links and never links itself, which may be gone once
// this returns.
customise::Host make_customise_host(EditorMenu& menu, const HostLinks& links)
{
    customise::Host host;
    host.menu = &menu;
    host.profiles = &links.profiles;
    orvex2::Board* board = &links.board;
    zk4preview::PictureBox* box = &links.preview;
    // The preview's own lists once it read them, else the running game's.
    host.part_entries = [board, box](int fighter, int part) {
        std::vector<uint8_t> out;
        if (box->preview && box->preview->part_entries(fighter, part, out))
            return out;
        return orvex2::fighter_part_textures(*board, fighter, part);
    };
    host.looks_changed = links.looks_changed;
    host.camera = [box](float yaw, float distance, float height) { zk4preview::set_camera(*box, yaw, distance, height); };
    host.zoom = [box] { return box->shown; };
    host.readiness = [box] { return zk4preview::readiness(*box); };
    host.draw_picture = [box](SDL_Renderer* renderer, const SDL_FRect& rect) {
        zk4preview::draw_picture(*box, renderer, rect);
    };
    // The box now holds callbacks that point back at it, so it must stay at the same address.
    box->readiness = host.readiness;
    box->busy_ring = [](SDL_Renderer* renderer, float x, float y, float outer, float band) {
        draw_busy_ring(renderer, x, y, outer, band, SDL_GetTicks64());
    };
    game_menu* shown_on = menu.menu;
    box->redraw = [shown_on] {
        if (shown_on) {
            // The menu's own clock: under test it is not SDL's.
            uint64_t now = shown_on->now();
            // A redraw is only ever brought forward. At 1000, one due at 1400 moves to 1000, while
            // one due at 900 stays; 0 means none is due.
            if (shown_on->rerender_at == 0 || shown_on->rerender_at > now)
                shown_on->rerender_at = now;
        }
    };
    Settings* settings = &links.settings;
    bool* changed = &links.settings_changed;
    host.chosen_stage = settings->customize_stage;
    host.choose_stage = [settings, changed, box](int stage) {
        settings->customize_stage = stage;
        *changed = true;
        if (box->preview)
            box->preview->set_stage(stage);
    };
    ProgressTable* progress = &links.progress;
    host.progress = [progress](int profile, int fighter) { return progress_of(*progress, profile, fighter); };
    host.all_items_open = [settings] { return settings->all_items; };
    host.rank_texts = pages::rank_texts();
    host.note = [](customise::Note n, const std::string& rank) {
        switch (n) {
        case customise::Note::locked: return tr::str(tr::CU_LOCKED);
        case customise::Note::from_rank: return tr::format(tr::CU_FROM_RANK, {{"rank", rank}});
        case customise::Note::hex_six: return tr::str(tr::CU_HEX_SIX);
        }
        // A note without a case above gives an empty text.
        return std::string();
    };
    const bool test_log = std::getenv("ZK4PLAY_TEST_LOG") != nullptr;
    SwatchShelf* shelf = &links.swatches;
    ProfileSet* profiles = &links.profiles;
    host.swatch_set = [shelf](int fighter, int costume, swatches::Set& set) {
        // Without a book this is false and the caller's set is left untouched.
        return shelf->book && shelf->book->get(fighter, costume, set);
    };
    host.show_look = [test_log, box, shelf, profiles](int fighter, int costume, const orvex2::Zk4Look& look) {
        uint64_t number = box->preview ? box->preview->request(fighter, costume, look) : 0;
        if (shelf->book) {
            want_swatches(*shelf->book, *profiles, fighter, costume, look);
            // At least 1, because 0 in wanted_at means that no look was shown.
            shelf->wanted_at = std::max<uint64_t>(SDL_GetTicks64(), 1);
        }
        if (test_log)
            std::fprintf(stderr, "(test) look shown: fighter %d costume %d %s request %llu\n", fighter, costume,
                         encode_look_code(fighter, look).c_str(), static_cast<unsigned long long>(number));
    };
    return host;
}

void set_edition_facts(customise::Host& host, const orvex2::Edition& ed, uint32_t id, bool disc)
{
    host.item_models = disc;
    // The 32-bit colour word carries 20 choices a part, the 16-bit one 16.
    host.palette_size = ed.item_bits == 5 ? 20 : 16;
    host.hair_and_eyes = ed.look_flags != 0;
    // Only the last edition keeps the first game's model and the change moves.
    host.zk1_model = ed.kind == orvex2::EditionKind::zk4halvn;
    host.change_moves = ed.kind == orvex2::EditionKind::zk4halvn;
    // The first id counts with or without a disc, the second only with one.
    bool own = id == orvex2::placeholder::kZamirelId || (id == orvex2::placeholder::kHalvaneId && disc);
    host.own_part_colours = own;
    // Reads hair_and_eyes, so it has to come after that field is set for this edition.
    host.own_hair_eyes = own && host.hair_and_eyes;
}

void open_customise(const EditorOpening& o)
{
    const orvex2::Edition* ed = orvex2::edition_of(o.board);
    if (!ed)
        return;
    if (o.start_preview)
        o.start_preview();
    set_edition_facts(o.host, *ed, orvex2::game_id(o.board), o.board.rom_board.disc);
    // The host is used again at each opening, so the last game's stages go first. A stage address
    // of 0 leaves the list empty.
    o.host.stages.clear();
    if (orvex2::stage_address(o.board) != 0)
        for (const orvex2::StageName& s : orvex2::stage_names())
            o.host.stages.push_back(static_cast<int>(s.number));
    auto& stages = o.host.stages;
    if (std::find(stages.begin(), stages.end(), o.settings.customize_stage) != stages.end()) {
        o.host.chosen_stage = o.settings.customize_stage;
    } else {
        // A saved stage this game lacks falls back to 0, and the settings are marked changed only
        // if that alters them: a saved 7 is rewritten, a saved 0 is not.
        if (o.settings.customize_stage != 0)
            o.settings_changed = true;
        o.settings.customize_stage = 0;
        o.host.chosen_stage = 0;
    }
    o.drawn_readiness = -1;
    o.menu.push(customise::page(o.editor));
}
