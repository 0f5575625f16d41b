// The swatch book's queues, its worker and the hand-over to the recolouring.
#include "customise/swatch_book.h"

#include "game/recolour.h"
#include "settings/atomic_save.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace swatches {

namespace {

bool has_key(const std::vector<orvex2::TexMask>& list, uint64_t key)
{
    return std::any_of(list.begin(), list.end(), [&](const orvex2::TexMask& m) { return m.content_hash == key; });
}

// Erases in place and takes no lock; the calls below on the Book's shared queues are made with its
// mutex held.
template <typename Queue, typename Match>
void remove_if_from(Queue& queue, Match match)
{
    queue.erase(std::remove_if(queue.begin(), queue.end(), match), queue.end());
}

} // namespace

// -1 stands for no colour, since 0 would be black; publish passes it on as -1. The count of 80
// treats the array as one run and must follow its dimensions.
Set::Set()
{
    std::fill(&colours[0][0], &colours[0][0] + 80, -1);
    std::fill(std::begin(hair), std::end(hair), -1);
    std::fill(std::begin(eyes), std::end(eyes), -1);
}

// Sums the differences of the three low bytes, giving 0 to 765; the top byte, alpha, is ignored.
// For example, 0x102030 against 0x112E30 gives 1 + 14 + 0 = 15.
int change_measure(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return d;
}

// Pearson correlation of brightness, from -1 to 1, over texels paired by index up to the shorter
// image's end. Pairs in which either texel is fully transparent are left out. 0 also stands for
// "can't tell": no texels, fewer than 16 pairs or an image of even brightness.
double luma_correlation(const TexEntry& a, const TexEntry& b)
{
    if (!a.texels || !b.texels)
        return 0;
    size_t n = std::min(a.texels->size(), b.texels->size());
    double count = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    auto luma = [](uint32_t p) {
        return 0.299 * (p & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * ((p >> 16) & 0xFF);
    };
    for (size_t i = 0; i < n; ++i) {
        uint32_t pa = (*a.texels)[i], pb = (*b.texels)[i];
        if (!(pa >> 24) || !(pb >> 24))
            continue;
        double x = luma(pa), y = luma(pb);
        ++count;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    if (count < 16)
        return 0;
    double vx = sxx - sx * sx / count, vy = syy - sy * sy / count;
    // Written as a negated test so that NaN and a slightly negative rounding result are caught
    // too, before the square root and the division.
    if (!(vx > 0) || !(vy > 0))
        return 0;
    return (sxy - sx * sy / count) / std::sqrt(vx * vy);
}

// Hands one set to the recolouring. A key is fighter * 2 + costume, so 0 to 31 are valid, and
// others, which a cache file might hold, are ignored.
void publish(int key, const Set& set)
{
    if (key < 0 || key > 31)
        return;
    int fighter = key / 2;
    // The recolouring keeps costumes by the game's own variant number.
    int variant = orvex2::costume_variant(fighter, key % 2 == 1);
    for (int k = 0; k < 4; ++k) {
        int32_t c = set.colours[k][0];
        orvex2::set_base_colour(fighter, variant, k, c < 0 ? -1 : c & 0xFFFFFF);
    }
    // Parts 0 and 1 also get the masks found beneath worn items. A texture already listed, by its
    // hash, isn't added again, so the set's own mask wins over an item's.
    for (int part = 0; part < 2; ++part) {
        std::vector<orvex2::TexMask> list = set.masks[part];
        for (const auto& [code, entry] : set.under)
            for (const orvex2::TexMask& m : entry[part])
                if (!has_key(list, m.content_hash))
                    list.push_back(m);
        orvex2::make_tex_masks(fighter, variant, part, std::move(list));
    }
    // Item work stores masks for parts 0 and 1 alone, so these four need no merging.
    for (int part = 2; part < 6; ++part)
        orvex2::make_tex_masks(fighter, variant, part, set.masks[part]);
}

Book::Book(std::string version_name, std::string cache_path, int words_per_slot, bool under, PreviewMaker make,
           Timing waits)
    : version(std::move(version_name)), path(std::move(cache_path)), words(std::clamp(words_per_slot, 1, 20)),
      under_items(under), maker(std::move(make)), timing(waits)
{
    // A table made for another game version must not colour this one.
    orvex2::reset_tex_masks();
    // A missing cache just leaves the map empty. No lock is needed in the constructor, because the
    // worker isn't started until something is asked for.
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        read_cache_text(text.str(), words, sets);
    }
    for (const auto& [key, set] : sets)
        publish(key, set);
}

// The flag is set under the mutex so that the worker can't miss it between testing it and going to
// sleep. The preview may go only after the join, since the worker uses it until run returns.
Book::~Book()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
    preview.reset();
}

