// swatches.txt: the written form and the reader's refusals.
#include "customise/swatch_book.h"

#include <gtest/gtest.h>

namespace {

using swatches::Book;
using swatches::Set;

// Checks the text form of the swatch cache by writing sets and reading them back, and by feeding
// the reader hand-made text with faults in it. Sets are keyed by 2 * fighter + costume. In the
// text a set line comes first, and the mask and under lines after it belong to the set or under
// entry most recently opened. The reader is expected to drop what is damaged or out of place and
// keep the rest, except that a wrong version or colour count ends the reading.
orvex2::TexMask mask(uint64_t key, uint32_t w, uint32_t h, std::vector<uint8_t> bytes)
{
    orvex2::TexMask m;
    m.content_hash = key;
    m.width = w;
    m.height = h;
    m.bytes = std::move(bytes);
    return m;
}

void expect_same(const orvex2::TexMask& a, const orvex2::TexMask& b)
{
    // The fields are compared one by one so that a failure shows which of them differs.
    EXPECT_EQ(a.content_hash, b.content_hash);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.bytes, b.bytes);
}

TEST(SwatchCache, WrittenSetsReadBackAndPartialOnesAreLeftOut)
{
    std::map<int, Set> sets;
    // The reference stays valid while further sets are added, because a std::map never moves its
    // elements.
    Set& a = sets[2 * 3 + 1];
    a.colours[0][0] = 0x123456;
    a.colours[3][19] = 0xABCDEF;  // beyond 16 words: not written in a book of 16
    a.colours[2][15] = 0;
    a.hair[1] = 0xFFFFFF;
    a.eyes[3] = 0x000001;
    a.masks[0].push_back(mask(0xFEDCBA9876543210ull, 2, 2, {1, 1, 0, 1}));
    a.masks[5].push_back(mask(7, 3, 1, {0, 0, 0}));
    a.masks[5].push_back(mask(8, 0, 0, {}));
    a.under[1 * 256 + 9][1].push_back(mask(9, 1, 2, {1, 0}));
    // Indexing alone creates the entry. An under entry without masks must survive the round trip
    // too.
    a.under[0 * 256 + 200];
    sets[0].partial = true;

    std::string text = Book::cache_text(sets, 16);
    EXPECT_EQ(text.substr(0, 11), "swatches 4\n");
    // Mask bytes are written as run lengths that alternate between 0 and 1, starting with 0. The
    // bytes 1 1 0 1 give 0 2 1 1: no zeros, two ones, one zero, one one.
    EXPECT_NE(text.find("mask 0 fedcba9876543210 2 2 0 2 1 1\n"), std::string::npos);
    EXPECT_NE(text.find("mask 5 0000000000000007 3 1 3\n"), std::string::npos);
    EXPECT_NE(text.find("mask 5 0000000000000008 0 0\n"), std::string::npos);
    // The under code is split into two numbers: 265 = 1 * 256 + 9 is written as 1 9.
    EXPECT_NE(text.find("under 3 1 1 9\nmask 1 0000000000000009 1 2 0 1 1\n"), std::string::npos);

    std::map<int, Set> back;
    Book::read_cache_text(text, 16, back);
    // The partial set of key 0 is gone; only key 7 is left.
    ASSERT_EQ(back.size(), 1u);
    const Set& b = back.at(7);
    EXPECT_FALSE(b.partial);
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(b.colours[k][c], a.colours[k][c]);
    // Colours that were not written read back as -1.
    EXPECT_EQ(b.colours[3][19], -1);
    EXPECT_EQ(b.hair[1], 0xFFFFFF);
    EXPECT_EQ(b.eyes[3], 1);
    for (int part = 0; part < 6; ++part) {
        ASSERT_EQ(b.masks[part].size(), a.masks[part].size());
        for (size_t i = 0; i < a.masks[part].size(); ++i)
            expect_same(b.masks[part][i], a.masks[part][i]);
    }
    ASSERT_EQ(b.under.size(), 2u);
    expect_same(b.under.at(265)[1].at(0), a.under.at(265)[1][0]);
    EXPECT_TRUE(b.under.at(200)[0].empty());
    // Writing what was read must give the same text again, so nothing is lost or reordered on the
    // way.
    EXPECT_EQ(Book::cache_text(back, 16), text);

    std::map<int, Set> twenty;
    twenty[1] = a;
    std::string wide = Book::cache_text(twenty, 20);
    // A book of 20 words states its count in a line of its own; the hand-made texts below show
    // that a book of 16 reads sets without one.
    EXPECT_EQ(wide.substr(0, 22), "swatches 4\ncolours 20\n");
    std::map<int, Set> wide_back;
    Book::read_cache_text(wide, 20, wide_back);
    EXPECT_EQ(wide_back.at(1).colours[3][19], 0xABCDEF);
}

