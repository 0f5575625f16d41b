// The overlay's simple pieces: toast, banner, notice, which of them show, the design height and the hints bar.
#include "ui/menu.h"

#include "ui/html.h"
#include "ui/tr.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

// Writes short messages into the overlay document and decides which of them show. The toast and
// notice methods store their text and then force the visibility update, which weighs both against
// the versus state and the open page; a page that carries its own notice gets the text in its own
// note element instead. The banner is written directly, and the update only changes its classes.
// The rest works out the design height and, for the current language, sets the fonts, document
// classes and key hints.
void game_menu::toast(const std::string& text, double seconds)
{
    if (std::getenv("ZK4PLAY_NO_TOASTS"))
        return;
    if (!ui->overlay_doc)
        return;
    if (Rml::Element* e = ui->overlay_doc->GetElementById("toast"))
        e->SetInnerRML(text.empty() ? std::string() : "<span>" + html_escape(text) + "</span>");
    toast_text = text;
    // No deadline is set here; the requested length is left in toast_pending, and an empty text
    // leaves 0 there.
    toast_deadline = 0;
    toast_pending = text.empty() ? 0 : seconds;
    update_overlay(true);
}

void game_menu::show_banner(const std::string& title, const std::string& sub, const std::string& key_text)
{
    // The joined texts identify the banner, so repeated calls with the same texts leave the
    // document alone. The line breaks keep "ab" with "c" apart from "a" with "bc".
    std::string key = title + "\n" + sub + "\n" + key_text;
    if (!ui->overlay_doc || key == banner_key)
        return;
    banner_key = key;
    // True for a single byte such as "?" but not for "A" or "Enter"; a character of several UTF-8
    // bytes does not count either. The cast is needed because isalnum is undefined for negative
    // values.
    bool sign = key_text.size() == 1 && !std::isalnum(static_cast<unsigned char>(key_text[0]));
    Rml::Element* e = ui->overlay_doc->GetElementById("banner");
    if (!e)
        return;
    if (!title.empty()) {
        std::string button;
        if (!key_text.empty())
            button = "<span class=\"button\"><span class=\"k" + std::string(sign ? " sign" : "") + "\">" +
                     html_escape(key_text) + "</span></span>";
        std::string sub_part = sub.empty() ? std::string() : "<div class=\"sub\">" + html_escape(sub) + "</div>";
        e->SetInnerRML("<div class=\"in\"><div class=\"title\">" + html_escape(title) + button + "</div>" + sub_part +
                       "</div>");
    } else {
        e->SetInnerRML("");
    }
    // The title alone decides: without one the banner is hidden, whatever the other texts are.
    e->SetProperty("visibility", title.empty() ? "hidden" : "visible");
    e->SetClass("high", false);
}

void game_menu::show_notice(const std::string& title, const std::string& sub, const std::string& small)
{
    std::string key = title + "\n" + sub + "\n" + small;
    if (!ui->overlay_doc || key == notice_key)
        return;
    notice_key = key;
    if (Rml::Element* e = ui->overlay_doc->GetElementById("notice")) {
        if (!title.empty()) {
            std::string rml = "<div class=\"card\"><div class=\"spin\"></div><div class=\"title\">" +
                              html_escape(title) + "</div>";
            if (!sub.empty())
                rml += "<div class=\"sub\">" + html_escape(sub) + "</div>";
            if (!small.empty())
                rml += "<div class=\"small\">" + html_escape(small) + "</div>";
            e->SetInnerRML(rml + "</div>");
        } else {
            e->SetInnerRML("");
        }
        e->SetProperty("visibility", title.empty() ? "hidden" : "visible");
    }
    // Must come after the visibility set above, since it hides the notice again when the open page
    // shows it itself. It also hides a toast while a notice is up.
    update_overlay(true);
}