// Reads the shared map without locking, so the caller must hold the mutex.
bool Book::finished(int key) const
{
    auto it = sets.find(key);
    return it != sets.end() && !it->second.partial;
}

// Called with the mutex held, so two callers can't both start a thread; the new worker waits for
// that mutex before it looks for a job.
void Book::start_worker()
{
    if (!worker.joinable())
        worker = std::thread(&Book::run, this);
}

// True means that `out` was filled, perhaps with a partial set, so callers that need a complete
// one must check its `partial`. Each call also makes this key the page's, which choose_job and
// should_yield put first. An unfinished key moves to the front of the queue instead of being
// queued twice, so repeated calls are fine.
bool Book::get(int fighter, int costume, Set& out)
{
    int key = fighter * 2 + costume;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        page_key = key;
        auto it = sets.find(key);
        if (it != sets.end() && !it->second.partial) {
            out = it->second;
            return true;
        }
        if (!(making.load() && making_key == key)) {
            remove_if_from(wanted, [&](int k) { return k == key; });
            wanted.push_front(key);
            start_worker();
        }
        if (it != sets.end()) {
            out = it->second;
            found = true;
        }
    }
    wake.notify_all();
    return found;
}

// Masks beneath items matter only when the look has a free hair or eye colour. A job's code is
// slot * 256 + item: item 5 in slot 1 is 261, and run splits it again by 256.
void Book::want_under(int fighter, int costume, const orvex2::Zk4Look& look)
{
    if (!under_items || (!look.hair_rgb && !look.eye_rgb))
        return;
    int key = fighter * 2 + costume;
    bool pushed = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto set = sets.find(key);
        for (int slot = 0; slot < 2; ++slot) {
            int item = look.items[slot];
            if (!item)
                continue;
            int code = slot * 256 + item;
            if (set != sets.end() && set->second.under.count(code))
                continue;
            remove_if_from(under_jobs, [&](const Under& u) { return u.key == key && u.code == code; });
            under_jobs.push_front({key, code});
            pushed = true;
        }
        // New jobs go in at the front, so the ones dropped here are the longest waiting; a later
        // call can ask for them again.
        while (under_jobs.size() > 8)
            under_jobs.pop_back();
        if (pushed)
            start_worker();
    }
    if (pushed)
        wake.notify_all();
}

// Replaces the background queues instead of adding to them. Two empty lists also cancel:
// should_yield then stops a background job under way, and run doesn't put it back.
void Book::background(const std::vector<int>& keys, const std::vector<std::pair<int, int>>& pairs)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        background_keys.assign(keys.begin(), keys.end());
        background_under.clear();
        if (under_items)
            background_under.assign(pairs.begin(), pairs.end());
        background_cancelled = keys.empty() && pairs.empty();
        bool work = !background_keys.empty() || !background_under.empty();
        if (work)
            start_worker();
    }
    wake.notify_all();
}

// Asks for the preview board ahead of need. choose_job serves this after all the queues, and any
// earlier job that builds the board makes it unnecessary.
void Book::warm()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (warm_asked)
            return;
        warm_asked = true;
        start_worker();
    }
    wake.notify_all();
}

std::map<int, Set> Book::stored_sets()
{
    std::lock_guard<std::mutex> lock(mutex);
    return sets;
}

