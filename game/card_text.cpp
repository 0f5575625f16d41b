// The card texts: the texts in eight languages, their conversion to the
// game's one-byte text with the spare glyphs, the redirect of the game's
// text pointers, the game's word for a team, and the pictures' timing.
#include "game/card_text.h"

#include "board/board.h"
#include "game/game_ram.h"
#include "game/patches.h"
#include "settings/atomic_save.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace orvex2 {

using game_ram::read32;

namespace {

// Shows the card texts in the chosen language by writing converted texts over the game's own,
// aiming the game's pointers at them, and changing the team word and the font and label pictures.
// zk4_card_text is the entry: it first checks that earlier changes are still in RAM, then either
// puts everything back through restore or applies what is lacking through redirect and pictures.
// The Zk4CardText record carries the saved and written contents from call to call, so the same
// record must be passed each time. Letters outside ASCII borrow spare characters, whose glyphs are
// redrawn in the font picture.
constexpr std::string_view kTexts[kCardTextLanguages][kCardTexts] = {
    {"Saving results.", "Results saved.", "Card read.", "Don't remove card in play.", "Win to rank up", "Ranking match", "Hold P+K+G 1s to renew card", "TEAM"},
    {"Speichern...", "Gespeichert.", "Karte gelesen.", "Karte nicht entfernen.", "Sieg = Aufstieg", "Aufstiegskampf", "P+K+G 1s halten: neue Karte", "TEAM"},
    {"Guardando...", "Guardado.", "Tarjeta leída.", "No retires la tarjeta.", "Gana para subir", "Combate de ascenso", "P+K+G 1s: renovar tarjeta", "EQUIPO"},
    {"Sauvegarde...", "Sauvegardé.", "Carte lue.", "Ne retirez pas la carte.", "Gagnez pour monter", "Combat de promotion", "P+K+G 1s : nouvelle carte", "ÉQUIPE"},
    {"Salvataggio...", "Salvato.", "Carta letta.", "Non togliere la carta.", "Vinci per salire", "Incontro promozione", "P+K+G 1s: rinnova carta", "TEAM"},
    {"Zapisywanie...", "Zapisano.", "Karta odczytana.", "Nie wyjmuj karty.", "Wygraj, by awansować", "Walka o awans", "P+K+G 1s: nowa karta", "ZESPÓŁ"},
    {"Salvando...", "Salvo.", "Cartão lido.", "Não retire o cartão.", "Vença para subir", "Luta de promoção", "P+K+G 1s: renovar cartão", "EQUIPE"},
    {"Sonuçlar kaydediliyor.", "Sonuçlar kaydedildi.", "Kart okundu.", "Oyunda kartı çıkarma.", "Kazan, terfi et", "Terfi maçı", "P+K+G 1sn: kartı yenile", "TAKIM"},
};

// The game's own word for a team: three EUC-JP characters and a zero.
constexpr uint8_t kGameTeamWord[7] = {0xA5, 0xC1, 0xA1, 0xBC, 0xA5, 0xE0, 0x00};

// Pictures are searched for and put back into video RAM this seldom.
constexpr uint32_t kPictureCalls = 30;

// The end of the higher of the two text areas, so one size check covers both layouts.
constexpr size_t kMinRam = 0x2370B0;

void dump_font(const Board& board, int64_t at)
{
    static const char* const path = std::getenv("ZK4_FONT_DUMP");
    if (!path || !*path)
        return;
    // Written whole through a temporary, so a reader never sees half a font.
    save_file_atomically(path, board.video_ram.data() + at, kFontSize);
}

std::vector<uint8_t> vram_copy(const Board& board, int64_t at, size_t length)
{
    const uint8_t* p = board.video_ram.data() + at;
    return {p, p + length};
}

// Forgets the redirect without touching RAM. saved_bytes may stay, since it is read only by way of
// spans and redirect refills it.
void clear_texts(Zk4CardText& r)
{
    r.texts_on = 0;
    r.saved_pointers.clear();
    r.written_pointers.clear();
    r.spans.clear();
}

// Puts back only what the record says is changed. The bytes of the spans lie end to end in
// saved_bytes, in span order, so a running offset finds each one.
void restore(Board& board, const CardTextLayout& layout, Zk4CardText& r, long long tick)
{
    if (r.texts_on) {
        size_t from = 0;
        for (const TextSpan& s : r.spans) {
            game_ram::write_bytes(board, s.offset, r.saved_bytes.data() + from, s.length);
            from += s.length;
        }
        for (uint64_t p : r.saved_pointers)
            game_ram::write32(board, static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32));
        clear_texts(r);
    }
    if (r.team_on) {
        game_ram::write_bytes(board, layout.team_word, kGameTeamWord, 7);
        r.team_on = 0;
    }
    // The same two pictures as in pictures(), with the arguments the other way round.
    if (!r.label_changed.empty())
        replace_vram_blocks(board, r.label_changed, r.label_saved);
    if (!r.font_changed.empty())
        replace_vram_blocks(board, r.font_changed, r.font_saved);
    // Empty vectors are how pictures() knows that a picture has yet to be prepared.
    r.label_saved.clear();
    r.label_changed.clear();
    r.font_saved.clear();
    // Keeps the per-field count running while the texts are off, as pictures_due does while they
    // are on.
    r.font_changed.clear();
    if (tick == -1)
        ++r.calls;
}

