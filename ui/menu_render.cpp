// Rendering the top page: rows into the menu document, own-RML pages into the screen document, the note line and scrolling.
#include "ui/menu.h"

#include "ui/html.h"
#include "ui/tr.h"

#include <cmath>
#include <cstdio>

namespace {

// Draws the top page of the menu stack and keeps its selected row in view. A page with an RML
// callback of its own goes into the screen document, where the selection is checked against the
// laid-out rows and the lists are scrolled in place. Other pages have their rows built as RML in
// the menu document, and the last two methods then fit the note and scroll. Ids made of r and the
// row index tie the markup to the selected index in both.
std::string px(float v)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%fpx", double(v));
    return buf;
}

bool inside(const Rml::Element* e, const Rml::Element* container)
{
    for (; e; e = e->GetParentNode())
        if (e == container)
            return true;
    return false;
}

} // namespace

// Needs an up-to-date layout: a row counts as visible only if its element exists and has a width,
// so one the page left out gives false.
bool game_menu::row_visible(int row) const
{
    if (!ui->screen_doc)
        return false;
    Rml::Element* e = ui->screen_doc->GetElementById("r" + std::to_string(row));
    return e && e->GetOffsetWidth() > 0;
}

void game_menu::render_page()
{
    if (pages.empty() || !started())
        return;
    menu_page& page = pages.back();
    shown_rows.clear();
    for (const menu_item& it : page.items)
        shown_rows.push_back({it.key, it.label});
    shown_depth = pages.size();
    shown_title = page.title;

    // Without a screen document, even a page with its own RML falls through to the plain rows
    // below.
    if (page.html && ui->screen_doc) {
        Rml::ElementDocument* doc = ui->screen_doc;
        if (is_open) {
            doc->Show();
            ui->menu_doc->Hide();
            if (ui->overlay_doc)
                ui->overlay_doc->PullToFront();
            set_text_input(page.text_input && !pad_mode);
        } else if (text_input_on) {
            set_text_input(false);
        }
        Rml::Element* screen = doc->GetElementById("screen");
        if (!screen)
            return;
        design_height_drawn = int(std::lround(design_height()));
        screen->SetInnerRML(page.html(selected, pad_mode));
        if (page.picture)
            doc->SetProperty("background-color", "transparent");
        else
            doc->RemoveProperty("background-color");
        mouse_moved = false;
        doc->UpdateDocument();

        // The page may not show the selected row. Its start row is tried first, then the first
        // visible row that is not info; with neither, the selection stays. A new choice needs a
        // second render, since the RML depends on the selected index.
        if (!row_visible(selected)) {
            int found = -1;
            if (page.start >= 0 && row_visible(page.start))
                found = page.start;
            for (int i = 0; found < 0 && i < int(page.items.size()); ++i)
                if (!page.items[i].info && row_visible(i))
                    found = i;
            if (found >= 0 && found != selected) {
                selected = found;
                screen->SetInnerRML(page.html(selected, pad_mode));
                doc->UpdateDocument();
            }
        }

        Rml::ElementList lists;
        doc->GetElementsByClassName(lists, "scrolls");
        // Replacing the RML makes new list elements, so the offset is kept here and put back;
        // another title starts from the top.
        if (scroll_title != page.title) {
            scroll_title = page.title;
            scroll_top = 0;
        }
        Rml::Element* sel = doc->GetElementById("r" + std::to_string(selected));
        for (Rml::Element* E : lists) {
            doc->UpdateDocument();
            E->SetScrollTop(scroll_top);
            std::string data_row = E->GetAttribute<std::string>("data-row", "");
            // A list with data-row is placed by row number, not by the selection: data-row 3 with
            // a first child 40 high scrolls to 120.
            if (!data_row.empty() && E->GetNumChildren() > 0) {
                E->SetScrollTop(E->GetFirstChild()->GetOffsetHeight() * float(std::atoi(data_row.c_str())));
            } else if (sel && inside(sel, E)) {
                // Absolute positions already include the scrolling, so the offset is added back to
                // get the place in the content: a row at 340, in a list whose client area starts
                // at 100 and is scrolled by 80, gives 320.
                float T = sel->GetAbsoluteTop() - (E->GetAbsoluteTop() + E->GetClientTop()) + E->GetScrollTop();
                float H = sel->GetOffsetHeight();
                float S = E->GetScrollTop();
                float C = E->GetClientHeight();
                if (H > 0) {
                    // Offsets land on multiples of the row height, so rows of equal height are not
                    // cut at the top. With H 40 and C 300, a row at T 320 needs 60, which rounds
                    // up to 80. The 0.01 absorbs float noise that would otherwise shift the result
                    // by a row.
                    if (T < S)
                        E->SetScrollTop(std::floor(T / H + 0.01f) * H);
                    else if (T + H > C + S)
                        E->SetScrollTop(std::ceil((T + H - C) / H - 0.01f) * H);
                }
            }
            scroll_top = E->GetScrollTop();
            doc->UpdateDocument();
            float C = E->GetClientHeight();
            float top = E->GetAbsoluteTop() + E->GetClientTop();
            for (int i = 0; i < E->GetNumChildren(); ++i) {
                Rml::Element* c = E->GetChild(i);
                float ct = c->GetAbsoluteTop();
                float cb = ct + c->GetOffsetHeight();
                c->SetClass("cut", ct < top - 0.5f || cb > top + C + 0.5f);
            }
            bool up = scroll_top > 0.5f;
            // Taking the larger height means content shorter than the list does not report more
            // below; half a pixel of slack absorbs rounding.
            bool down = scroll_top + C < std::max(E->GetScrollHeight(), C) - 0.5f;
            for (Rml::Element* x : {E, E->GetParentNode()})
                if (x) {
                    x->SetClass("more-up", up);
                    x->SetClass("more-down", down);
                }
        }
        // Forced, because the page's RML was just replaced and its note element must be filled
        // again even when the overlay state is unchanged.
        update_overlay(true);
        return;
    }

    Rml::ElementDocument* doc = ui->menu_doc;
    if (is_open) {
        doc->Show();
        if (ui->screen_doc)
            ui->screen_doc->Hide();
        if (ui->overlay_doc)
            ui->overlay_doc->PullToFront();
    }
    if (text_input_on)
        set_text_input(false);

    std::string crumb;
    // Starts at 1 to leave out the root page, so the crumb is empty there.
    for (size_t i = 1; i < pages.size(); ++i)
        crumb += (i > 1 ? "  /  " : "") + pages[i].title;
    if (Rml::Element* e = doc->GetElementById("crumb"))
        e->SetInnerRML(html_escape(crumb));
    if (Rml::Element* e = doc->GetElementById("panel"))
        e->SetClass("wide", page.wide);

    bool capturing = bool(capture_handler);
    std::string rml;
    for (int n = 0; n < int(page.items.size()); ++n) {
        const menu_item& it = page.items[n];
        rml += "<div class=\"row";
        if (it.info)
            rml += " info";
        if (it.heading)
            rml += " heading";
        if (it.sub)
            rml += " sub";
        if (it.big)
            rml += " big";
        if (n == selected)
            rml += " selected";
        if (it.html)
            rml += " drawn";
        rml += "\" id=\"r" + std::to_string(n) + "\">";
        if (it.html)
            rml += it.html();
        else
            rml += "<span class=\"label\">" + html_escape(it.label) + "</span>";
        if (it.value && !it.html) {
            rml += "<span class=\"value\">";
            bool arrows = it.change && !(capturing && n == selected);
            if (arrows)
                rml += "<span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>";
            rml += html_escape(it.value());
            if (arrows)
                rml += "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span>";
            rml += "</span>";
        }
        rml += "</div>";
        // The status line is an extra div without an id, so it does not shift the row numbers.
        // Without a status_ok callback it is marked as an error.
        if (it.status) {
            std::string st = it.status();
            if (!st.empty())
                rml += "<div class=\"row info " + std::string(it.status_ok && it.status_ok() ? "good" : "error") +
                       "\"><span class=\"label\">" + html_escape(st) + "</span></div>";
        }
    }
    if (Rml::Element* e = doc->GetElementById("rows"))
        e->SetInnerRML(rml);
    mouse_moved = false;
    scroll_to_selected();
    update_note();
    update_overlay(false);
}