// Tells whether the job under way should make room; it reads the queues, so the mutex must be
// held. Kind 0 is work for the page, 1 is other requested work and 2 is background. Page work
// gives way to nothing, kind 1 only to the page, and kind 2 to any request or a cancellation.
bool Book::should_yield()
{
    // The page may have changed since the job was chosen, so its kind alone isn't enough: a kind 0
    // job for a page since left can give way.
    if ((job_kind == 0 || job_kind == 1) && page_key == making_key)
        return false;
    if (page_key >= 0 && !finished(page_key) && std::find(wanted.begin(), wanted.end(), page_key) != wanted.end())
        return true;
    if (std::any_of(under_jobs.begin(), under_jobs.end(), [&](const Under& u) { return u.key == page_key; }))
        return true;
    if (job_kind == 2)
        return background_cancelled || !wanted.empty() || !under_jobs.empty();
    return false;
}

// Picks the next job under the lock; false when there is none. Key -1 is
// the preview's warm-up.
bool Book::choose_job(int& key, int& code, int& kind)
{
    code = -1;
    auto ready = [&](const Under& u) { return u.key == page_key && finished(u.key); };
    // Order of choice: the page's own set, item jobs for the page once its set is finished, other
    // wanted sets, other item jobs, background items, background sets and last the warm-up.
    if (!wanted.empty()) {
        auto own = std::find(wanted.begin(), wanted.end(), page_key);
        auto under = std::find_if(under_jobs.begin(), under_jobs.end(), ready);
        if (own != wanted.end() && !finished(page_key)) {
            key = *own;
            wanted.erase(own);
            kind = 0;
        } else if (under != under_jobs.end()) {
            key = under->key;
            code = under->code;
            under_jobs.erase(under);
            kind = 0;
        } else {
            key = wanted.front();
            wanted.pop_front();
            kind = key == page_key ? 0 : 1;
        }
        return true;
    }
    if (!under_jobs.empty()) {
        auto under = std::find_if(under_jobs.begin(), under_jobs.end(), ready);
        if (under != under_jobs.end()) {
            key = under->key;
            code = under->code;
            under_jobs.erase(under);
            kind = 0;
            return true;
        }
        Under& front = under_jobs.front();
        key = front.key;
        kind = key == page_key ? 0 : 1;
        // The item's texels are told apart from the set's own: the set comes first.
        if (finished(key)) {
            // The job leaves the queue only here. While its set is unfinished, `code` stays -1, so
            // this pass makes the set and a later one finds the item job still waiting.
            code = front.code;
            under_jobs.pop_front();
        }
        return true;
    }
    if (!background_under.empty()) {
        auto [k, c] = background_under.front();
        key = k;
        kind = 2;
        // Same rule as for requested items: without a finished set this pass makes the set and
        // leaves the pair queued.
        if (finished(key)) {
            code = c;
            background_under.pop_front();
        }
        return true;
    }
    if (!background_keys.empty()) {
        key = background_keys.front();
        background_keys.pop_front();
        kind = 2;
        return true;
    }
    if (warm_asked && !preview_tried) {
        key = -1;
        kind = 2;
        return true;
    }
    return false;
}

