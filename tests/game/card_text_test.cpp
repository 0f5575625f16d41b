// The card texts: conversion to the game's text, the redirect and its
// restore, the word for a team, and the pictures' timing.
#include "game/card_text.h"

#include "game/patches.h"
#include "tests/game/font_fixture.h"
#include "tests/game/game_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace gametest;
using orvex2::EditionKind;

TEST(CardTextConversion, SlotsPerLanguage)
{
    struct Case {
        int language;
        std::map<uint32_t, char> slots;
        std::string team;
    } cases[] = {
        {0, {}, "TEAM"},
        {9, {}, "TEAM"},
        {3, {{0xE9, '`'}, {0xC9, '{'}}, "{QUIPE"},
        {5, {{0x107, '`'}, {0xD3, '{'}, {0x141, '}'}}, "ZESP{}"},
        {7, {{0xE7, '`'}, {0x131, '{'}}, "TAKIM"},
    };
    for (const Case& c : cases) {
        auto slots = orvex2::card_text_slots(c.language);
        EXPECT_EQ(slots, c.slots) << c.language;
        EXPECT_EQ(orvex2::card_game_text(orvex2::card_text(c.language, 7), slots), c.team) << c.language;
    }
    EXPECT_EQ(orvex2::card_text(9, 0), "Saving results.");
    EXPECT_EQ(orvex2::card_game_text("Tarjeta le\xC3\xAD" "da.", orvex2::card_text_slots(2)), "Tarjeta le`da.");

    // A sixth accented letter has no glyph left.
    std::map<uint32_t, char> five = {{0xE1, '`'}, {0xE9, '{'}, {0xED, '}'}, {0xF3, '|'}, {0xFA, '~'}};
    EXPECT_EQ(orvex2::card_game_text("\xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA\xC3\xB1", five), "`{}|~?");
}

