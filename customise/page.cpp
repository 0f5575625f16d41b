// The Customize page: its rows, its markup and its camera framings.
#include "customise/page.h"

#include "customise/names.h"
#include "ui/html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace customise {

namespace {

// How much of the picture each fighter fills, by fighter number.
constexpr float kFighterFrame[16] = {0.174f, 0.181f, 0.2f,   0.226f, 0.16f,  0.222f, 0.138f, 0.193f,
                                     0.266f, 0.176f, 0.228f, 0.2f,   0.15f,  0.19f,  0.169f, 0.204f};

// Indexed by tab number, so the order is fixed: tabs 0 to 3 are the item parts, 4 the colours, 5
// hair and eyes, 6 the moves. The rest of the page tests for these numbers directly.
constexpr tr::text kTabLabels[7] = {tr::CU_HEAD,    tr::CU_FACE,      tr::CU_UPPER, tr::CU_LOWER,
                                    tr::CU_COLOURS, tr::CU_HAIR_EYES, tr::CU_MOVES};

// The result is already escaped and goes straight into markup; escaping it again would show the
// entities as text.
std::string text(tr::text key)
{
    return html_escape(tr::str(key));
}

// Returns plain text, which the callers escape. Cell 0 is the empty choice and cell i stands for
// entries[i - 1]. The lock is tested before the lookup, so a locked item's name is not given away.
std::string item_cell_name(Editor& e, int tab, int i, const std::vector<uint8_t>& entries, bool locked)
{
    if (i == 0)
        return tr::str(tr::CU_NONE);
    if (locked)
        return "???";
    std::string name, second;
    if (i <= static_cast<int>(entries.size()) && item_name(e.fighter(), entries[static_cast<size_t>(i - 1)], name, second)) {
        // The second costume uses its own name when there is one and otherwise falls through to
        // the first; with neither, the item goes by its number.
        if (e.costume == 1 && !second.empty())
            return second;
        if (!name.empty())
            return name;
    }
    (void)tab;
    return tr::format(tr::CU_ITEM, {{"n", two_digits(i)}});
}

const char* key_name(bool pad, const char* pad_key, const char* key)
{
    return pad ? pad_key : key;
}

// The row of colour chips of one part, the hair or the eyes.
void write_chip_row(Editor& e, std::string& out, int selected, const std::string& label, int first, int count,
                    bool wide, const int32_t* swatches, int own, bool made)
{
    // A negative swatch means that no colour is known for that chip. While the set is not made, no
    // swatch is looked at.
    auto known = [&](int i) { return made && swatches[i] >= 0; };
    bool any = false;
    for (int i = 0; i < count; ++i)
        any = any || known(i);
    // Only a finished set can show that a part has no effect: before that, missing swatches merely
    // mean they are not ready.
    bool unused = made && !any;
    out += "<div class=\"cu-chiprow";
    if (wide)
        out += " wide";
    if (count >= 17)
        out += " many";
    if (unused)
        out += " unused";
    out += "\"><div class=\"cu-chiplabel\"><div class=\"cu-chipname\">" + html_escape(label) + "</div>";
    if (unused)
        out += "<div class=\"cu-unused\">" + text(tr::CU_NO_EFFECT) + "</div>";
    out += "</div><div class=\"cu-chips\">";
    auto swatch = [](uint32_t v) {
        char hex[8];
        // The mask limits the number to six digits, which with the terminator fit the buffer of
        // eight.
        std::snprintf(hex, sizeof hex, "%06X", v & 0xFFFFFFu);
        return std::string("<div class=\"cu-swatch\" style=\"background-color: #") + hex + ";\"></div>";
    };
    for (int i = 0; i < count; ++i) {
        std::string cls = "cu-chip";
        if (cell_worn(e, e.tab, first + i))
            cls += " on";
        if (known(i))
            cls += " sw";
        // Cells start at row 19, and first is the row's offset among them: chip 3 of colour part 2
        // has first = 42 and becomes menu row 64.
        out += "<div " + menu_row_attrs(19 + first + i, selected, cls) + ">";
        if (known(i))
            out += swatch(static_cast<uint32_t>(swatches[i]));
        out += i == 0 ? "<div class=\"cu-chipnum cu-asmade\">\u2013" : "<div class=\"cu-chipnum\">" + std::to_string(i);
        out += "</div></div>";
    }
    // A negative own leaves out the custom chip; 0 to 3 pick a part's colour, 4 the eyes and 5 the
    // hair. The chip takes the cell just after the numbered ones, so hair gets 0 + 3 = 3 and eyes
    // 16 + 4 = 20, the numbers cell_worn tests for.
    if (own >= 0) {
        orvex2::Zk4Look l = e.shown_look();
        uint32_t v = own <= 3 ? l.rgb[own] : own == 4 ? l.eye_rgb : l.hair_rgb;
        std::string cls = "cu-chip cu-custom";
        if (cell_worn(e, e.tab, first + count))
            cls += " on";
        // Zero stands for no custom colour, so the chip is then drawn without a swatch.
        if (v)
            cls += " sw";
        out += "<div " + menu_row_attrs(19 + first + count, selected, cls) + ">";
        if (v)
            out += swatch(v);
        out += "<div class=\"cu-chipnum\">#</div></div>";
    }
    out += "</div></div>";
}

// Lays the cells out column by column in a list 300dp high. With 20 items there are 21 cells, two
// columns and 11 rows, each 300 / 11 = 27dp high; cell 12 then sits at left 188, top 27, with
// height 24 after the 3dp gap.
void write_item_list(Editor& e, std::string& out, int selected, int t)
{
    std::vector<uint8_t> entries = e.part_entries(t);
    int c = static_cast<int>(entries.size()) + 1;
    // Menu rows 19 to 102 are set aside for cells, which makes 84 the most that can be shown, the
    // empty choice included.
    int d = std::min(c, 84);
    int columns = c < 29 ? 2 : 3;
    int width = columns == 2 ? 188 : 124;
    int rows = (d + columns - 1) / columns;
    int step = 300 / std::max(rows, 1);
    // The cap keeps a short list from stretching: 5 cells make 3 rows with a step of 100, yet each
    // row stays 36dp high.
    int h = std::min(step, 36);
    out += "<div class=\"cu-list";
    if (step < 26)
        out += " tight";
    if (columns == 3)
        out += " three";
    out += "\">";
    for (int i = 0; i < d; ++i) {
        bool worn = cell_worn(e, t, i);
        bool locked = e.entry_locked(t, i);
        std::string cls = "cu-item";
        if (worn)
            cls += " on";
        if (locked)
            cls += " locked";
        out += "<div " + menu_row_attrs(19 + i, selected, cls) + " style=\"left: " + std::to_string(i / rows * width) +
               "dp; top: " + std::to_string(i % rows * h) + "dp; height: " + std::to_string(h - 3) +
               "dp; line-height: " + std::to_string(h - 3) + "dp;\">";
        out += "<div class=\"cu-inum\">" + (i == 0 ? std::string("\u2013") : two_digits(i)) + "</div>";
        out += "<div class=\"cu-iname\">" + html_escape(item_cell_name(e, t, i, entries, locked)) + "</div>";
        if (worn)
            out += "<div class=\"cu-ion\">" + text(tr::CU_ON) + "</div>";
        out += "</div>";
    }
    out += "</div>";
}

void write_moves(Editor& e, std::string& out, int selected)
{
    const ranks::Texts& texts = e.host_record().rank_texts;
    out += "<div class=\"cu-moves\">";
    for (int m = 0; m < 2; ++m) {
        out += "<div class=\"cu-mvlabel\">" + text(m == 0 ? tr::CU_MOVE_A : tr::CU_MOVE_B) + "</div>";
        for (int o = 1; o <= 2; ++o) {
            // Two options for each of two moves give cells 0 to 3: the second move's option 2 is 2
            // + 2 - 1 = 3, menu row 22. cell_worn and info_line take the number apart the same
            // way.
            int k = 2 * m + o - 1;
            bool worn = cell_worn(e, 6, k);
            bool locked = e.entry_locked(6, k);
            std::string cls = "cu-mvopt";
            if (worn)
                cls += " on";
            if (locked)
                cls += " locked";
            // A null or empty name is replaced by the numbered option text.
            const char* name = move_name(e.fighter(), m, o);
            out += "<div " + menu_row_attrs(19 + k, selected, cls) + "><div class=\"cu-mvnum\">" + std::to_string(o) +
                   "</div><div class=\"cu-mvname\">" +
                   html_escape(name && *name ? std::string(name) : tr::format(tr::CU_OPTION_N, {{"n", std::to_string(o)}})) +
                   "</div>";
            // The lock note goes before the worn mark, so an option that is both locked and worn
            // shows the rank it needs.
            if (locked)
                out += "<div class=\"cu-ilock\">" +
                       html_escape(tr::format(tr::CU_FROM_RANK, {{"rank", rank_name(9, texts)}})) + "</div>";
            else if (worn)
                out += "<div class=\"cu-ion\">" + text(tr::CU_ON) + "</div>";
            out += "</div>";
        }
    }
    out += "</div>";
}

// One part with entries is enough to count as read. Until then the page shows a waiting text
// rather than four empty lists.
bool items_read(Editor& e)
{
    for (int p = 0; p < 4; ++p)
        if (!e.part_entries(p).empty())
            return true;
    return false;
}

// Answers 0 both when everything is open and when there is no record, so the callers check those
// two cases first and show a plain total instead.
int earned_count(Editor& e, int part)
{
    const FighterProgress* p = e.all_open() ? nullptr : e.progress_record();
    if (!p)
        return 0;
    int n = 0;
    for (uint8_t id : e.part_entries(part))
        n += p->has_item(id) ? 1 : 0;
    return n;
}

std::string stage_text(const Host& h)
{
    // The game's stage names are not in the text tables: stages go by their place in the list.
    auto at = std::find(h.stages.begin(), h.stages.end(), h.chosen_stage);
    // A chosen stage that is not in the list counts as the first.
    int n = at == h.stages.end() ? 1 : static_cast<int>(at - h.stages.begin()) + 1;
    return tr::str(tr::CU_STAGE) + " " + std::to_string(n);
}

// Fills both strings with finished markup, so names and other plain text are escaped here, piece
// by piece. Rows 103 and 104 have to be tested before the cell branch, which takes rows from 19 up
// and would read them as cells 84 and 85.
void info_line(Editor& e, int r, std::string& what, std::string& where)
{
    Host& h = e.host_record();
    const std::string dot = " \u00B7 ";
    std::string fighter = html_escape(fighter_name(e.fighter()));
    // The mask keeps the index within the four profiles.
    Profile& prof = h.profiles->profiles[e.profile & 3];
    if (r == 0 || r == 1) {
        what = text(tr::CU_COSTUME) + dot + text(e.costume == 0 ? tr::CU_TYPE_A : tr::CU_TYPE_B);
    } else if (r == 11) {
        what = text(tr::CU_PROFILE) + dot + html_escape(prof.name);
        where = std::to_string(e.profile + 1) + " / 4";
    } else if (r >= 12 && r <= 17) {
        what = fighter + dot + html_escape(slot_display_name(e, r - 12));
        where = std::to_string(r - 11) + " / 6";
    } else if (r == 18) {
        what = fighter + dot + html_escape(slot_display_name(e, prof.active[e.fighter()])) + dot + text(tr::CU_OPTIONS);
    } else if (r == 103) {
        what = text(tr::CU_ZK1) + dot +
               (e.shown_look().zk1 ? "<span class=\"cu-onword\">" + text(tr::ON) + "</span>" : text(tr::OFF));
    } else if (r == 104 && !h.stages.empty()) {
        what = text(tr::CU_STAGE) + dot + html_escape(stage_text(h));
        auto at = std::find(h.stages.begin(), h.stages.end(), h.chosen_stage);
        where = std::to_string(at == h.stages.end() ? 1 : at - h.stages.begin() + 1) + " / " +
                std::to_string(h.stages.size());
    } else if (r >= 19 && cell_exists(e, e.tab, r - 19)) {
        // The cell number means something different on each tab, so it is decoded by the open tab.
        // The row number alone does not tell what is selected.
        int c = r - 19, t = e.tab;
        orvex2::Zk4Look l = e.shown_look();
        bool locked = e.entry_locked(t, c);
        // A locked item keeps its number but shows the locked text in place of its name. Cell 0 is
        // the empty choice, so the last position equals the number of entries.
        if (t <= 3) {
            std::vector<uint8_t> entries = e.part_entries(t);
            std::string cell = c == 0 ? tr::str(tr::CU_NONE)
                               : locked ? two_digits(c) + "  " + tr::str(tr::CU_LOCKED)
                                        : two_digits(c) + "  " + item_cell_name(e, t, c, entries, false);
            what = text(kTabLabels[t]) + dot + html_escape(cell);
            where = std::to_string(c) + " / " + std::to_string(entries.size());
        } else if (t == 4) {
            // Each part owns 21 cells: cell 45 is part 2, colour 3. The custom chip sits at the
            // palette size, so that size must not go above 20 or the chip would run into the next
            // part.
            int part = c / 21, k = c % 21;
            int count = h.palette_size;
            what = html_escape(tr::format(tr::CU_COLOUR, {{"n", std::to_string(part + 1)}})) + dot +
                   (k == count ? text(tr::CU_CUSTOM) : k == 0 ? text(tr::CU_AS_MADE) : std::to_string(k));
            where = k == count ? (l.rgb[part] ? "#" + hex_colour_text(l.rgb[part]) : std::string())
                               : std::to_string(k) + " / " + std::to_string(count - 1);
        } else if (t == 5 && (c == 3 || c == 20)) {
            // These two cells are the custom chips of hair and eyes. They are taken out first
            // because the next branch would treat them as numbered colours.
            what = text(c == 3 ? tr::CU_HAIR_COLOR : tr::CU_EYE_COLOR) + dot + text(tr::CU_CUSTOM);
            uint32_t v = c == 3 ? l.hair_rgb : l.eye_rgb;
            where = v ? "#" + hex_colour_text(v) : std::string();
        } else if (t == 5) {
            // Hair uses cells 0 to 2 and eyes 16 to 19, so cell 18 is eye colour 2. The totals are
            // the highest numbers, since 0 means as made.
            bool eyes = c >= 16;
            int k = eyes ? c - 16 : c;
            what = text(eyes ? tr::CU_EYE_COLOR : tr::CU_HAIR_COLOR) + dot +
                   (k == 0 ? text(tr::CU_AS_MADE) : std::to_string(k));
            where = std::to_string(k) + (eyes ? " / 3" : " / 2");
        } else {
            // Cell 3 gives option 3 % 2 + 1 = 2 of move 3 / 2 = 1, the second one.
            int o = c % 2 + 1;
            what = text(c < 2 ? tr::CU_MOVE_A : tr::CU_MOVE_B) + dot + std::to_string(o);
            const char* name = move_name(e.fighter(), c / 2, o);
            if (name && *name)
                what += "  " + html_escape(name);
            where = std::to_string(o) + " / 2";
        }
        // An unlocked cell that is not worn is marked as being tried. Item cells get that mark
        // only when there are item models to show; locked cells get neither mark.
        if (cell_worn(e, t, c) && !locked)
            what += " <span class=\"cu-onword\">" + text(tr::CU_ON) + "</span>";
        else if (!locked && !(t <= 3 && !h.item_models))
            what += " <span class=\"cu-trying\">" + text(tr::CU_TRYING) + "</span>";
    } else {
        // What remains, such as the tabs and the fighter arrows, describes the fighter: rank and
        // results with a record, otherwise how many of the four item places are filled.
        const FighterProgress* p = e.progress_record();
        if (p) {
            what = fighter + dot + html_escape(rank_name(rank_level(p->rank_points), h.rank_texts));
            where = html_escape(
                tr::format(tr::CU_RECORD, {{"won", std::to_string(p->wins)}, {"lost", std::to_string(p->losses)}}));
        } else {
            what = fighter;
            orvex2::Zk4Look l = e.shown_look();
            int worn = 0;
            for (uint8_t i : l.items)
                worn += i != 0;
            where = std::to_string(worn) + " / 4";
        }
    }
}

// The order of the tests matters: 103 and 104 come before the cell test because they also lie
// above 19, and a locked cell's help goes before its tab's. Rows without a text of their own get
// the open tab's.
tr::text help_key(Editor& e, int r)
{
    Host& h = e.host_record();
    if (r == 0 || r == 1)
        return tr::CU_HELP_COSTUME;
    if (r == 103)
        return tr::CU_HELP_ZK1;
    if (r == 11)
        return tr::CU_HELP_PROFILE;
    if (r == 104)
        return tr::CU_HELP_STAGE;
    if (r >= 12 && r <= 17)
        return tr::CU_HELP_SLOT;
    if (r == 18)
        return tr::CU_HELP_OPTIONS;
    if (r >= 19 && e.entry_locked(e.tab, r - 19))
        return e.tab == 6 ? tr::CU_HELP_MOVES : tr::CU_HELP_LOCKED;
    if (e.tab <= 3)
        return h.item_models ? tr::CU_HELP_ITEM : h.hair_and_eyes ? tr::CU_HELP_CART : tr::CU_HELP_CART_COLOURS;
    // Within a part's 21 cells the custom chip's remainder equals the palette size; with a palette
    // of 17, cell 38 is the custom chip of part 1.
    if (e.tab == 4)
        return r >= 19 && (r - 19) % 21 == h.palette_size ? tr::CU_HELP_CUSTOM : tr::CU_HELP_COLOUR;
    if (e.tab == 5)
        return tr::CU_HELP_HAIR;
    return tr::CU_HELP_MOVES;
}

} // namespace

