// Unlock cards sliding over the game, and the player card panels laid out in the game picture's coordinates.
#include "ui/menu.h"

#include "ui/html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Counts UTF-8 characters by skipping the continuation bytes 0x80 to 0xBF, so a two-byte letter
// counts once.
int characters(const std::string& s)
{
    int n = 0;
    for (unsigned char c : s)
        if (!(c >= 0x80 && c <= 0xBF))
            ++n;
    return n;
}

// Scales game units (a 640x480 picture) into window pixels.
struct CardLayout {
    // s is window pixels per game unit. left and top are already window pixels, which is why
    // placed() adds them after scaling.
    float s, left, top;
    // For boxes nested in a panel that placed() has positioned: the picture's offset is left out,
    // or it would count twice.
    std::string box(float x, float y, float w, float h) const
    {
        return "left:" + px_text(x * s) + ";top:" + px_text(y * s) + ";width:" + px_text(w * s) +
               ";height:" + px_text(h * s) + ";";
    }
    std::string placed(float x, float y, float w, float h) const
    {
        return "left:" + px_text(x * s + left) + ";top:" + px_text(y * s + top) + ";width:" + px_text(w * s) +
               ";height:" + px_text(h * s) + ";";
    }
    std::string font(float size) const
    {
        // Lines are a tenth taller than the font: size 22 at s = 2 gives a 44px font on a 48px
        // line.
        return "font-size:" + px_text(size * s) + ";line-height:" + px_text(s * size * 1.1f) + ";";
    }
};

} // namespace

std::string px_text(float v)
{
    // Rounds to whole pixels, halves away from zero, so 2.5 becomes 3px.
    return std::to_string(std::lround(v)) + "px";
}

std::string box_style(float s, float x, float y, float w, float h)
{
    return CardLayout{s, 0, 0}.box(x, y, w, h);
}

std::string placed_box_style(float s, float left, float top, float x, float y, float w, float h)
{
    return CardLayout{s, left, top}.placed(x, y, w, h);
}

std::string font_style(float s, float size)
{
    return CardLayout{s, 0, 0}.font(size);
}

void game_menu::add_unlock_card(const UnlockCard& card)
{
    // The number goes into the element's id, by which run_cards finds the card again to animate
    // it, so it must differ between queued cards.
    int id = ++card_counter;
    std::string small;
    // Seven or more characters add the "long" class; the count is of characters, not bytes, so
    // accented text is not classed as long too early.
    if (!card.small_text.empty())
        small = "<div class=\"small" + std::string(characters(card.small_text) >= 7 ? " long" : "") + "\">" +
                html_escape(card.small_text) + "</div>";
    std::string sub = card.sub_line.empty() ? std::string() : "<div class=\"sub\">" + html_escape(card.sub_line) + "</div>";
    std::string rml = "<div class=\"ucard\" id=\"uc" + std::to_string(id) + "\"><div class=\"badge" +
                      std::string(card.word_badge ? " word" : "") + "\"><div class=\"big\">" +
                      html_escape(card.big_text) + "</div>" + small + "</div><div class=\"text\"><div class=\"label\">" +
                      html_escape(card.label_text) + "</div><div class=\"title\">" + html_escape(card.title_text) +
                      "</div>" + sub + "</div><div class=\"shine\"></div></div>";
    // A shown_at of 0 marks a card that is still waiting; run_cards puts the start time there, and
    // the 5 seconds count from then.
    cards.push_back({rml, 0, 5.0, id});
    // At most 16 cards are kept. The oldest goes first, even if it is on show.
    if (cards.size() > 16)
        cards.erase(cards.begin());
}

// Moves the queue on by one frame: drops finished cards, starts at most one waiting card, rebuilds
// the markup if the set on show changed, then sets each card's slide and opacity from its age.
void game_menu::run_cards()
{
    if (!ui->overlay_doc) {
        cards.clear();
        return;
    }
    std::uint64_t t = now();
    cards.erase(std::remove_if(cards.begin(), cards.end(),
                               [&](const QueuedCard& c) {
                                   return c.shown_at != 0 &&
                                          t >= c.shown_at + std::uint64_t(c.display_seconds * 1000.0);
                               }),
                cards.end());
    int showing = int(std::count_if(cards.begin(), cards.end(), [](const QueuedCard& c) { return c.shown_at != 0; }));
    // Cards start in queue order, at least 500 ms apart, with no more than five on show. An open
    // menu holds back new ones, while the time of those already started runs on.
    if (!is_open && showing < 5 && t >= last_card_start + 500)
        for (QueuedCard& c : cards)
            if (c.shown_at == 0) {
                c.shown_at = last_card_start = t;
                break;
            }
    std::string rml;
    for (const QueuedCard& c : cards)
        if (c.shown_at != 0)
            rml += c.card_rml;
    // The markup is replaced only when it differs, since that recreates the elements. The lookups
    // by id come after this, so they find the new ones.
    if (rml != cards_rml) {
        cards_rml = rml;
        if (Rml::Element* e = ui->overlay_doc->GetElementById("cards"))
            e->SetInnerRML(rml);
    }
    for (const QueuedCard& c : cards) {
        if (c.shown_at == 0)
            continue;
        Rml::Element* e = ui->overlay_doc->GetElementById("uc" + std::to_string(c.card_id));
        if (!e)
            continue;
        // k is how far the card is out: 1 is 520dp aside and fully transparent, 0 is at rest. With
        // the menu open it stays 1, which hides the card.
        double k = 1;
        if (!is_open) {
            double s = double(t - c.shown_at) / 1000.0;
            // a falls from 1 to 0 in the first 0.35 seconds and b rises from 0 to 1 in the last
            // 0.35, both cubed. At 0.175 seconds a is 0.125, so the card sits at 65dp with opacity
            // 0.875.
            double a = std::pow(1 - std::min(s / 0.35, 1.0), 3);
            double b = std::pow(std::clamp((s - (c.display_seconds - 0.35)) / 0.35, 0.0, 1.0), 3);
            k = std::max(a, b);
        }
        e->SetProperty("left", std::to_string(int(520 * k)) + "dp");
        char opacity[32];
        std::snprintf(opacity, sizeof opacity, "%f", 1 - k);
        e->SetProperty("opacity", opacity);
    }
}

