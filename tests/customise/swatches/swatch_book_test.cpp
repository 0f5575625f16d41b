// The swatch book with a scripted preview: what it makes, in which order,
// what it keeps, publishes and writes, and how it gives way.
#include "customise/swatch_book.h"

#include "game/recolour.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using swatches::Book;
using swatches::Set;

uint32_t rgb(int r, int g, int b)
{
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 | 0xFF000000u;
}
int32_t packed(uint32_t pixel)
{
    return static_cast<int32_t>((pixel & 0xFF) << 16 | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF));
}

// The scripted fighter: a 40 x 30 picture with a band of 5 rows per colour
// slot, then hair and eyes; one 8 x 8 texture per slot and colour choice,
// per hair choice and per eye choice, and a body texture that never changes.
// A head item brings a 16 x 4 texture of hair under it.
uint32_t slot_colour(int k, int choice)
{
    return choice == 0 ? rgb(20 + 10 * k, 40, 60) : rgb(std::min(255, 12 * choice), 255 - 10 * choice, 30 + k);
}
uint32_t hair_colour(int h) { return rgb(100 + 60 * h, 50, 50); }
uint32_t eye_colour(int e) { return rgb(50, 50, 60 + 60 * e); }

swatches::TexEntry texture(uint32_t w, uint32_t h, uint32_t outside, uint32_t inside, int x0, int y0, int x1, int y1)
{
    auto texels = std::make_shared<std::vector<uint32_t>>(w * h, outside);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            (*texels)[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = inside;
    return {0x08000000u, w, h, texels};
}

class FakePreview : public swatches::PreviewPort {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<int, orvex2::Zk4Look>> requests;  // fighter, look
        bool hold = false;      // pictures are never finished
        bool open_gate = true;  // the maker waits for this
        bool at_gate = false;   // the worker has reached it
        std::atomic<int> made{0};   // read by the test while the worker runs
        int keeping_left_on = 0;
        bool fixed_hair = false;      // hair choices change nothing
        bool choice_8_same = false;   // colour choice 8 picks no other texture
        bool fails = false;           // the preview can't run
    };
    explicit FakePreview(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    ~FakePreview() override
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->keeping_left_on += keeping;
    }

    uint64_t request(int fighter, int costume, const orvex2::Zk4Look& look) override
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->requests.push_back({fighter, look});
        shown = look;
        (void)costume;
        return ++number;
    }
    bool take_finished(uint64_t n, swatches::Picture& out) override
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->hold || shared->fails || n != number)
            return false;
        if (shared->fixed_hair)
            shown.hair = 0;
        out.width = 40;
        out.height = 30;
        out.pixels.assign(1200, 0);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                uint32_t c = y < 20 ? slot_colour(y / 5, shown.colours[y / 5])
                           : y < 25 ? hair_colour(shown.hair) : eye_colour(shown.eyes);
                out.pixels[static_cast<size_t>(y) * 40 + static_cast<size_t>(x)] = c;
            }
        return true;
    }
    bool failed() override
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->fails;
    }
    void pause() override {}
    void resume() override {}
    void set_camera(float, float, float) override {}
    void set_render_scale(int) override {}
    void set_texel_keeping(bool on) override { keeping = on; }
    void clear_textures() override {}
    swatches::TexSnapshot copy_textures() override
    {
        swatches::TexSnapshot s;
        s[1] = texture(8, 8, rgb(9, 9, 9), rgb(9, 9, 9), 0, 0, 0, 0);
        for (int k = 0; k < 4; ++k) {
            uint32_t c = slot_colour(k, shown.colours[k]);
            int choice = shared->choice_8_same && shown.colours[k] == 8 ? 0 : shown.colours[k];
            s[100 + 32 * static_cast<uint64_t>(k) + static_cast<uint64_t>(choice)] = texture(8, 8, c, c, 0, 0, 0, 0);
        }
        s[300 + static_cast<uint64_t>(shown.hair)] = texture(8, 8, rgb(1, 2, 3), hair_colour(shown.hair), 1, 1, 7, 7);
        s[400 + static_cast<uint64_t>(shown.eyes)] = texture(8, 8, rgb(1, 2, 3), eye_colour(shown.eyes), 2, 2, 7, 7);
        if (shown.items[0])
            s[500 + 4 * static_cast<uint64_t>(shown.items[0]) + shown.hair] =
                texture(16, 4, rgb(1, 2, 3), hair_colour(shown.hair), 2, 1, 14, 3);
        if (!keeping)
            for (auto& [key, t] : s)
                t.texels = nullptr;
        return s;
    }