TEST(CardTextConversion, LenientUtf8)
{
    struct Case {
        std::string_view text;
        std::vector<uint32_t> code_points;
    } cases[] = {
        {"a\xC3\xA9", {'a', 0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\x80z", {0x80, 'z'}},          // a stray continuation byte stands for itself
        {"\xC3", {0xC3}},                // a lead byte at the end too
        {"\xE2\x82", {0x82}},            // the bits gathered so far
        {std::string_view("a\0b", 3), {'a'}},
        {std::string_view("\xC3\0b", 3), {0xC3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvex2::decode_utf8(c.text), c.code_points);
}

// The Zamirel disc edition with its base patches, the game's card texts in
// six spans (lengths with their zero: 21, 46, 39, 1, 1, 1) and the game's
// word for a team.
struct ZamirelGame {
    BoardPtr board = make_board(EditionKind::zk4zam);
    const orvex2::CardTextLayout& layout = *orvex2::card_text_layout(EditionKind::zk4zam);
    orvex2::Zk4CardText record;
    const uint32_t spans[6] = {0x16E100, 0x16E115, 0x16E143, 0x16E16A, 0x16E16B, 0x16E16C};
    static constexpr uint8_t kGameWord[7] = {0xA5, 0xC1, 0xA1, 0xBC, 0xA5, 0xE0, 0x00};
    std::vector<uint8_t> area, pointers;

    ZamirelGame()
    {
        put16(*board, 0x074F68, 0xE800);
        put16(*board, 0x02066A, 0x0001);
        const size_t lengths[3] = {20, 45, 38};
        for (int k = 0; k < 3; ++k)
            for (size_t i = 0; i < lengths[k]; ++i)
                put8(*board, spans[k] + i, static_cast<uint8_t>('a' + k));
        for (int k = 0; k < 6; ++k)
            put32(*board, layout.pointer_words[k], ptr(spans[k]));
        put_bytes(*board, layout.team_word, kGameWord, 7);
        area = snapshot(*board, layout.area_begin, layout.area_end - layout.area_begin);
        pointers = snapshot(*board, 0x16E500, 0x300);
    }
    std::string text(int k) const
    {
        return reinterpret_cast<const char*>(&board->system_ram[get32(*board, layout.pointer_words[k]) & 0xFFFFFF]);
    }
    uint32_t place(int k) const { return get32(*board, layout.pointer_words[k]) & 0xFFFFFF; }
    bool as_the_game_has_it() const
    {
        return snapshot(*board, layout.area_begin, layout.area_end - layout.area_begin) == area &&
               snapshot(*board, 0x16E500, 0x300) == pointers &&
               std::memcmp(&board->system_ram[layout.team_word], kGameWord, 7) == 0;
    }
};

class ZamirelTexts : public testing::Test, public ZamirelGame {};

TEST_F(ZamirelTexts, TurkishNeedsTheSearchToTryTheNextSpan)
{
    // Into the first span that holds it, text 0 would leave no room for all.
    orvex2::zk4_card_text(*board, record, true, -1, 7);
    ASSERT_EQ(record.texts_on, 1);
    EXPECT_EQ(place(0), spans[2]);
    EXPECT_EQ(place(3), spans[1]);
    EXPECT_EQ(place(1), spans[0]);
    EXPECT_EQ(place(4), spans[2] + 23);
    EXPECT_EQ(place(2), spans[1] + 22);
    EXPECT_EQ(place(5), spans[1] + 35);
    EXPECT_EQ(text(0), "Sonu`lar kaydediliyor.");
    EXPECT_EQ(text(3), "Oyunda kart{ `{karma.");
    EXPECT_EQ(text(5), "Terfi ma`{");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&board->system_ram[layout.team_word])), "TAKIM");

    orvex2::zk4_card_text(*board, record, false, -1, 7);
    EXPECT_TRUE(as_the_game_has_it());
    EXPECT_EQ(record.texts_on, 0);
    EXPECT_EQ(record.team_on, 0);
}

TEST_F(ZamirelTexts, LanguageChangeRestoresFirst)
{
    orvex2::zk4_card_text(*board, record, true, -1, 1);
    EXPECT_EQ(text(2), "Karte gelesen.");
    EXPECT_EQ(text(1), "Gespeichert.");
    orvex2::zk4_card_text(*board, record, true, -1, 2);
    EXPECT_EQ(text(2), "Tarjeta le`da.");
    EXPECT_EQ(text(3), "No retires la tarjeta.");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&board->system_ram[layout.team_word])), "EQUIPO");
    EXPECT_EQ(record.language, 2u);

    // What the restore writes back is the game's, not the German texts.
    orvex2::zk4_card_text(*board, record, false, -1, 2);
    EXPECT_TRUE(as_the_game_has_it());
}

TEST_F(ZamirelTexts, RewrittenPointersAreRedirectedAgain)
{
    orvex2::zk4_card_text(*board, record, true, 5, 0);
    ASSERT_EQ(record.texts_on, 1);
    EXPECT_EQ(text(4), "Win to rank up");
    auto english = snapshot(*board, layout.area_begin, layout.area_end - layout.area_begin);

    // The game starts over with its own texts and pointers.
    put_bytes(*board, layout.area_begin, area.data(), area.size());
    put_bytes(*board, 0x16E500, pointers.data(), pointers.size());
    orvex2::zk4_card_text(*board, record, true, 6, 0);
    EXPECT_EQ(record.texts_on, 1);
    EXPECT_EQ(text(4), "Win to rank up");
    EXPECT_EQ(snapshot(*board, layout.area_begin, layout.area_end - layout.area_begin), english);
    EXPECT_EQ(record.written_pointers.size(), 6u);
}