// The texts in order, each into the first span (in span order) that still
// holds it, backing up when a later text finds no room.
bool place_texts(std::vector<TextSpan>& room, const std::vector<std::string>& texts, const std::vector<size_t>& order,
                 size_t k, std::vector<uint32_t>& places)
{
    if (k == order.size())
        return true;
    // One byte more for the closing zero.
    uint32_t need = static_cast<uint32_t>(texts[order[k]].size() + 1);
    for (TextSpan& s : room) {
        if (s.length < need)
            continue;
        places[order[k]] = s.offset;
        // Takes the front of the span for the deeper calls and gives it back after them, whatever
        // the result; only places keeps the answer. With spans of 20 and 12 and needs of 12, 10
        // and 10, the 12 first goes into the 20, the last 10 then finds no room, and the search
        // backs up to put the 12 into the 12 and both tens into the 20.
        s.offset += need;
        s.length -= need;
        bool done = place_texts(room, texts, order, k + 1, places);
        s.offset -= need;
        s.length += need;
        if (done)
            return true;
    }
    return false;
}

// All or nothing: it measures the game's texts, finds a place for each new one, and only then
// writes. An early return leaves RAM as it was and texts_on at 0, so the next call tries again.
void redirect(Board& board, const CardTextLayout& layout, Zk4CardText& r, const std::map<uint32_t, char>& slots,
              int language)
{
    r.saved_pointers.clear();
    r.written_pointers.clear();
    std::vector<TextSpan> spans;
    std::vector<uint64_t> saved;
    const uint8_t* ram = board.system_ram.data();
    for (size_t i = 0; i < layout.texts; ++i) {
        uint32_t at = layout.pointer_words[i];
        uint32_t w = read32(board, at);
        uint32_t t = w & 0xFFFFFF;
        // One pointer that does not aim into the text area means the game's texts are not in
        // place, and the whole redirect is put off.
        if ((w >> 24) != 0x0C || t < layout.area_begin || t >= layout.area_end)
            return;
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(ram + t, 0, layout.area_end - t));
        if (!zero)
            return;
        TextSpan s{t, static_cast<uint32_t>(zero - (ram + t)) + 1};
        // Texts that overlap end at the same zero; their bytes are counted once.
        auto same_end = std::find_if(spans.begin(), spans.end(), [&](const TextSpan& e) {
            // Pointers to 0x100 and 0x104 that both end at the zero at 0x10A share one span, 0x100
            // with length 11. The earlier start wins, whichever pointer comes first.
            return e.offset + e.length == s.offset + s.length;
        });
        if (same_end == spans.end()) {
            spans.push_back(s);
        } else if (s.offset < same_end->offset) {
            *same_end = s;
        }
        saved.push_back(at | uint64_t{w} << 32);
    }
    std::vector<std::string> texts(layout.texts);
    for (size_t i = 0; i < layout.texts; ++i)
        texts[i] = card_game_text(card_text(language, static_cast<int>(i)), slots);
    std::vector<size_t> order(layout.texts);
    std::iota(order.begin(), order.end(), 0);
    // Longest first, as long texts have the fewest spans to go to and the search then backs up
    // less. The sizes are in converted bytes, one per character.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return texts[a].size() > texts[b].size(); });
    std::vector<TextSpan> room = spans;
    std::vector<uint32_t> places(layout.texts);
    if (!place_texts(room, texts, order, 0, places))
        return;
    r.spans = spans;
    // Must be saved before the loop below writes over the same spans.
    r.saved_bytes.clear();
    for (const TextSpan& s : spans)
        r.saved_bytes.insert(r.saved_bytes.end(), ram + s.offset, ram + s.offset + s.length);
    r.saved_pointers = saved;
    for (size_t i : order) {
        std::vector<uint8_t> bytes(texts[i].begin(), texts[i].end());
        bytes.push_back(0);
        game_ram::write_bytes(board, places[i], bytes.data(), bytes.size());
        uint32_t value = game_ram::kRamBase | places[i];
        game_ram::write32(board, layout.pointer_words[i], value);
        r.written_pointers.push_back(layout.pointer_words[i] | uint64_t{value} << 32);
    }
    r.texts_on = 1;
}