private:
    std::shared_ptr<Shared> shared;
    orvex2::Zk4Look shown;
    uint64_t number = 0;
    bool keeping = false;
};

struct SwatchBook : ::testing::Test {
    zktest::TempDir dir;
    std::string path = dir.file("swatches.txt");
    std::shared_ptr<FakePreview::Shared> shared = std::make_shared<FakePreview::Shared>();

    std::unique_ptr<Book> book(int words, bool under)
    {
        swatches::Timing quick;
        quick.snapshot_wait = std::chrono::milliseconds(0);
        quick.poll = std::chrono::milliseconds(1);
        auto s = shared;
        return std::make_unique<Book>(
            "test", path, words, under,
            [s](const std::string&) -> std::unique_ptr<swatches::PreviewPort> {
                std::unique_lock<std::mutex> lock(s->mutex);
                s->at_gate = true;
                s->changed.notify_all();
                s->changed.wait(lock, [&] { return s->open_gate; });
                ++s->made;
                return std::make_unique<FakePreview>(s);
            },
            quick);
    }
    // Waits (bounded) until the book holds finished sets for all keys.
    static bool wait_for(Book& b, std::vector<int> keys, size_t under_entries = 0)
    {
        for (int i = 0; i < 5000; ++i) {
            auto sets = b.stored_sets();
            bool all = std::all_of(keys.begin(), keys.end(), [&](int k) {
                auto it = sets.find(k);
                return it != sets.end() && !it->second.partial && it->second.under.size() >= under_entries;
            });
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Waits until the worker has taken its first job and stands at the gate.
    void wait_at_gate()
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->changed.wait_for(lock, std::chrono::seconds(10), [&] { return shared->at_gate; });
    }
    void set_gate(bool open)
    {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->open_gate = open;
        }
        shared->changed.notify_all();
    }
    // A cache holding a finished set for fighter 3, costume 0.
    void cache_with_fighter_3()
    {
        std::map<int, Set> sets;
        sets[6].colours[0][0] = 0x010203;
        orvex2::TexMask hair;  // the fighter's own hair texture, found before
        hair.content_hash = 301;
        hair.width = hair.height = 8;
        hair.bytes.assign(64, 1);
        sets[6].masks[0].push_back(hair);
        hair.content_hash = 401;  // and its eyes'
        sets[6].masks[1].push_back(hair);
        zktest::write_text(path, Book::cache_text(sets, 16));
    }
};