void game_menu::show_player_cards(std::int32_t mode, bool full, const PlayerCardPanel sides[2], float x, float y,
                                  float width, float height, bool compact)
{
    if (!ui->overlay_doc)
        return;
    // The 4:3 picture fills the height and is centred across the width: in a 1280x720 area at x =
    // 0, s is 1.5, the picture 960 wide and left 160.
    CardLayout L{height / 480.0f, x + (width - height * 4.0f / 3.0f) / 2.0f, y};
    std::string rml;
    // An open menu or another mode leaves the markup empty, and the comparison at the end then
    // clears panels drawn earlier.
    if (!is_open && L.s > 0 && (mode == 1 || mode == 2))
        for (int side = 0; side < 2; ++side) {
            const PlayerCardPanel& p = sides[side];
            if (!p.shown)
                continue;
            std::string sc = side == 0 ? "" : " right";
            std::string name = html_escape(p.player_name);
            if (mode == 2) {
                // The two sides mirror each other: 382 + 250 leaves the same 8 units on the right
                // as on the left. The full form is taller because the rank moves from the name's
                // line to one of its own, with the record below.
                float x0 = side == 0 ? 8 : 382;
                float h0 = full ? 54 : 18;
                rml += "<div class=\"cfight" + sc + "\" style=\"" + L.placed(x0, 80, 250, h0) + "\">";
                std::string rank = !p.rank_text.empty() && !full ? "  ·  " + html_escape(p.rank_text) : "";
                rml += "<div class=\"cline\" style=\"" + L.font(11) + "\">" + name + rank + "</div>";
                if (full)
                    rml += "<div class=\"ctitle\" style=\"" + L.font(22) + "\">" + html_escape(p.rank_text) +
                           "</div><div class=\"cline rec\" style=\"" + L.font(11) + "\">" +
                           html_escape(p.record_text) + "</div>";
                rml += "</div>";
                continue;
            }
            // x0 and y0 place the panel in the picture; m is the badge's inset from the panel's
            // left edge.
            float x0, y0, m;
            if (compact) {
                x0 = side == 0 ? 12 : 386;
                y0 = 5;
                m = side == 0 ? 18 : 4;
            } else {
                x0 = side == 0 ? 6 : 392;
                y0 = 26;
                m = side == 0 ? 10 : 4;
            }
            float q = p.badge_word ? 46 : 26;
            rml += "<div class=\"cpanel" + sc + std::string(compact ? "" : " plate") + "\" style=\"" +
                   L.placed(x0, y0, 241, 62) + "\">";
            if (!p.badge_text.empty()) {
                rml += "<div class=\"cbadge" + std::string(p.badge_word ? " word" : "") + "\" style=\"" +
                       L.box(m, 3, q, 26) + "\"><div class=\"big\" style=\"" + L.font(p.badge_word ? 9.5f : 15) +
                       "\">" + html_escape(p.badge_text) + "</div>";
                if (!p.badge_unit.empty())
                    rml += "<div class=\"small\" style=\"" + L.font(6) + "\">" + html_escape(p.badge_unit) + "</div>";
                rml += "</div>";
            }
            // The width shrinks by what the badge takes, so the name's box ends at 220 units for
            // either badge width. The badge's room is kept even when it has no text.
            rml += "<div class=\"cname\" style=\"" + L.box(m + q + 6, 6, 214 - m - q, 24) + L.font(19) + "\">" + name +
                   "</div>";
            rml += "<div class=\"crank\" style=\"" + L.box(m + 2, 41, 110, 20) + L.font(13) + "\">" +
                   html_escape(p.rank_text) + "</div>";
            rml += "<div class=\"crec\" style=\"" + L.box(100, 42, side == 0 ? 136 : 122, 20) + L.font(12) + "\">" +
                   html_escape(p.record_text) + "</div></div>";
        }
    // Callers may pass the same panels repeatedly; the document is touched only when the markup
    // differs.
    if (rml != panels_rml) {
        panels_rml = rml;
        if (Rml::Element* e = ui->overlay_doc->GetElementById("panels"))
            e->SetInnerRML(rml);
    }
}