// A tick of -1 makes the record's own counter decide, so the 30th such call is the first one due.
// Frame 0 and each multiple of 30 are due as well; other negative ticks are not.
bool pictures_due(Zk4CardText& r, long long tick)
{
    if (tick == -2)
        return true;
    if (tick == -1)
        return ++r.calls % kPictureCalls == 0;
    return tick >= 0 && static_cast<uint32_t>(tick) % kPictureCalls == 0;
}

// Prepares each changed picture once, as a saved and a changed copy, then swaps it in on every due
// call, so a picture the game has loaded afresh is changed again. What is not found now is looked
// for on the next due call.
void pictures(Board& board, const CardTextLayout& layout, Zk4CardText& r, const std::map<uint32_t, char>& slots)
{
    bool need_label = layout.labels && r.label_changed.empty();
    bool need_glyphs = !slots.empty() && r.font_changed.empty() && r.font_saved.empty();
    int64_t font_at = -1;
    // The search is skipped when the font is not needed: the label can be drawn from the saved
    // copy, and a language without slots leaves the font alone.
    if ((need_label && r.font_saved.empty()) || need_glyphs) {
        font_at = find_picture(board, layout.font);
        if (font_at >= 0)
            dump_font(board, font_at);
    }
    if (need_glyphs && font_at >= 0) {
        r.font_saved = vram_copy(board, font_at, kFontSize);
        r.font_changed = r.font_saved;
        // On failure both copies go, so the next due call starts again from the font as found.
        if (!draw_spare_glyphs(r.font_changed, slots)) {
            r.font_saved.clear();
            r.font_changed.clear();
        }
    }
    if (need_label) {
        // Always the game's own letters: its font as found, not ours.
        const uint8_t* font = !r.font_saved.empty() ? r.font_saved.data()
                              : font_at >= 0        ? board.video_ram.data() + font_at
                                                    : nullptr;
        int64_t label_at = font ? find_picture(board, layout.label) : -1;
        if (label_at >= 0) {
            r.label_saved = vram_copy(board, label_at, kLabelSize);
            r.label_changed = r.label_saved;
            draw_labels(r.label_changed, font);
        }
    }
    if (layout.labels && !r.label_changed.empty())
        replace_vram_blocks(board, r.label_saved, r.label_changed);
    if (!slots.empty() && !r.font_changed.empty())
        replace_vram_blocks(board, r.font_saved, r.font_changed);
}

} // namespace

const CardTextLayout* card_text_layout(EditionKind kind)
{
    // Six texts leave the seventh pointer word at 0; redirect stops at `texts` and does not read
    // it.
    static const CardTextLayout zam = {
        6, {0x16E584, 0x16E534, 0x16E520, 0x16E6D8, 0x16E6EC, 0x16E700}, 0x16E094, 0x16E4DC, 0x13B9BC, false,
        kFontPicture, kLabelPicture};
    static const CardTextLayout halvn = {
        7, {0x187C1C, 0x187BCC, 0x187BB8, 0x187D70, 0x187D84, 0x187D98, 0x187E10}, 0x236800, 0x2370B0, 0x21B898, true,
        kFontPicture, kLabelPicture};
    return kind == EditionKind::zk4zam ? &zam : kind == EditionKind::zk4halvn ? &halvn : nullptr;
}

std::string_view card_text(int language, int text)
{
    // An unknown language falls back to English, while an unknown text below gives an empty view.
    if (language < 0 || language >= kCardTextLanguages)
        language = 0;
    if (text < 0 || text >= kCardTexts)
        return {};
    return kTexts[language][text];
}

