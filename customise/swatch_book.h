// The swatch book: per fighter and costume, the colour each colour choice,
// hair choice and eye choice gives, and the texels of each part, found by
// rendering looks on a private preview board and kept in swatches.txt.
#pragma once

#include "game/look.h"
#include "rend/tex_recolour.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace swatches {

// One fighter and costume. Colours are 0xRRGGBB or -1 when not found.
struct Set {
    int32_t colours[4][20];
    int32_t hair[3];
    int32_t eyes[4];
    std::vector<orvex2::TexMask> masks[6];  // 0 hair, 1 eyes, 2-5 colour slots 1-4
    // Under code (which * 256 + item; which 0 the head slot, 1 the face
    // slot) to the hair (0) and eye (1) texels that appear when it is worn.
    std::map<int, std::array<std::vector<orvex2::TexMask>, 2>> under;
    bool partial = false;  // only the colour part is known so far

    Set();
};

// A preview picture: 32-bit pixels, red in the lowest byte.
struct Picture {
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};

// One decoded texture of the preview renderer's cache.
struct TexEntry {
    uint32_t control = 0;  // texture control word: top five bits the format and its two flags
    uint32_t width = 0;
    uint32_t height = 0;
    std::shared_ptr<const std::vector<uint32_t>> texels;  // only while texels are kept
};
// Ordered by key, so that ties between candidates always fall the same way.
using TexSnapshot = std::map<uint64_t, TexEntry>;

// What the book needs of its preview board. The preview runs on a thread of
// its own; every call here comes from the book's worker and returns at once.
class PreviewPort {
public:
    virtual ~PreviewPort() = default;  // stops the preview's thread
    // Asks for a picture of the look; returns the request's number.
    virtual uint64_t request(int fighter, int costume, const orvex2::Zk4Look& look) = 0;
    // Under the preview's lock: when both its latest request and its finished
    // picture carry `number` and the picture is not empty, copies it out.
    virtual bool take_finished(uint64_t number, Picture& out) = 0;
    // The preview can't run (for example not this game version).
    virtual bool failed() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void set_camera(float angle, float distance, float height) = 0;
    virtual void set_render_scale(int scale) = 0;
    // While on, the renderer keeps every decoded texture's texels; turning
    // it off also empties its texture cache.
    virtual void set_texel_keeping(bool on) = 0;
    // Under the texture cache's lock: empties it / copies it.
    virtual void clear_textures() = 0;
    virtual TexSnapshot copy_textures() = 0;
};

// Makes and opens a preview for a game version with picture scale 1; null
// when there is none to make.
using PreviewMaker = std::function<std::unique_ptr<PreviewPort>(const std::string& version)>;

// |dR| + |dG| + |dB| of two pixels (alpha ignored), 0..765.
int change_measure(uint32_t a, uint32_t b);
// The Pearson correlation of the luminances where both have alpha; 0 with
// fewer than 16 such texels or no variance.
double luma_correlation(const TexEntry& a, const TexEntry& b);

// Hands a set to the game's recolouring: base colours and texel masks.
void publish(int key, const Set& set);

// The waits of the making step.
struct Timing {
    std::chrono::milliseconds snapshot_wait{250};  // the preview refills its texture cache meanwhile
    std::chrono::milliseconds poll{5};
    std::chrono::milliseconds picture_limit{40000};
};

class Book {
public:
    struct Under {
        int32_t key;
        int32_t code;
    };
    // Resets the shared recolouring tables and reads the cache; starts no
    // thread. Without a preview maker no set can be made.
    Book(std::string version, std::string cache_path, int words, bool under_items, PreviewMaker maker = {},
         Timing timing = Timing());
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // True with `out` filled when the set is made (or partly made);
    // otherwise the key goes to the front of the wanted queue.
    bool get(int fighter, int costume, Set& out);
    // Queues the under-item jobs of a shown look that has an own hair or eye colour.
    void want_under(int fighter, int costume, const orvex2::Zk4Look& look);
    // Replaces the background work; two empty lists cancel it.
    void background(const std::vector<int>& keys, const std::vector<std::pair<int, int>>& pairs);
    // Starts the preview early, once.
    void warm();

    // Incremented whenever the stored sets changed.
    uint64_t change_count() const { return changes.load(); }
    // A copy of the stored sets (the Customize page's views and tests).
    std::map<int, Set> stored_sets();

    // The cache file's text for a map of sets, and reading one over a map.
    static std::string cache_text(const std::map<int, Set>& sets, int words);
    static void read_cache_text(const std::string& text, int words, std::map<int, Set>& sets);

private:
    friend struct Making;

    void start_worker();
    void run();
    bool choose_job(int& key, int& code, int& kind);
    bool should_yield();
    bool make_set(int fighter, int costume, Set& result, const orvex2::Zk4Look* look);
    void save_cache();
    bool finished(int key) const;

    const std::string version;
    const std::string path;
    const int words;
    const bool under_items;
    const PreviewMaker maker;
    const Timing timing;

    std::mutex mutex;
    std::condition_variable wake;
    std::map<int, Set> sets;
    std::deque<int> wanted;
    std::deque<Under> under_jobs;
    int page_key = -1;
    std::deque<int> background_keys;
    std::deque<std::pair<int, int>> background_under;
    bool warm_asked = false;
    int job_kind = 0;  // 0 the page's own key, 1 other wanted work, 2 background
    int making_key = -1;
    bool interrupted = false;
    bool background_cancelled = false;
    bool stop = false;
    std::atomic<bool> making{false};
    std::atomic<uint64_t> changes{0};

    // The worker's own (and, after it has ended, the destructor's).
    std::unique_ptr<PreviewPort> preview;
    bool preview_tried = false;
    std::thread worker;
};

} // namespace swatches