// A whole line for 16 words has 4 * 16 slot colours, 3 hair colours and 4 eye colours, 71 values
// in all. Fewer values make a damaged line.
std::string set_line(int fighter, int costume, int values = 71)
{
    std::string line = std::to_string(fighter) + " " + std::to_string(costume);
    for (int i = 0; i < values; ++i)
        line += " 0000AA";
    return line + "\n";
}

TEST(SwatchCache, ReaderStopsAndSkipsAsItShould)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> keys;
    };
    // Each expected key shows which line was kept: fighter 2, costume 1 is 2 * 2 + 1 = 5. Costume
    // 2 of fighter 1 has to be refused because its key 4 would be that of fighter 2, costume 0.
    // Replacing character 6 puts an x inside the first colour value.
    const Case cases[] = {
        {"another version stops at its line", "swatches 3\n" + set_line(0, 0), {}},
        {"no version line", set_line(0, 0), {}},
        {"a colours count unlike the book's stops at the first set", "swatches 4\ncolours 20\n" + set_line(0, 0), {}},
        {"fighter 16 and costume 2 are skipped", "swatches 4\n" + set_line(16, 0) + set_line(1, 2) + set_line(2, 1),
         {5}},
        {"a short set line is skipped", "swatches 4\n" + set_line(0, 0, 70) + set_line(0, 1), {1}},
        {"a bad value skips the line", "swatches 4\n" + set_line(0, 0).replace(6, 1, "x") + set_line(1, 1), {3}},
    };
    for (const Case& c : cases) {
        std::map<int, Set> sets;
        Book::read_cache_text(c.text, 16, sets);
        std::vector<int> keys;
        for (const auto& [key, set] : sets)
            keys.push_back(key);
        EXPECT_EQ(keys, c.keys) << c.what;
    }
}

TEST(SwatchCache, MasksGoOnlyWhereTheyBelong)
{
    // Texture keys are hexadecimal, and each mask here has its own, so a mask that ends up in the
    // wrong place can be told apart.
    std::string text = "swatches 4\n" + set_line(0, 0) +
                       "mask 2 10 2 2 1 2 1\n"       // 0 1 1 0
                       "mask 3 11 2 2 0 9 9 9\n"     // runs past the end stop there
                       "mask 6 12 1 1 1\n"           // no part 6
                       "mask 4 13 1025 1 0\n"        // too wide
                       "under 5 0 0 3\n"             // no set for fighter 5
                       "mask 0 14 1 1 0 1\n"
                       "under 0 0 0 3\n"
                       "mask 2 15 1 1 0 1\n"         // an under entry has hair and eyes only
                       "mask 1 16 1 1 0 1\n" +
                       set_line(9, 1, 70) +          // damaged: its masks are dropped, not given to the set before
                       "mask 2 17 1 1 0 1\n";
    std::map<int, Set> sets;
    Book::read_cache_text(text, 16, sets);
    ASSERT_EQ(sets.size(), 1u);
    const Set& s = sets.at(0);
    // Still one mask: the one after the damaged line of fighter 9 was not added here.
    ASSERT_EQ(s.masks[2].size(), 1u);
    EXPECT_EQ(s.masks[2][0].bytes, (std::vector<uint8_t>{0, 1, 1, 0}));
    ASSERT_EQ(s.masks[3].size(), 1u);
    // The run of nine ones is cut off at the four texels of a 2 x 2 mask.
    EXPECT_EQ(s.masks[3][0].bytes, (std::vector<uint8_t>{1, 1, 1, 1}));
    // The mask after the under line of fighter 5 must not fall back to the set of fighter 0.
    EXPECT_TRUE(s.masks[0].empty());
    EXPECT_TRUE(s.masks[4].empty());
    ASSERT_EQ(s.under.size(), 1u);
    const auto& entry = s.under.at(3);
    EXPECT_TRUE(entry[0].empty());
    ASSERT_EQ(entry[1].size(), 1u);
    EXPECT_EQ(entry[1][0].content_hash, 0x16u);
}

} // namespace
