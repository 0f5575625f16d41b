// The versus screen before an online match and the net status line during it.
#include "ui/menu.h"

#include "ui/html.h"
#include "ui/tr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Builds markup for two parts of the overlay document: the "vs" element, which pairs two players
// with flags, labels and names, and the "net" element, which shows connection figures as a row of
// cells. Both paths compare the new markup with the last one stored and leave the document alone
// when nothing changed, so they can be called repeatedly. The versus path also keeps a display
// period that later calls can extend. The status path reads the global below, so it must be filled
// in before show_net_stats runs.
NetStats net_stats;

namespace {

// ISO 3166-1 alpha-2 with the exceptionally reserved and user-assigned codes
// that flag sets carry, in alphabetical order.
const char kCountryCodes[] =
    "ad ae af ag ai al am ao aq ar as at au aw ax az "
    "ba bb bd be bf bg bh bi bj bl bm bn bo bq br bs bt bv bw by bz "
    "ca cc cd cf cg ch ci ck cl cm cn co cp cr cu cv cw cx cy cz "
    "de dg dj dk dm do dz "
    "ec ee eg eh er es et eu "
    "fi fj fk fm fo fr "
    "ga gb gd ge gf gg gh gi gl gm gn gp gq gr gs gt gu gw gy "
    "hk hm hn hr ht hu "
    "ic id ie il im in io iq ir is it "
    "je jm jo jp "
    "ke kg kh ki km kn kp kr kw ky kz "
    "la lb lc li lk lr ls lt lu lv ly "
    "ma mc md me mf mg mh mk ml mm mn mo mp mq mr ms mt mu mv mw mx my mz "
    "na nc ne nf ng ni nl no np nr nu nz "
    "om "
    "pa pc pe pf pg ph pk pl pm pn pr ps pt pw py "
    "qa "
    "re ro rs ru rw "
    "sa sb sc sd se sg sh si sj sk sl sm sn so sr ss st sv sx sy sz "
    "tc td tf tg th tj tk tl tm tn to tr tt tv tw tz "
    "ua ug um un us uy uz "
    "va vc ve vg vi vn vu "
    "wf ws "
    "xk xx "
    "ye yt "
    "za zm zw";

// Characters of a UTF-8 text, a wide CJK character counting twice.
int display_width(const std::string& s)
{
    // Counts lead bytes only, since continuation bytes 0x80 to 0xBF belong to a character already
    // counted. Lead bytes 0xE3 to 0xED begin the three-byte range that holds kana, CJK ideographs
    // and Hangul, so "あa" gives 2 + 1 = 3.
    int n = 0;
    for (unsigned char c : s) {
        if (c >= 0x80 && c <= 0xBF)
            continue;
        n += (c >= 0xE3 && c <= 0xED) ? 2 : 1;
    }
    return n;
}

std::string shortened(const std::string& name)
{
    return name.size() > 10 ? name.substr(0, 9) + "…" : name;
}

std::string fmt(const char* format, double v)
{
    // The format must take exactly one double. Output beyond 63 characters is cut off.
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

} // namespace

const char* country_codes()
{
    return kCountryCodes;
}

int country_code_count()
{
    // Each code takes three bytes with its space, but the last has none, hence the + 1: "ad ae" is
    // 5 bytes long and (5 + 1) / 3 = 2.
    return int((std::strlen(kCountryCodes) + 1) / 3);
}

std::string country_flag(const std::string& code)
{
    if (code.size() != 2)
        return std::string();
    // Setting bit 0x20 lowercases ASCII letters, so "DE" finds "de". Only a pair found in the
    // table reaches the markup, which is why it needs no escaping; an unknown code gives an empty
    // string.
    std::string c{char(code[0] | 0x20), char(code[1] | 0x20)};
    // Codes stand at every third byte; the last one ends the string.
    for (size_t i = 0; i + 2 <= sizeof kCountryCodes - 1; i += 3)
        if (kCountryCodes[i] == c[0] && kCountryCodes[i + 1] == c[1])
            return "<img class=\"vflag\" sprite=\"flag-" + c + "\"/>";
    return std::string();
}

std::string footer_div(const char* cls, const std::string& text)
{
    // No text means no element at all, not an empty one. The class name goes in unescaped, so pass
    // only fixed names.
    if (text.empty())
        return std::string();
    return "<div class=\"ft " + std::string(cls) + "\">" + html_escape(text) + "</div>";
}

void game_menu::show_versus(const Versus& v, double seconds)
{
    if (!ui->overlay_doc)
        return;
    Rml::Element* vs = ui->overlay_doc->GetElementById("vs");
    if (!vs)
        return;
    std::string rml = "<div class=\"fl left\">" + country_flag(v.left_country) + "</div><div class=\"pl left\">" +
                      html_escape(v.left_label) + "</div><div class=\"nm left\">" + html_escape(v.left_name) +
                      "</div>" + footer_div("left", v.left_footer);
    rml += "<div class=\"fl right\">" + country_flag(v.right_country) + "</div><div class=\"pl right\">" +
           html_escape(v.right_label) + "</div><div class=\"nm right\">" + html_escape(v.right_name) + "</div>" +
           footer_div("right", v.right_footer);
    rml += "<div class=\"badge\"><div>VS</div></div><div class=\"bar" + std::string(v.sub_text.empty() ? " one" : "") +
           "\"><div class=\"line" + std::string(v.relay ? " relay" : "") + "\"><span class=\"dot\"></span>" +
           html_escape(v.link_text) + "</div><div class=\"sub\">" + html_escape(v.sub_text) + "</div></div>";
    // The span is seconds times 1000 because now() is compared with it in milliseconds.
    std::uint64_t t = now();
    std::uint64_t span = std::uint64_t(seconds * 1000.0);
    // Rebuild when the period has run out or the content differs. An identical call during the
    // period skips to the end and only extends the time.
    if (!(t < versus_end && rml == versus_rml)) {
        versus_rml = rml;
        vs->SetInnerRML(rml);
        // The new children must be laid out before GetOffsetWidth below can return their real
        // width.
        ui->overlay_doc->UpdateDocument();
        if (ui->context) {
            float dp = ui->context->GetDensityIndependentPixelRatio();
            // Each name may use half the context width less 162dp. At 1920 pixels and a ratio of 1
            // that is 960 - 162 = 798.
            float available = float(ui->context->GetDimensions().x) * 0.5f - 162.0f * dp;
            for (int i = 0; i < vs->GetNumChildren(); ++i) {
                Rml::Element* c = vs->GetChild(i);
                if (!c->IsClassSet("nm"))
                    continue;
                float width = c->GetOffsetWidth();
                if (width > available) {
                    // Shrinks in proportion to the overflow: a name 1000 wide with 798 available
                    // gets 92 * 0.798, about 73px. The 0.3 floor also covers a tiny or negative
                    // available width. The ratio is already multiplied in, so the unit is px.
                    float size = 92.0f * dp * std::max(0.3f, available / width);
                    c->SetProperty("font-size", fmt("%fpx", double(size)));
                }
            }
        }
        vs->SetProperty("visibility", "visible");
        versus_menu_hidden = false;
        // Only a fresh period sets the start time. Content that changes during a running period
        // keeps the old start and falls through to the extension.
        if (t >= versus_end) {
            versus_start = t;
            versus_end = versus_start + span;
            return;
        }
    }
    // A call can lengthen the period but never shorten it: with the end at 5000 and t at 3000, a
    // span of 1000 leaves 5000, while 4000 moves it to 7000.
    versus_end = std::max(versus_end, t + span);
}

void game_menu::set_net(const std::string& markup, const char* cls)
{
    // The class is part of the key, so a change of colour class alone still updates the element.
    // The markup is inserted as is, so callers must escape any text in it.
    std::string key = markup + "\n" + cls;
    if (!ui->overlay_doc || key == net_key)
        return;
    // Stored only once a document exists, so a call made before that does not suppress a later
    // identical one.
    net_key = key;
    if (Rml::Element* e = ui->overlay_doc->GetElementById("net")) {
        e->SetInnerRML(markup);
        e->SetAttribute("class", cls);
    }
}

void game_menu::set_net_text(const std::string& text)
{
    // Empty text clears the line, dot included.
    set_net(text.empty() ? std::string() : "<span class=\"dot\"></span>" + html_escape(text), "plain good");
}

void game_menu::show_net_stats()
{
    const NetStats& n = net_stats;
    std::string dot = ui->mono_font ? "●" : "•";
    std::string next;
    if (!n.next_name.empty())
        next = table_cell(tr::c_str(tr::ROOM2_TAG_NEXT), shortened(n.next_name), 150, n.next_is_me ? "next me" : "next");
    // The caps here and on ping limit the digits, as the cells have fixed widths.
    int watchers = std::min(n.watchers, 99999);
    if (n.watching) {
        std::string head = n.watchers > 0 ? tr::format(tr::CELL_WATCHING_N, {{"n", std::to_string(watchers)}})
                                               : tr::str(tr::CELL_WATCHING);
        std::string table = "<div class=\"row\"><div class=\"c name\" style=\"width: 166dp;\"><span class=\"v\">" +
                            html_escape(head) + "</span><span class=\"dot\">" + dot + "</span></div>";
        if (!n.score_line.empty())
            table += table_cell("", n.score_line, 220, "mid");
        table += next + "</div>";
        // A spectator's line is fair for any quality above 0 and never poor.
        set_net(table, n.quality > 0 ? "cells fair" : "cells good");
        return;
    }
    std::string row = "<div class=\"row\"><div class=\"c name\" style=\"width: 118dp;\"><span class=\"v\">" +
                      html_escape(shortened(n.name)) + "</span><span class=\"dot\">" + dot + "</span></div>";
    // While interrupted, one wide cell replaces ping, delay and rollback.
    if (n.interrupted) {
        row += table_cell("", tr::str(tr::CELL_INTERRUPTED), 222, "lost");
    } else {
        row += table_cell(tr::c_str(tr::CELL_PING), std::to_string(std::min(n.ping_ms, 9999)), 86, "");
        row += table_cell(tr::c_str(tr::CELL_DELAY), std::to_string(n.delay), 76, "");
        row += table_cell(tr::c_str(tr::CELL_RB), std::to_string(n.rollback), 50, "");
    }
    row += table_cell("", tr::str(n.relay ? tr::CELL_RELAY : tr::CELL_DIRECT), 78,
                      n.relay ? "via relay" : "via direct");
    // 1 means the other player is behind, 2 means this one; other values add no cell.
    if (n.behind == 1 || n.behind == 2) {
        std::string text = tr::str(n.behind == 1 ? tr::CELL_THEM_BEHIND : tr::CELL_ME_BEHIND);
        // The width follows the translated text: five Latin letters give 18 + 8 * 5 = 58.
        row += table_cell("", text, 18 + 8 * display_width(text), "slow");
    }
    if (n.watchers > 0)
        row += table_cell(tr::c_str(tr::CELL_WATCHING), std::to_string(watchers), 112, "eye");
    row += next + "</div>";
    std::string table = row;
    // The detailed figures form a second row above the main one, left out during an interruption.
    if (n.detailed && !n.interrupted)
        table = "<div class=\"row two\">" + table_cell(tr::c_str(tr::CELL_JITTER), fmt("%.0f", n.jitter_ms), 92, "") +
                table_cell(tr::c_str(tr::CELL_RB_AVG), fmt("%.1f", n.rollback_avg), 92, "") +
                table_cell(tr::c_str(tr::CELL_AHEAD), fmt("%+.1f", n.ahead), 86, "") +
                table_cell(tr::c_str(tr::CELL_FRAME), fmt("%.1f", n.frame_ms), 92, "") + "</div>" + row;
    // Interruption overrides quality; otherwise 0 or less is good, 1 is fair and anything higher
    // is poor.
    const char* cls = n.interrupted ? "cells poor" : n.quality <= 0 ? "cells good" : n.quality == 1 ? "cells fair"
                                                                                                   : "cells poor";
    set_net(table, cls);
}