TEST_F(ZamirelTexts, PointersIntoOneTextShareItsBytes)
{
    // Text 1's pointer aims into the tail of text 0's game text, so the two
    // hold one run of bytes, not two; a long text gives room for the rest.
    for (uint32_t i = 0; i < 150; ++i)
        put8(*board, spans[2] + i, 'c');
    put8(*board, spans[2] + 150, 0);
    put32(*board, layout.pointer_words[1], ptr(spans[0] + 5));
    for (int k = 3; k < 6; ++k)
        put32(*board, layout.pointer_words[k], ptr(0x16E300 + k));
    area = snapshot(*board, layout.area_begin, layout.area_end - layout.area_begin);
    pointers = snapshot(*board, 0x16E500, 0x300);

    orvex2::zk4_card_text(*board, record, true, -1, 0);
    ASSERT_EQ(record.texts_on, 1);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(text(k), orvex2::card_text(0, k)) << k;
    orvex2::zk4_card_text(*board, record, false, -1, 0);
    EXPECT_TRUE(as_the_game_has_it());
}

TEST_F(ZamirelTexts, NothingWithoutRoomOrBasePatchesOrTheGamesWord)
{
    // A pointer outside the text area: no text changes, the team word does.
    put32(*board, layout.pointer_words[5], ptr(layout.area_end));
    orvex2::zk4_card_text(*board, record, true, -1, 0);
    EXPECT_EQ(record.texts_on, 0);
    EXPECT_EQ(place(0), spans[0]);
    EXPECT_EQ(record.team_on, 1);

    // The game's word is gone (it uses the bytes for something else).
    auto other = std::make_unique<ZamirelGame>();
    put8(*other->board, other->layout.team_word, 0x41);
    orvex2::zk4_card_text(*other->board, other->record, true, -1, 0);
    EXPECT_EQ(other->record.team_on, 0);
    EXPECT_EQ(get8(*other->board, other->layout.team_word + 1), 0xC1);

    // Spans too small for the texts: nothing is written.
    auto small = std::make_unique<ZamirelGame>();
    put8(*small->board, small->spans[1] + 10, 0);
    put8(*small->board, small->spans[2] + 10, 0);
    auto before = snapshot(*small->board, small->layout.area_begin, 0x500);
    orvex2::zk4_card_text(*small->board, small->record, true, -1, 0);
    EXPECT_EQ(small->record.texts_on, 0);
    EXPECT_EQ(snapshot(*small->board, small->layout.area_begin, 0x500), before);

    // Without the base patches nothing at all.
    auto bare = std::make_unique<ZamirelGame>();
    put16(*bare->board, 0x02066A, 0x0707);
    orvex2::zk4_card_text(*bare->board, bare->record, true, -1, 0);
    EXPECT_TRUE(bare->as_the_game_has_it());
}

// The Halvane edition's pictures: a synthetic font and label picture in
// video RAM, found by their own hashes.
class HalvanePictures : public testing::Test {
protected:
    BoardPtr board = make_board(EditionKind::zk4halvn);
    orvex2::CardTextLayout layout = *orvex2::card_text_layout(EditionKind::zk4halvn);
    orvex2::Zk4CardText record;
    static constexpr uint32_t kFontAt = 0x200000, kLabelAt = 0x300000;
    std::vector<uint8_t> font = blank_font(), label = std::vector<uint8_t>(orvex2::kLabelSize);
    const orvex2::GlyphGrid e = grid({"", "", "", "", "", ".####...", "##..##..", "######..", "##......", ".####..."});
    const orvex2::GlyphGrid capital_e = grid({"", "", "######..", "##......", "##......", "#####...", "##......",
                                              "##......", "######.."});