// Drops the top byte, so 0x01FF8000 gives "FF8000". The caller adds the number sign.
std::string hex_colour_text(uint32_t word)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06X", word & 0xFFFFFFu);
    return hex;
}

// Pads to at least two digits without cutting: 7 gives "07" and 100 stays "100".
std::string two_digits(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

std::string key_hint_html(const char* label, tr::text key)
{
    return "<div class=\"hint\"><div class=\"key\">" + html_escape(label) + "</div><div>" + text(key) + "</div></div>";
}

// Returns plain text that the callers escape, since a slot's name may be free text. The slot index
// is not checked and must be 0 to 5.
std::string slot_display_name(Editor& e, int slot)
{
    const LookSlot& s = e.host_record().profiles->profiles[e.profile & 3].looks[e.fighter()][slot];
    return s.name.empty() ? tr::format(tr::CU_LOOK_N, {{"n", std::to_string(slot + 1)}}) : s.name;
}

// Starts from how much of the picture the fighter fills. For fighter 2, t = 0.2 gives b = 1.456, c
// = 1.03, d = 1.015 and f = 0.267, so kind 0 with z at 0 returns 135, 1.43 and 0.267. A fighter
// number out of range is clamped to the nearest entry.
Camera view_camera(int kind, int fighter, bool eyes, float z)
{
    float t = kFighterFrame[std::clamp(fighter, 0, 15)];
    float b = 1.92f - 2.32f * t;
    float c = 1.5f / b;
    float d = std::sqrt(c);
    float f = 0.5f - 0.7777778f * (0.5f - t);
    // Divides the effect of z, so the larger the framing's divisor, the less z moves the last
    // value. The floor of 1 keeps small divisors from magnifying it.
    auto L = [](float x) { return std::max(1.0f, x / 0.7777778f); };
    auto clamp01 = [](float h) { return std::clamp(h, 0.0f, 1.0f); };
    // The eyes get the closer framing of kind 5: the divisor 5 instead of 3.5 makes the second
    // value smaller.
    if (kind == 5 && eyes)
        return {160, 2.8f / (5 * d), clamp01(f + 0.05f * z / L(5 * d))};
    // Kinds 0, 1 and 5 scale with the square root d, so they differ less between fighters than the
    // others, which scale with c. Kinds 3 and the default start from a fixed value and subtract z,
    // while the rest start from f and add it. Kinds without a case, 4 among them, take the
    // default.
    switch (kind) {
    case 0: return {135, 2.8f / (1.93f * d), clamp01(f + 0.1f * z / L(1.93f * d))};
    case 1: return {150, 2.8f / (3.29f * d), clamp01(f + 0.08f * z / L(3.29f * d))};
    case 2: return {135, 2.8f / (1.81f * c), clamp01(f + 0.33f * z / L(1.81f * c))};
    case 3: return {115, 2.8f / (1.6f * c), clamp01(0.7547893f - 0.4f * z / L(1.6f * c))};
    case 5: return {155, 2.8f / (3.5f * d), clamp01(f + 0.08f * z / L(3.5f * d))};
    default: return {135, 2.8f / c, clamp01(0.7547893f - 0.34f * z / L(c))};
    }
}

// For the seven tabs the editor decides; any other tab number accepts cells 0 to 20.
bool cell_exists(Editor& e, int tab, int index)
{
    if (tab >= 0 && tab <= 6)
        return e.entry_exists(tab, index);
    return index >= 0 && index < 21;
}

// Decides from the shown look whether a cell is the one in use, with the same cell numbers the
// writers give out. Changing a layout there means changing it here and in info_line too.
bool cell_worn(Editor& e, int tab, int index)
{
    const orvex2::Zk4Look l = e.shown_look();
    Host& h = e.host_record();
    if (tab <= 3) {
        if (index == 0)
            return l.items[tab] == 0;
        std::vector<uint8_t> entries = e.part_entries(tab);
        // The range is tested before the entry is read, so a cell beyond the list is simply not
        // worn.
        return index >= 1 && index <= static_cast<int>(entries.size()) &&
               entries[static_cast<size_t>(index - 1)] == l.items[tab];
    }
    if (tab == 4) {
        int slot = index / 21, r = index % 21;
        if (slot > 3)
            return false;
        // A custom colour overrides the palette: while it is set the custom chip is the worn one,
        // and the test below refuses the numbered chips even though the old palette number is
        // kept.
        if (r == h.palette_size)
            return l.rgb[slot] != 0;
        return l.rgb[slot] == 0 && l.colours[slot] == r;
    }
    if (tab == 6)
        return ((l.moves >> (index / 2)) & 1) == index % 2;
    if (index == 3)
        return l.hair_rgb != 0;
    // This has to come before the eye range below, which would read cell 20 as eye colour 4.
    if (index == 20)
        return l.eye_rgb != 0;
    if (index > 15)
        return l.eye_rgb == 0 && l.eyes == index - 16;
    return l.hair_rgb == 0 && l.hair == index;
}

// Builds the whole page anew from the editor's state on each call. The row numbers passed to
// menu_row_attrs must match the rows that page sets up, since those carry the actions.
std::string write_page_html(Editor& e, int sel, bool pad)
{
    // Has to run before the tab is read: the categories, the panel, the info line and the help all
    // depend on it.
    e.apply_tab_rule();
    Host& h = e.host_record();
    Profile& prof = h.profiles->profiles[e.profile & 3];
    const int f = e.fighter();
    const orvex2::Zk4Look worn = e.shown_look();
    std::string out = "<div class=\"cu\">";

    out += "<div class=\"cu-pic\" id=\"picture\">";
    // Without a readiness callback the page says there is no preview. Values other than 0 and 3
    // leave the picture free of text.
    int ready = h.readiness ? h.readiness() : 3;
    if (ready == 0)
        out += "<div class=\"cu-wait\">" + text(tr::CU_GETTING_READY) + "</div>";
    else if (ready == 3)
        out += "<div class=\"cu-wait\">" + text(tr::CU_NO_PREVIEW) + "</div>";
    // The picture covers the whole window under the page; only the right
    // side is veiled for the rows.
    out += "</div><div class=\"cu-fade\"></div><div class=\"cu-side\"></div>";

    if (!h.stages.empty())
        out += std::string("<div class=\"cu-stage\"><div class=\"key\">") + key_name(pad, "View", "Tab") +
               "</div><div class=\"cu-label\">" + text(tr::CU_STAGE) + "</div><div " +
               menu_row_attrs(104, sel, "cu-tab stage") + "><span class=\"tri back\"></span>" +
               html_escape(stage_text(h)) + "<span class=\"tri\"></span></div></div>";

    out += "<div class=\"cu-camhints\">";
    if (pad)
        out += key_hint_html("RS", tr::HINT_ROTATE) + key_hint_html("LT/RT", tr::HINT_ZOOM) +
               key_hint_html("R3", tr::HINT_RESET);
    else
        out += key_hint_html("A/D", tr::HINT_ROTATE) + key_hint_html("W/S", tr::HINT_ZOOM) +
               key_hint_html("U/M", tr::HINT_PAN) + key_hint_html("Home", tr::HINT_RESET);
    out += "</div><div class=\"cu-title\">" + text(tr::G_CUSTOMISE) + "</div>";

    out += std::string("<div class=\"cu-fighter\"><div class=\"key\">") + key_name(pad, "LB", "Q") + "</div><div " +
           menu_row_attrs(9, sel, "cu-arrow back") + "></div><div class=\"cu-name\">" + html_escape(fighter_name(f)) +
           "</div><div " + menu_row_attrs(10, sel, "cu-arrow") + "></div><div class=\"key\">" +
           key_name(pad, "RB", "E") + "</div>";
    // The rank line is left out when the fighter has no progress record.
    if (const FighterProgress* p = e.progress_record())
        out += "<div class=\"cu-rank\">" + html_escape(rank_name(rank_level(p->rank_points), h.rank_texts)) + "</div>";
    out += "</div>";

    out += "<div class=\"cu-prof\"><div class=\"cu-label\">" + text(tr::CU_PROFILE) + "</div><div " +
           menu_row_attrs(11, sel, "cu-tab prof") + "><span class=\"tri back\"></span>" + html_escape(prof.name) +
           "<span class=\"tri\"></span></div></div>";

    out += "<div class=\"cu-slots\"><div class=\"cu-label\">" + text(tr::CU_LOOK) + "</div>";
    for (int s = 0; s < 6; ++s) {
        std::string cls = "cu-slot";
        // The active slot and a filled slot are marked separately, so a slot can carry both marks
        // or neither.
        if (prof.active[f] == s)
            cls += " on";
        if (!prof.looks[f][s].empty())
            cls += " used";
        out += "<div " + menu_row_attrs(12 + s, sel, cls) + ">" + std::to_string(s + 1) + "</div>";
    }
    out += "<div " + menu_row_attrs(18, sel, "cu-tab opts") + ">" + text(tr::CU_OPTIONS) +
           "</div><div class=\"cu-slotname\">" + html_escape(slot_display_name(e, prof.active[f])) + "</div></div>";

    out += "<div class=\"cu-costume\"><div class=\"cu-label\">" + text(tr::CU_COSTUME) + "</div>";
    out += "<div " + menu_row_attrs(0, sel, e.costume == 0 ? "cu-tab on" : "cu-tab") + ">" + text(tr::CU_TYPE_A) + "</div>";
    out += "<div " + menu_row_attrs(1, sel, e.costume == 1 ? "cu-tab on" : "cu-tab") + ">" + text(tr::CU_TYPE_B) + "</div>";
    if (h.zk1_model) {
        bool locked = e.zk1_locked();
        std::string cls = "cu-tab zk1";
        // The lock wins over the worn state, so the button never shows both marks.
        if (worn.zk1 && !locked)
            cls += " on";
        if (locked)
            cls += " locked";
        out += "<div " + menu_row_attrs(103, sel, cls) + ">" + text(tr::CU_ZK1) + "</div>";
    }
    out += "</div>";

    const bool read = items_read(e);
    out += "<div class=\"cu-cats\">";
    for (int t = 0; t < e.tab_count(); ++t) {
        // While this is worn, the moves are the one category left. Skipping shifts nothing,
        // because each row number comes from the tab and not from its place on the page.
        if (e.zk1_worn() && t != 6)
            continue;
        std::string count;
        bool none = false;
        if (t <= 3) {
            // The count tells three states apart: a dash without item models, an ellipsis until
            // the parts are read, then the total, preceded by the earned number when items have to
            // be earned.
            if (!h.item_models) {
                count = "-";
                none = true;
            } else if (!read) {
                count = "\u2026";
            } else {
                int n = static_cast<int>(e.part_entries(t).size());
                bool earning = !e.all_open() && e.progress_record();
                count = earning ? std::to_string(earned_count(e, t)) + "/" + std::to_string(n) : std::to_string(n);
            }
        } else {
            count = t == 4 ? "4" : "2";
        }
        std::string cls = "cu-cat";
        if (t == e.tab)
            cls += " on";
        if (none)
            cls += " none";
        out += "<div " + menu_row_attrs(2 + t, sel, cls) + "><div class=\"cu-catname\">" + text(kTabLabels[t]) +
               "</div><div class=\"cu-count\">" + count + "</div></div>";
    }
    out += "</div>";

    std::string head;
    // Stays empty while the parts are unread and on the colour, hair and move tabs.
    if (e.tab <= 3 && !h.item_models) {
        head = text(tr::CU_DISC_ONLY);
    } else if (e.tab <= 3 && read) {
        int n = static_cast<int>(e.part_entries(e.tab).size());
        head = !e.all_open() && e.progress_record()
                   ? html_escape(tr::format(tr::CU_EARNED_N, {{"n", std::to_string(earned_count(e, e.tab))},
                                                              {"all", std::to_string(n)}}))
                   : html_escape(tr::format(tr::CU_ITEMS_N, {{"n", std::to_string(n)}}));
    }
    out += "<div class=\"cu-panel\"><div class=\"cu-head\"><div class=\"cu-headname\">" + text(kTabLabels[e.tab]) +
           "</div><div class=\"cu-headcount\">" + head + "</div></div>";
    if (e.tab <= 3 && !h.item_models) {
        out += "<div class=\"cu-empty\">" + text(h.hair_and_eyes ? tr::CU_HELP_CART : tr::CU_HELP_CART_COLOURS) + "</div>";
    } else if (e.tab <= 3 && !read) {
        out += "<div class=\"cu-empty\">" + text(tr::CU_GETTING_READY) + "</div>";
    } else if (e.tab <= 3) {
        write_item_list(e, out, sel, e.tab);
    } else if (e.tab == 4 || e.tab == 5) {
        swatches::Set set;
        // A missing callback counts as not made, and the chips are then drawn without swatches.
        bool made = h.swatch_set && h.swatch_set(f, e.costume, set);
        // A partial set will do for the part colours but not for hair and eyes, whose swatches
        // wait for a complete one.
        if (e.tab == 5)
            made = made && !set.partial;
        if (e.tab == 4) {
            for (int p = 0; p < 4; ++p)
                write_chip_row(e, out, sel, tr::format(tr::CU_COLOUR, {{"n", std::to_string(p + 1)}}), 21 * p,
                               h.palette_size, false, set.colours[p], h.own_part_colours ? p : -1, made);
        } else {
            write_chip_row(e, out, sel, tr::str(tr::CU_HAIR_COLOR), 0, 3, true, set.hair, h.own_hair_eyes ? 5 : -1, made);
            write_chip_row(e, out, sel, tr::str(tr::CU_EYE_COLOR), 16, 4, true, set.eyes, h.own_hair_eyes ? 4 : -1, made);
        }
        // The waiting note needs a callback; without one no swatches would ever arrive.
        if (!made && h.swatch_set)
            out += "<div class=\"cu-matching\">" + text(tr::CU_MATCHING) + "</div>";
    } else {
        write_moves(e, out, sel);
    }
    out += "</div>";

    std::string what, where;
    // Both strings come back as escaped markup and are inserted as they are.
    info_line(e, sel, what, where);
    out += "<div class=\"cu-info\"><div class=\"cu-what\">" + what + "</div><div class=\"cu-where\">" + where +
           "</div></div>";

    out += "<div class=\"cu-foot\"><div class=\"cu-help\">" + text(help_key(e, sel)) + "</div><div class=\"cu-hints\">";
    if (pad)
        out += key_hint_html("Y", tr::HINT_RANDOM) + key_hint_html("X", tr::HINT_REMOVE) +
               key_hint_html("B", tr::HINT_BACK) + key_hint_html("A", tr::HINT_PUT_ON);
    else
        out += key_hint_html("R", tr::HINT_RANDOM) + key_hint_html("Del", tr::HINT_REMOVE) +
               key_hint_html("Esc", tr::HINT_BACK) + key_hint_html("Enter", tr::HINT_PUT_ON);
    out += "</div></div></div>";
    return out;
}

// Connects the menu to the editor. The callbacks hold a reference to it, so the editor must
// outlive the page.
menu_page page(Editor& e)
{
    menu_page p;
    p.title = tr::str(tr::G_CUSTOMISE);
    // Rows 0 to 104 are all created, even those the current state does not draw, so a number means
    // the same thing throughout.
    p.items.resize(105);
    for (int i = 0; i < 105; ++i) {
        menu_item& r = p.items[static_cast<size_t>(i)];
        r.action = [&e, i] { e.row_action(i); };
        // Only the profile and stage rows can be stepped through; the second action is for the 84
        // cell rows, 19 to 102.
        if (i == 11 || i == 104)
            r.change = [&e, i](int step) { e.row_change(i, step); };
        if (i >= 19 && i <= 102)
            r.alt = [&e, i] { e.row_second_action(i); };
    }
    p.start = e.build();
    p.html = [&e](int selected, bool pad) { return write_page_html(e, selected, pad); };
    p.on_event = [&e](const SDL_Event& ev) { return e.event(ev); };
    p.on_select = [&e](int row) { e.row_changed(row); };
    p.picture = [&e](SDL_Renderer* renderer, const SDL_FRect& box) { e.picture(renderer, box); };
    return p;
}

} // namespace customise
