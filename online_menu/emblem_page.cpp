// The emblem page: a grid of numbered pictures drawn by the caller, one row per cell.
#include "online_menu/online_menu.h"
#include "ui/html.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace online_menu {
namespace {

// Pushes a menu page whose items, grid cells and pictures share one index, so item i, cell i and
// the number given to `choose` agree. The HTML closure lays out the cells and the picture closure
// paints over the same geometry, scaled to the box it is given. Both hold the `drawn` flags:
// painting writes them, and the next HTML build reads them to print a number where a picture
// failed.
constexpr int kPerRow = 15;
constexpr int kCell = 40;   // dp
// Must stay kPerRow * kCell, since the picture scale is taken from it.
constexpr int kWidth = 600; // dp: 15 cells
constexpr int kPicture = 28;
constexpr int kMargin = 5;

} // namespace

void emblem_page(game_menu& menu, const std::string& title, int count, int current,
                 std::function<bool(SDL_Renderer*, int, const SDL_FRect&)> draw, std::function<void(int)> choose)
{
    const int last = count - 1;
    // Rounds up to whole rows: 16 emblems give (16 + 14) / 15 = 2 rows, 80 dp high.
    const int grid_rows = count > 0 ? (count + kPerRow - 1) / kPerRow : 0;
    // Whether each emblem's last draw worked; the HTML numbers the cells that failed.
    auto drawn = std::make_shared<std::vector<bool>>(std::size_t(std::max(count, 0)), true);

    menu_page page;
    page.title = title;
    // With no emblems `last` is -1; the inner max keeps the upper bound from falling below the
    // lower, which std::clamp requires.
    page.start = std::clamp(current, 0, std::max(last, 0));
    page.redraw_on_select = true;
    game_menu* m = &menu;
    for (int i = 0; i < count; ++i) {
        menu_item it;
        it.label = i == 0 ? tr::str(tr::PR_EMBLEM_NONE) : std::to_string(i);
        it.action = [m, choose, i] {
            choose(i);
            m->back();
        };
        page.items.push_back(std::move(it));
    }

    page.html = [title, last, grid_rows, current, drawn](int sel, bool pad) {
        std::string sub = sel < 1 ? tr::str(tr::PR_EMBLEM_NONE) : tr::format(tr::PR_EMBLEM_N, {{"n", std::to_string(sel)}});
        std::string out = "<div class=\"emhead\"><div class=\"title\">" + html_escape(title) +
                          "</div><div class=\"sub\">" + html_escape(sub) + "</div></div>";
        out += "<div class=\"emwrap\"><div id=\"picture\" class=\"emgrid\" style=\"width: " + std::to_string(kWidth) +
               "dp; height: " + std::to_string(grid_rows * kCell) + "dp\">";
        for (int d = 0; d <= last; ++d) {
            std::string cls = d == current ? "em on" : "em";
            out += "<div " + menu_row_attrs(d, sel, cls) + " style=\"left: " + std::to_string(d % kPerRow * kCell) +
                   "dp; top: " + std::to_string(d / kPerRow * kCell) + "dp\">";
            if (d == 0)
                out += "\xE2\x80\x93";
            else if (!(*drawn)[std::size_t(d)])
                out += std::to_string(d);
            out += "</div>";
        }
        out += "</div></div>";
        out += foot(pad, {{"A", "Enter", tr::HINT_SELECT}, {"B", "Esc", tr::HINT_BACK}});
        return out;
    };

    page.on_event = [m](const SDL_Event& ev) {
        // Repeats are ignored, so holding the key that closes this page doesn't count as further
        // presses here.
        const bool key_back = ev.type == SDL_KEYDOWN && !ev.key.repeat &&
                              (ev.key.keysym.scancode == SDL_SCANCODE_ESCAPE ||
                               ev.key.keysym.scancode == SDL_SCANCODE_BACKSPACE);
        const bool pad_back = ev.type == SDL_CONTROLLERBUTTONDOWN && ev.cbutton.button == SDL_CONTROLLER_BUTTON_B;
        if (!key_back && !pad_back)
            return false;
        m->back();
        return true;
    };

    page.picture = [draw, last, drawn](SDL_Renderer* r, const SDL_FRect& box) {
        SDL_SetRenderDrawColor(r, 11, 16, 38, 255);
        SDL_RenderFillRect(r, nullptr);
        // Turns dp into pixels. In a box 1200 wide the scale is 2, so emblem 17 (column 2, row 1)
        // lands 170 right and 90 down, 56 on a side.
        const float s = box.w / float(kWidth);
        // Emblem 0 is "none" and has no picture.
        for (int i = 1; i <= last; ++i) {
            SDL_FRect rect{box.x + float(i % kPerRow * kCell + kMargin) * s,
                           box.y + float(i / kPerRow * kCell + kMargin) * s, kPicture * s, kPicture * s};
            (*drawn)[std::size_t(i)] = draw(r, i, rect);
        }
    };
    menu.push(std::move(page));
}

} // namespace online_menu