void game_menu::update_note()
{
    if (!ui->menu_doc)
        return;
    Rml::Element* note = ui->menu_doc->GetElementById("note");
    if (!note)
        return;
    if (capture_handler) {
        note->SetInnerRML("<span class=\"key\">" + html_escape(capture_prompt) + "</span>");
    } else if (!pages.empty()) {
        const menu_page& page = pages.back();
        const std::string* text = &page.note;
        if (selected >= 0 && selected < int(page.items.size()) && !page.items[selected].help.empty())
            text = &page.items[selected].help;
        note->SetInnerRML(html_escape(*text));
    }
    // Sizes set by an earlier call are cleared first, so that measuring starts from the style
    // sheet's size.
    note->RemoveProperty("font-size");
    note->RemoveProperty("line-height");
    if (tr::current_language == 0 || !ui->context)
        return;
    ui->menu_doc->UpdateDocument();
    float r = ui->context->GetDensityIndependentPixelRatio();
    // Shrinks the text step by step until it fits, stopping at 14 even if it still overflows. At
    // 17 and a ratio of 1.5 the font is 25.5px and the line height about 28.3px.
    for (int n = 17; n >= 14; --n) {
        float client = note->GetClientHeight();
        if (!(std::max(note->GetScrollHeight(), client) > client + 1))
            break;
        note->SetProperty("font-size", px(float(n) * r));
        note->SetProperty("line-height", px(float(n) * 20.0f / 18.0f * r));
        ui->menu_doc->UpdateDocument();
    }
}

void game_menu::scroll_to_selected()
{
    if (!ui->menu_doc)
        return;
    Rml::Element* rows = ui->menu_doc->GetElementById("rows");
    Rml::Element* row = ui->menu_doc->GetElementById("r" + std::to_string(selected));
    if (!rows || !row)
        return;
    ui->menu_doc->UpdateDocument();
    float T = row->GetOffsetTop();
    float H = row->GetOffsetHeight();
    float C = rows->GetClientHeight();
    float S = rows->GetScrollTop();
    if (std::max(rows->GetScrollHeight(), C) > C + 1.5f && top_title() != last_overflow_title) {
        last_overflow_title = top_title();
        std::fprintf(stderr, "menu: the page \"%s\" doesn't fit: its rows scroll\n", last_overflow_title.c_str());
    }
    // Scrolls only as far as needed: with T 500, H 40 and C 400, an offset of 0 becomes 140, and a
    // row already in view moves nothing.
    if (S > T)
        rows->SetScrollTop(T);
    else if (T + H > C + S)
        rows->SetScrollTop(T + H - C);
}