TEST_F(SwatchBook, MakesTheWholeSetFromThePictures)
{
    auto b = book(16, true);
    Set out;
    EXPECT_FALSE(b->get(2, 1, out));
    ASSERT_TRUE(wait_for(*b, {5}));
    ASSERT_TRUE(b->get(2, 1, out));
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(out.colours[k][c], packed(slot_colour(k, c))) << k << " " << c;
        EXPECT_EQ(out.colours[k][16], -1);
        ASSERT_EQ(out.masks[2 + k].size(), 1u) << k;
        EXPECT_EQ(out.masks[2 + k][0].content_hash, 100u + 32u * static_cast<unsigned>(k));
        EXPECT_EQ(std::count(out.masks[2 + k][0].bytes.begin(), out.masks[2 + k][0].bytes.end(), 1), 64);
    }
    for (int h = 0; h < 3; ++h)
        EXPECT_EQ(out.hair[h], packed(hair_colour(h)));
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(out.eyes[e], packed(eye_colour(e)));
    ASSERT_EQ(out.masks[0].size(), 1u);
    EXPECT_EQ(out.masks[0][0].content_hash, 301u);
    EXPECT_EQ(std::count(out.masks[0][0].bytes.begin(), out.masks[0][0].bytes.end(), 1), 36);
    ASSERT_EQ(out.masks[1].size(), 1u);
    EXPECT_EQ(out.masks[1][0].content_hash, 401u);
    EXPECT_EQ(std::count(out.masks[1][0].bytes.begin(), out.masks[1][0].bytes.end(), 1), 25);

    // Handed to the recolouring and written to the cache.
    int variant = orvex2::costume_variant(2, true);
    EXPECT_EQ(orvex2::base_colours[2][variant][1].load(), packed(slot_colour(1, 0)));
    EXPECT_EQ(orvex2::tex_masks(2, variant, 0).size(), 1u);
    b.reset();
    EXPECT_EQ(shared->keeping_left_on, 0);
    std::map<int, Set> cached;
    Book::read_cache_text(zktest::read_text(path), 16, cached);
    ASSERT_EQ(cached.count(5), 1u);
    EXPECT_EQ(cached.at(5).masks[1][0].content_hash, 401u);

    // A new book starts from the cache and makes nothing.
    int made = shared->made;
    auto again = book(16, true);
    ASSERT_TRUE(again->get(2, 1, out));
    EXPECT_EQ(out.eyes[2], packed(eye_colour(2)));
    again.reset();
    EXPECT_EQ(shared->made.load(), made);
}

TEST_F(SwatchBook, UnchangingHairAndASilentChoice8)
{
    shared->fixed_hair = true;
    shared->choice_8_same = true;
    auto b = book(2, true);
    Set out;
    b->get(1, 0, out);
    ASSERT_TRUE(wait_for(*b, {2}));
    b->get(1, 0, out);
    // Choice 3 found the slots' textures instead.
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(out.masks[2 + k].size(), 1u);
        EXPECT_EQ(out.masks[2 + k][0].content_hash, 100u + 32u * static_cast<unsigned>(k));
    }
    // Three angles, no hair change: no hair colours, no hair masks; the eyes
    // are found all the same.
    for (int h = 0; h < 3; ++h)
        EXPECT_EQ(out.hair[h], -1);
    EXPECT_TRUE(out.masks[0].empty());
    EXPECT_EQ(out.eyes[1], packed(eye_colour(1)));
}

