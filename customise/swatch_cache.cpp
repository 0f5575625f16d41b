// swatches.txt: the finished sets, their masks as run lengths, and the
// under-item masks.
#include "customise/swatch_book.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace swatches {

namespace {

// A byte counts only as zero or non-zero, so any non-zero value comes back from the file as 1. The
// bytes 0 0 1 1 1 0 are written as " 2 3 1".
void put_mask(std::string& out, int part, const orvex2::TexMask& m)
{
    char head[96];
    std::snprintf(head, sizeof head, "mask %d %016llx %u %u", part, static_cast<unsigned long long>(m.content_hash),
                  m.width, m.height);
    out += head;
    // Runs alternate 0s and 1s, starting with a (possibly empty) run of 0s.
    size_t i = 0;
    bool ones = false;
    while (i < m.bytes.size()) {
        size_t run = 0;
        // When the first byte is marked this loop takes no step and a run of 0 is written, which
        // keeps the alternation right for the reader. After that each run is at least 1 long, so
        // the outer loop moves on.
        while (i < m.bytes.size() && (m.bytes[i] != 0) == ones) {
            ++run;
            ++i;
        }
        out += " " + std::to_string(run);
        ones = !ones;
    }
    out += '\n';
}

void put_colour(std::string& out, int32_t colour)
{
    char text[16];
    if (colour < 0)
        std::snprintf(text, sizeof text, " -");
    else
        std::snprintf(text, sizeof text, " %06X", static_cast<unsigned>(colour) & 0xFFFFFFu);
    out += text;
}

// A decimal number after blanks; false (and p unmoved) when there is none.
bool run_length(const char*& p, unsigned long long& value)
{
    const char* q = p;
    while (*q == ' ' || *q == '\t')
        ++q;
    if (*q < '0' || *q > '9')
        return false;
    unsigned long long v = 0;
    while (*q >= '0' && *q <= '9') {
        // Growth stops past 2^40 so that a long digit string can't overflow, but its digits are
        // still consumed and p ends after the number. The reader accepts at most 1024 * 1024
        // texels, so the cut-off value still fills the rest of a mask.
        if (v < (1ULL << 40))
            v = v * 10 + static_cast<unsigned>(*q - '0');
        ++q;
    }
    value = v;
    p = q;
    return true;
}

bool begins(const std::string& line, const char* word)
{
    return line.compare(0, std::strlen(word), word) == 0;
}

// One set line's values: " -" or a hexadecimal number each.
bool set_values(const char* p, int words, Set& set)
{
    // Room for the widest set: 4 * 20 slot colours, 3 hair and 4 eye colours make 87. The order
    // filled in here must stay the order in which cache_text writes them. words must not exceed
    // 20, the row length in Set.
    int32_t* targets[87];
    int n = 0;
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < words; ++c)
            targets[n++] = &set.colours[k][c];
    for (int32_t& h : set.hair)
        targets[n++] = &h;
    for (int32_t& e : set.eyes)
        targets[n++] = &e;
    for (int i = 0; i < n; ++i) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '-') {
            *targets[i] = -1;
            ++p;
            continue;
        }
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 16);
        // No digits where a value is due means the line is too short or damaged, and the caller
        // then drops the whole set.
        if (end == p)
            return false;
        *targets[i] = static_cast<int32_t>(v & 0xFFFFFFu);
        p = end;
    }
    return true;
}

} // namespace