    HalvanePictures()
    {
        put16(*board, 0x07F42A, 0xE900);
        put16(*board, 0x0206AC, 0x0001);
        draw(font, 'e', e);
        draw(font, 'E', capital_e);
        draw(font, 'G', capital_e);
        for (size_t k = 0; k < label.size(); ++k)
            label[k] = static_cast<uint8_t>(k * 5 + 1);
        std::copy(font.begin(), font.end(), board->video_ram.begin() + kFontAt);
        std::copy(label.begin(), label.end(), board->video_ram.begin() + kLabelAt);
        layout.font = keys(font, 0xB80);
        layout.label = keys(label, 0x260);
    }
    static orvex2::VramPicture keys(const std::vector<uint8_t>& p, uint32_t anchor)
    {
        return {static_cast<uint32_t>(p.size()), anchor, orvex2::vram_prefilter(&p[anchor]),
                orvex2::fnv1a64(&p[anchor], 32), orvex2::fnv1a64(p.data(), p.size())};
    }
    std::vector<uint8_t> vram(uint32_t at, size_t n) const
    {
        return {board->video_ram.begin() + at, board->video_ram.begin() + at + n};
    }
};

TEST_F(HalvanePictures, LabelsEveryThirtiethCallAndBackAtOnce)
{
    for (int call = 1; call < 30; ++call)
        orvex2::zk4_card_text(*board, layout, record, true, -1, 0);
    EXPECT_EQ(vram(kLabelAt, label.size()), label);
    board->vram_generation = 7;
    orvex2::zk4_card_text(*board, layout, record, true, -1, 0);
    std::vector<uint8_t> drawn = label;
    orvex2::draw_labels(drawn, font.data());
    EXPECT_EQ(vram(kLabelAt, label.size()), drawn);
    EXPECT_EQ(vram(kFontAt, font.size()), font);  // English needs no glyphs
    EXPECT_EQ(board->vram_page_marks[kLabelAt / 4096], 7u);

    orvex2::zk4_card_text(*board, layout, record, false, -1, 0);
    EXPECT_EQ(vram(kLabelAt, label.size()), label);
    EXPECT_TRUE(record.label_saved.empty());
}

TEST_F(HalvanePictures, FrenchGlyphsDrawnIntoTheSpareCells)
{
    orvex2::zk4_card_text(*board, layout, record, true, 31, 3);  // not a multiple of 30
    EXPECT_EQ(vram(kFontAt, font.size()), font);
    orvex2::zk4_card_text(*board, layout, record, true, 60, 3);
    const uint8_t* now = board->video_ram.data() + kFontAt;
    EXPECT_EQ(orvex2::read_glyph(now, '`'), orvex2::add_mark(e, 'e', 0));
    EXPECT_EQ(orvex2::read_glyph(now, '{'), orvex2::add_mark(capital_e, 'E', 0));
    EXPECT_EQ(orvex2::read_glyph(now, 'e'), e);
    // The labels take the game's own letters, not the changed font.
    std::vector<uint8_t> drawn = label;
    orvex2::draw_labels(drawn, font.data());
    EXPECT_EQ(vram(kLabelAt, label.size()), drawn);

    // The game reloads its font: every 30th call puts the glyphs back in.
    std::copy(font.begin(), font.end(), board->video_ram.begin() + kFontAt);
    orvex2::zk4_card_text(*board, layout, record, true, 90, 3);
    EXPECT_EQ(orvex2::read_glyph(now, '`'), orvex2::add_mark(e, 'e', 0));

    // Back to the game's own: both pictures at once.
    orvex2::zk4_card_text(*board, layout, record, false, 91, 3);
    EXPECT_EQ(vram(kFontAt, font.size()), font);
    EXPECT_EQ(vram(kLabelAt, label.size()), label);
}

TEST_F(HalvanePictures, GlyphsGiveUpWithoutTheCodebookPatterns)
{
    board->video_ram[kFontAt + 5 * 8 + 1] = 0;  // pattern 5 is missing
    font[5 * 8 + 1] = 0;
    layout.font = keys(font, 0xB80);
    orvex2::zk4_card_text(*board, layout, record, true, 0, 3);
    EXPECT_EQ(vram(kFontAt, font.size()), font);
    EXPECT_TRUE(record.font_saved.empty());
    EXPECT_FALSE(record.label_changed.empty());  // drawn from the font in video RAM
}

} // namespace