void game_menu::update_overlay(bool force)
{
    if (!ui->overlay_doc)
        return;
    bool P = is_open && !pages.empty() && pages.back().html && pages.back().own_notice;
    // Two line breaks are the key of a notice whose three texts are all empty.
    bool N = notice_key != "\n\n";
    bool V = versus_end != 0;
    bool T = !V && !toast_text.empty() && !N && !P;
    // Holds the four flags and both texts, so an unforced call returns early unless one of them
    // changed. The letters only need to differ from the dash.
    std::string key = std::string(P ? "o" : "-") + (T ? "v" : "-") + (N ? "l" : "-") + (V ? "s" : "-") +
                      toast_text + "\n" + notice_key;
    if (!force && key == overlay_key)
        return;
    overlay_key = key;
    Rml::ElementDocument* doc = ui->overlay_doc;
    if (Rml::Element* e = doc->GetElementById("toast"))
        e->SetProperty("visibility", T ? "visible" : "hidden");
    if (Rml::Element* e = doc->GetElementById("banner")) {
        e->SetClass("low", N);
        e->SetClass("vs", V && !N);
    }
    if (Rml::Element* e = doc->GetElementById("notice"))
        e->SetProperty("visibility", N && !P ? "visible" : "hidden");
    if (P && ui->screen_doc) {
        std::string note = toast_text;
        // In the page's note a toast goes before the notice, which shows only when there is no
        // toast text.
        bool shows_notice = N && toast_text.empty();
        if (shows_notice) {
            // Takes the notice apart at its line breaks: "Saving\nPlease wait\n" has them at 6 and
            // 18, which gives "Saving: Please wait". The small text is dropped.
            size_t a = notice_key.find('\n');
            size_t b = notice_key.find('\n', a + 1);
            std::string title = notice_key.substr(0, a);
            std::string sub = notice_key.substr(a + 1, b - a - 1);
            note = sub.empty() ? title : title + ": " + sub;
        }
        if (Rml::Element* e = ui->screen_doc->GetElementById("pagenote")) {
            e->SetInnerRML(note.empty() ? std::string() : "<span>" + html_escape(note) + "</span>");
            e->SetClass("on", !note.empty());
            e->SetClass("notice", shows_notice);
        }
        if (Rml::Element* e = ui->screen_doc->GetElementById("pagehelp"))
            e->SetProperty("display", note.empty() ? "block" : "none");
    }
}

float game_menu::design_height() const
{
    if (!ui->context)
        return 720.0f;
    Rml::Vector2i d = ui->context->GetDimensions();
    if (d.x <= 0 || d.y <= 0)
        return 720.0f;
    float w = float(d.x), h = float(d.y);
    // The smaller scale fits 1280 by 720 into the window, so the result is not below 720. A 2560
    // by 1080 window has scales 2 and 1.5 and gives 720; 1280 by 960 has 1 and 1.33 and gives 960.
    return h / std::min(w / 1280.0f, h / 720.0f);
}

void game_menu::update_hints()
{
    if (!ui->context)
        return;
    static const char* const kKo[] = {"noto sans kr", "noto sans jp", "noto sans sc", "noto sans tc", "noto sans cyr"};
    static const char* const kJa[] = {"noto sans jp", "noto sans sc", "noto sans tc", "noto sans kr", "noto sans cyr"};
    static const char* const kSc[] = {"noto sans sc", "noto sans tc", "noto sans jp", "noto sans kr", "noto sans cyr"};
    static const char* const kTc[] = {"noto sans tc", "noto sans sc", "noto sans jp", "noto sans kr", "noto sans cyr"};
    static const char* const kOther[] = {"noto sans cyr", "noto sans jp", "noto sans kr", "noto sans sc",
                                         "noto sans tc"};
    int lang = tr::current_language;
    const char* const* order = lang == 1 ? kKo : lang == 2 ? kJa : lang == 3 ? kSc : lang == 4 ? kTc : kOther;
    // Each list must hold exactly five names, as the range is built with that fixed length.
    Rml::SetPreferredFallbackFamilies(Rml::StringList(order, order + 5));

    const tr::language& l = tr::languages[(lang >= 0 && lang < tr::kLanguageCount) ? lang : 0];
    std::string code = l.code;
    // A code such as "pt-br" becomes the class lang-pt_br.
    std::replace(code.begin(), code.end(), '-', '_');
    std::string cls = (l.cjk ? "cjk lang-" : "lang-") + code;
    for (Rml::ElementDocument* doc : {ui->menu_doc, ui->overlay_doc, ui->screen_doc})
        if (doc)
            doc->SetAttribute("class", cls);

    if (ui->menu_doc)
        if (Rml::Element* hint = ui->menu_doc->GetElementById("hint")) {
            const char* gap = " &nbsp;&nbsp;";
            std::string rml = key_span(tr::str(tr::KEYS_ARROWS)) + " / " + key_span(tr::str(tr::KEYS_DPAD)) + " " +
                              html_escape(tr::str(tr::HINT_CHOOSE));
            rml += gap + key_span(tr::str(tr::KEYS_LEFT_RIGHT)) + " " + html_escape(tr::str(tr::HINT_CHANGE));
            rml += gap + key_span("Enter") + " / " + key_span("A") + " " + html_escape(tr::str(tr::HINT_SELECT));
            rml += gap + key_span("Esc") + " / " + key_span("B") + " " + html_escape(tr::str(tr::HINT_BACK));
            hint->SetInnerRML(rml);
        }
    // Font resources are released after the fallback order changes and before the context update,
    // so that text is not laid out with data from the old order. An open menu is then refreshed,
    // as its labels may have changed language.
    Rml::ReleaseFontResources();
    ui->context->Update();
    if (is_open)
        refresh();
}
