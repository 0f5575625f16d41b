// The swatch requests that showing a look raises.
#include "customise/preview/swatch_requests.h"

#include <algorithm>

namespace zk4preview {

namespace {

// The fighters in the select screen's order, as the book should meet them.
constexpr int kFighterOrder[15] = {0, 5, 2, 9, 4, 7, 12, 14, 1, 6, 3, 8, 10, 11, 15};

bool own_hair_or_eyes(const orvex2::Zk4Look& look) { return look.hair_rgb != 0 || look.eye_rgb != 0; }

// The inner remainder can be negative, so 15 is added before the second one: place -3 becomes 12,
// and place 17 becomes 2.
int wrap15(int place) { return ((place % 15) + 15) % 15; }

} // namespace

bool want_under(std::deque<std::pair<int, int>>& queue, const std::map<int, std::set<int>>& finished,
                bool hair_and_eye, int fighter, int costume, const orvex2::Zk4Look& look)
{
    if (!hair_and_eye || !own_hair_or_eyes(look))
        return false;
    const int key = 2 * fighter + (costume & 1);
    auto done = finished.find(key);
    bool queued = false;
    for (int part = 0; part < 2; ++part) {
        int item = look.items[part];
        if (!item)
            continue;
        // Part 1 with item 7 gives 263, so the same item in the two parts makes different jobs.
        int code = part * 256 + item;
        if (done != finished.end() && done->second.count(code))
            continue;
        // A job already waiting is taken out first, so asking again moves it to the front instead
        // of queueing it twice. Part 1 is pushed last and so ends up ahead of part 0.
        auto it = std::find(queue.begin(), queue.end(), std::pair{key, code});
        if (it != queue.end())
            queue.erase(it);
        queue.emplace_front(key, code);
        queued = true;
    }
    while (queue.size() > kUnderQueueMax)
        queue.pop_back();
    return queued;
}

std::vector<int> background_keys(int fighter, int costume)
{
    // A fighter the order doesn't hold, such as 13, keeps place 15, which wrap15 turns into place
    // 0.
    int place = 15;
    for (int p = 0; p < 15; ++p)
        if (kFighterOrder[p] == fighter)
            place = p;
    std::vector<int> keys;
    for (int cc : {costume, 1 - costume}) {
        // Distances 0 to 7 to both sides reach 1 + 2 x 7 = 15 places, the whole ring. Distance 0
        // gives the same key twice, and the search below drops the second.
        for (int d = 0; d < 8; ++d) {
            for (int p : {place + d, place - d}) {
                int key = cc + 2 * kFighterOrder[wrap15(p)];
                if (std::find(keys.begin(), keys.end(), key) == keys.end())
                    keys.push_back(key);
            }
        }
    }
    return keys;
}

std::vector<std::pair<int, int>> background_pairs(
    const std::function<const orvex2::Zk4Look*(int profile, int fighter)>& active)
{
    std::vector<std::pair<int, int>> pairs;
    for (int profile = 0; profile < 4; ++profile) {
        for (int f = 0; f < 16; ++f) {
            const orvex2::Zk4Look* look = active(profile, f);
            if (!look || !own_hair_or_eyes(*look))
                continue;
            for (int costume = 0; costume < 2; ++costume)
                for (int part = 0; part < 2; ++part)
                    if (look->items[part])
                        pairs.emplace_back(2 * f + costume, part * 256 + look->items[part]);
        }
    }
    return pairs;
}

} // namespace zk4preview