void Book::run()
{
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW);
    for (;;) {
        int key = -1, code = -1, kind = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (preview)
                preview->pause();
            // Looks for a job again after every wake-up, so a spurious one does no harm. The wait
            // releases the mutex, which lets callers add work.
            for (;;) {
                if (stop)
                    return;
                if (choose_job(key, code, kind))
                    break;
                wake.wait(lock);
            }
            // A job may have been finished since it was queued, for instance when its key was
            // asked for again just as its making began. Such repeats are dropped here.
            if (key >= 0 && key < 32) {
                bool done = code < 0 ? finished(key) : finished(key) && sets[key].under.count(code);
                if (done)
                    continue;
            } else if (key >= 0) {
                continue;  // not a fighter and costume of this game
            }
            // Set under the same lock as the choice, so get and should_yield can't see the new job
            // half described.
            interrupted = false;
            making_key = key;
            job_kind = kind;
        }

        // Built by the first job, without the lock, so callers can go on queueing meanwhile. The
        // flag is set before the attempt, and a failed one isn't repeated.
        if (!preview && !preview_tried) {
            preview_tried = true;
            if (maker)
                preview = maker(version);
            if (preview) {
                preview->set_camera(70, 2.8f, 0);
                if (key < 0)
                    preview->request(0, 0, orvex2::Zk4Look{});
            } else {
                std::fprintf(stderr, "swatches: no preview board for %s: no swatches are made\n", version.c_str());
            }
        }
        if (key < 0)
            continue;

        auto began = std::chrono::steady_clock::now();
        Set result;
        orvex2::Zk4Look look;
        if (preview)
            preview->resume();
        making = true;
        // An item job starts from the finished set's masks and a look that wears just that item:
        // code 261 becomes items[1] = 5.
        if (code >= 0) {
            std::lock_guard<std::mutex> lock(mutex);
            const Set& stored = sets[key];
            for (int part = 0; part < 6; ++part)
                result.masks[part] = stored.masks[part];
            look.items[code / 256 == 0 ? 0 : 1] = static_cast<uint8_t>(code % 256);
        }
        // The long step runs without the mutex, so get and want_under stay quick while `making`
        // and making_key tell get what is under way.
        bool ok = make_set(key / 2, key % 2, result, code >= 0 ? &look : nullptr);
        making = false;

        // After a real failure the key's item jobs are dropped, because choose_job would otherwise
        // pick the unfinished set for them again and again. The set isn't requeued here; a later
        // get can ask anew. Interrupted work goes back to its queue, unless it was background work
        // since cancelled.
        if (!ok) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!interrupted) {
                // A real failure: the item work of this key would fail the same way.
                remove_if_from(under_jobs, [&](const Under& u) { return u.key == key; });
                remove_if_from(background_under, [&](const std::pair<int, int>& u) { return u.first == key; });
            } else if (kind == 2) {
                if (!background_cancelled) {
                    if (code < 0)
                        background_keys.push_front(key);
                    else
                        background_under.push_front({key, code});
                }
            } else if (code < 0) {
                // Requested work goes to the back, behind the requests that displaced it;
                // background work returns to the front of its own queue.
                wanted.push_back(key);
            } else {
                under_jobs.push_back({key, code});
            }
            continue;
        }

        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::string what;
        if (code >= 0)
            what = " (item " + std::to_string(code % 256) + (code / 256 == 0 ? " on the head" : " on the face") + ")";
        std::fprintf(stderr, "swatches: fighter %d costume %d%s made in %.1f s\n", key / 2, key % 2, what.c_str(),
                     seconds);
        {
            std::lock_guard<std::mutex> lock(mutex);
            Set& stored = sets[key];
            if (code >= 0) {
                // The entry is created even if no new mask turns up, which marks the item as done
                // and keeps it from being queued again.
                auto& entry = stored.under[code];
                for (int part = 0; part < 2; ++part)
                    for (const orvex2::TexMask& m : result.masks[part])
                        if (!has_key(stored.masks[part], m.content_hash))
                            entry[part].push_back(m);
                result = stored;
            } else {
                stored = result;
                // Item masks were picked by comparison with the earlier set, so a new set discards
                // them. Clearing `partial` is what makes finished() true.
                stored.under.clear();
                stored.partial = false;
                result = stored;
            }
            // Handed to the recolouring before `get` can find it finished.
            publish(key, result);
        }
        save_cache();
        // Raised after the set is stored and published, so the count doesn't announce a set that
        // get can't yet deliver.
        ++changes;
    }
}

// Copies the sets under the lock, then formats and writes without it, so a slow disk doesn't hold
// up get. The whole map is written each time, so a save that fails is made good by the next one
// that succeeds.
void Book::save_cache()
{
    std::map<int, Set> copy;
    {
        std::lock_guard<std::mutex> lock(mutex);
        copy = sets;
    }
    std::string text = cache_text(copy, words);
    std::string temporary = path + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    commit_save(f, temporary, path);
}

} // namespace swatches