// The order of lines carries meaning, since a mask line names no owner: it belongs to the set or
// under line last seen. A set's own masks must therefore come before its first under line.
std::string Book::cache_text(const std::map<int, Set>& sets, int words)
{
    std::string out = "swatches 4\n";
    if (words != 16)
        out += "colours " + std::to_string(words) + "\n";
    for (const auto& [key, set] : sets) {
        // A partial set still lacks its hair and eye results; written out, it would be read back
        // as a complete one.
        if (set.partial)
            continue;
        out += std::to_string(key / 2) + " " + std::to_string(key % 2);
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < words; ++c)
                put_colour(out, set.colours[k][c]);
        for (int32_t h : set.hair)
            put_colour(out, h);
        for (int32_t e : set.eyes)
            put_colour(out, e);
        out += '\n';
        for (int part = 0; part < 6; ++part)
            for (const orvex2::TexMask& m : set.masks[part])
                put_mask(out, part, m);
        // The under line is written even when both lists are empty, so an item found to reveal
        // nothing stays known after a reload.
        for (const auto& [code, entry] : set.under) {
            out += "under " + std::to_string(key / 2) + " " + std::to_string(key % 2) + " " +
                   std::to_string(code / 256) + " " + std::to_string(code % 256) + "\n";
            for (int index = 0; index < 2; ++index)
                for (const orvex2::TexMask& m : entry[index])
                    put_mask(out, index, m);
        }
    }
    return out;
}

// Reads line by line, with key and code remembering which set or under entry the next masks go to.
// Sets already in the map stay unless a line names them, and an early return keeps what was read
// so far.
void Book::read_cache_text(const std::string& text, int words, std::map<int, Set>& sets)
{
    int version = 0, colours = 16, key = -1, code = -1;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const char* p = line.c_str();

        int number = 0;
        if (std::sscanf(p, "swatches %d", &number) == 1) {
            version = number;
            continue;
        }
        if (version != 4)
            return;
        if (begins(line, "mask ")) {
            int part = 0, used = 0;
            unsigned long long texture = 0;
            unsigned width = 0, height = 0;
            if (std::sscanf(p, "mask %d %llx %u %u%n", &part, &texture, &width, &height, &used) < 4 || key < 0)
                continue;
            // Under entries hold only hair (0) and eyes (1), while sets have parts 0 to 5. The
            // size limit bounds the allocation below.
            if (part < 0 || part > (code >= 0 ? 1 : 5) || width > 1024 || height > 1024)
                continue;
            orvex2::TexMask m;
            m.content_hash = texture;
            m.width = width;
            m.height = height;
            // Texels that the runs don't reach stay 0, and runs beyond the end are cut off by the
            // check on filled.
            m.bytes.assign(static_cast<size_t>(width) * height, 0);
            const char* q = p + used;
            size_t filled = 0;
            uint8_t value = 0;
            unsigned long long run = 0;
            while (run_length(q, run)) {
                for (unsigned long long i = 0; i < run && filled < m.bytes.size(); ++i)
                    m.bytes[filled++] = value;
                value ^= 1;
            }
            Set& set = sets[key];
            if (code >= 0)
                set.under[code][part].push_back(std::move(m));
            else
                set.masks[part].push_back(std::move(m));
        } else if (begins(line, "under ")) {
            // Cleared before parsing, so that masks after a rejected under line are skipped
            // instead of joining the previous entry.
            key = -1;
            code = -1;
            int fighter = 0, costume = 0, slot = 0, item = 0;
            if (std::sscanf(p, "under %d %d %d %d", &fighter, &costume, &slot, &item) != 4)
                continue;
            if (fighter < 0 || fighter > 15 || costume < 0 || costume > 1)
                continue;
            auto set = sets.find(fighter * 2 + costume);
            if (set == sets.end() || slot < 0 || slot > 3 || item < 1 || item > 255)
                continue;
            key = fighter * 2 + costume;
            code = slot * 256 + item;
            set->second.under[code];
        } else if (std::sscanf(p, "colours %d", &number) == 1) {
            colours = number;
        } else {
            // Any other line is taken as a set line. With a different number of colours per slot
            // the values would land in the wrong fields, so reading stops.
            if (colours != words)
                return;
            int fighter = 0, costume = 0, used = 0;
            Set set;
            bool ok = std::sscanf(p, "%d %d%n", &fighter, &costume, &used) >= 2 && fighter >= 0 && fighter <= 15 &&
                      costume >= 0 && costume <= 1 && set_values(p + used, words, set);
            if (!ok) {
                // The masks that follow a damaged set line are not the previous set's.
                key = -1;
                code = -1;
                continue;
            }
            key = fighter * 2 + costume;
            code = -1;
            sets[key] = std::move(set);
        }
    }
}

} // namespace swatches