// Each lead byte sets how many bytes follow, and each of those adds six bits: C3 A9 gives 3 << 6 |
// 0x29, which is 0xE9. A stray continuation byte comes out as its own value.
std::vector<uint32_t> decode_utf8(std::string_view s)
{
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < s.size() && s[i] != 0) {
        uint8_t b = static_cast<uint8_t>(s[i++]);
        if (b < 0xC0) {
            out.push_back(b);
            continue;
        }
        int more = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        uint32_t cp = b < 0xE0 ? b & 0x1F : b < 0xF0 ? b & 0x0F : b & 0x07;
        // A lead byte with nothing after it comes out as itself; a sequence cut off later gives
        // the bits gathered so far.
        if (i >= s.size() || s[i] == 0) {
            out.push_back(b);
            break;
        }
        for (int k = 0; k < more; ++k) {
            if (i >= s.size() || s[i] == 0) {
                out.push_back(cp);
                return out;
            }
            cp = (cp << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
        }
        out.push_back(cp);
    }
    return out;
}

// Spare characters are handed out in the order the code points first appear, so a language always
// gets the same map. The team word check in zk4_card_text relies on that. The German and Italian
// texts are plain ASCII and get an empty map, like English.
std::map<uint32_t, char> card_text_slots(int language)
{
    std::map<uint32_t, char> slots;
    if (language < 1 || language >= kCardTextLanguages)
        return slots;
    size_t next = 0;
    for (int t = 0; t < kCardTexts; ++t) {
        for (uint32_t cp : decode_utf8(kTexts[language][t])) {
            // Once the spares are used up, further code points stay out of the map and
            // card_game_text turns them into "?".
            if (cp <= 127 || slots.count(cp) || next == std::size(kSpareGlyphs))
                continue;
            slots[cp] = kSpareGlyphs[next++];
        }
    }
    return slots;
}

std::string card_game_text(std::string_view utf8, const std::map<uint32_t, char>& slots)
{
    std::string out;
    for (uint32_t cp : decode_utf8(utf8)) {
        if (cp < 128) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        auto it = slots.find(cp);
        out.push_back(it != slots.end() ? it->second : '?');
    }
    return out;
}

void zk4_card_text(Board& board, const CardTextLayout& layout, Zk4CardText& r, bool translate, long long tick,
                   int language)
{
    if (board.system_ram.size() < layout.area_end || !base_patches(board))
        return;
    if (language < 0 || language >= kCardTextLanguages)
        language = 0;
    // The old language is taken down before the new one goes in. It is passed by its own number
    // because the team word check below compares RAM with that language's word, and tick -2 keeps
    // the extra call out of the count.
    if (translate && static_cast<uint32_t>(language) != r.language &&
        (r.texts_on || r.team_on || !r.font_changed.empty() || !r.label_changed.empty()))
        zk4_card_text(board, layout, r, false, -2, static_cast<int>(r.language));
    r.language = static_cast<uint32_t>(language);
    std::map<uint32_t, char> slots = card_text_slots(language);

    if (r.texts_on) {
        // One pointer that no longer holds the written value means the game has put other contents
        // there. The saved bytes are then stale, and putting them back would overwrite newer data,
        // so they are only forgotten.
        bool intact = std::all_of(r.written_pointers.begin(), r.written_pointers.end(), [&](uint64_t p) {
            return read32(board, static_cast<uint32_t>(p)) == static_cast<uint32_t>(p >> 32);
        });
        if (!intact)
            clear_texts(r);
    }

    uint8_t word[7] = {};
    std::string team = card_game_text(card_text(language, 7), slots);
    // At most six characters, so the seventh byte stays zero. "ZESPÓŁ" just fits, as its two
    // accented letters take one byte each.
    std::memcpy(word, team.data(), std::min<size_t>(team.size(), 6));
    bool team_fits = game_ram::inside(board, layout.team_word, 7);
    const uint8_t* team_now = team_fits ? board.system_ram.data() + layout.team_word : nullptr;
    if (r.team_on && (!team_now || std::memcmp(team_now, word, 7) != 0))
        r.team_on = 0;

    if (!translate) {
        restore(board, layout, r, tick);
        return;
    }
    if (!r.texts_on)
        redirect(board, layout, r, slots, language);
    // Written only over the game's own word; anything else at that address is left alone.
    if (!r.team_on && team_now && std::memcmp(team_now, kGameTeamWord, 7) == 0) {
        game_ram::write_bytes(board, layout.team_word, word, 7);
        r.team_on = 1;
    }
    if (pictures_due(r, tick))
        pictures(board, layout, r, slots);
}

void zk4_card_text(Board& board, Zk4CardText& record, bool translate, long long tick, int language)
{
    const Edition* ed = edition_of(board);
    if (!ed || !board.rom_board.disc || board.system_ram.size() < kMinRam)
        return;
    const CardTextLayout* layout = card_text_layout(ed->kind);
    if (layout)
        zk4_card_text(board, *layout, record, translate, tick, language);
}

} // namespace orvex2