TEST_F(SwatchBook, APreviewThatCannotRunMakesNothing)
{
    shared->fails = true;
    auto b = book(16, true);
    Set out;
    EXPECT_FALSE(b->get(0, 0, out));
    for (int i = 0; i < 200 && shared->made == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(b->get(0, 0, out));
    b.reset();
    EXPECT_EQ(shared->made.load(), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SwatchBook, OneWordAndNoUnderItemsMakeOnlyTheColourTable)
{
    auto b = book(1, false);
    Set out;
    b->get(0, 0, out);
    ASSERT_TRUE(wait_for(*b, {0}));
    b->get(0, 0, out);
    EXPECT_EQ(out.colours[2][0], packed(slot_colour(2, 0)));
    EXPECT_EQ(out.colours[2][1], -1);
    EXPECT_EQ(out.hair[0], -1);
    EXPECT_TRUE(out.masks[0].empty());
    EXPECT_TRUE(out.masks[1].empty());
    b.reset();
    // 1 plain picture and one of choice 8 per slot; no hair, eye or choice pictures.
    EXPECT_EQ(shared->requests.size(), 5u);
}

TEST_F(SwatchBook, TheLastAskedKeyIsMadeFirst)
{
    set_gate(false);  // the worker takes its first job, then waits for its preview
    auto b = book(16, false);
    Set out;
    b->get(4, 0, out);
    wait_at_gate();
    b->get(7, 1, out);
    set_gate(true);
    ASSERT_TRUE(wait_for(*b, {8, 15}));
    b.reset();
    // Whatever fighter 4 began, fighter 7 was finished before fighter 4's last picture.
    int last_4 = -1, last_7 = -1;
    for (size_t i = 0; i < shared->requests.size(); ++i)
        (shared->requests[i].first == 4 ? last_4 : last_7) = static_cast<int>(i);
    EXPECT_LT(last_7, last_4);
}

TEST_F(SwatchBook, UnderItemsAddOnlyTheirOwnTexelsAndAtMostEightWait)
{
    cache_with_fighter_3();
    set_gate(false);
    auto b = book(16, true);
    orvex2::Zk4Look look;
    look.items[0] = 1;
    b->want_under(3, 0, look);  // no own hair or eye colour: nothing
    look.hair_rgb = 0x1FF0000;
    for (int item = 1; item <= 10; ++item) {
        look.items[0] = static_cast<uint8_t>(item);
        b->want_under(3, 0, look);
        if (item == 1)
            wait_at_gate();
    }
    set_gate(true);
    ASSERT_TRUE(wait_for(*b, {6}, 9));
    Set out;
    ASSERT_TRUE(b->get(3, 0, out));
    b.reset();
    // The first job was under way; of the nine behind it the oldest gave way.
    std::vector<int> codes;
    for (const auto& [code, entry] : out.under)
        codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10}));
    const auto& entry = out.under.at(5);
    ASSERT_EQ(entry[0].size(), 1u);
    EXPECT_EQ(entry[0][0].content_hash, 500u + 4 * 5 + 1);
    EXPECT_EQ(std::count(entry[0][0].bytes.begin(), entry[0][0].bytes.end(), 1), 24);
    EXPECT_TRUE(entry[1].empty());
    EXPECT_EQ(out.colours[0][0], 0x010203);  // the set's own part stays as it was
}

TEST_F(SwatchBook, FaceJobGoesBeforeHeadJob)
{
    cache_with_fighter_3();
    set_gate(false);
    auto b = book(16, true);
    orvex2::Zk4Look blocker;  // taken first, while the gate is shut
    blocker.items[0] = 50;
    blocker.eye_rgb = 0x1000001;
    b->want_under(3, 0, blocker);
    wait_at_gate();
    orvex2::Zk4Look look;
    look.items[0] = 7;
    look.items[1] = 9;
    look.eye_rgb = 0x1000001;
    b->want_under(3, 0, look);
    set_gate(true);
    ASSERT_TRUE(wait_for(*b, {6}, 3));
    b.reset();
    int first_face = -1, first_head = -1;
    for (size_t i = 0; i < shared->requests.size(); ++i) {
        const orvex2::Zk4Look& l = shared->requests[i].second;
        if (l.items[1] == 9 && first_face < 0)
            first_face = static_cast<int>(i);
        if (l.items[0] == 7 && first_head < 0)
            first_head = static_cast<int>(i);
    }
    ASSERT_GE(first_face, 0);
    EXPECT_LT(first_face, first_head);
}

TEST_F(SwatchBook, FinishedSetIsGivenWithoutWork)
{
    cache_with_fighter_3();
    auto b = book(16, true);
    Set out;
    EXPECT_TRUE(b->get(3, 0, out));
    EXPECT_EQ(out.colours[0][0], 0x010203);
    b.reset();
    EXPECT_EQ(shared->made.load(), 0);
}

TEST_F(SwatchBook, BackgroundWorkIsDoneAndAStuckJobEndsWithTheBook)
{
    auto b = book(1, false);
    b->background({4, 9}, {});
    ASSERT_TRUE(wait_for(*b, {4, 9}));
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->hold = true;
    }
    Set out;
    b->get(0, 1, out);
    // The destructor returns although the picture never comes.
    b.reset();
    SUCCEED();
}

} // namespace
