// Fuzzes the swatch cache file's reader (swatches.txt in the data folder,
// which anyone may edit). Byte 0 is the book's colours per slot (1-20), the
// rest the file. What the reader keeps must write a text that reads back to
// the same text.
#include "customise/swatch_book.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int words = data[0] % 20 + 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::map<int, swatches::Set> sets;
    swatches::Book::read_cache_text(text, words, sets);
    for (const auto& [key, set] : sets)
        if (key < 0 || key >= 32) {
            std::fprintf(stderr, "the cache gave a set for key %d\n", key);
            std::abort();
        }
    const std::string written = swatches::Book::cache_text(sets, words);
    std::map<int, swatches::Set> again;
    swatches::Book::read_cache_text(written, words, again);
    if (swatches::Book::cache_text(again, words) != written) {
        std::fprintf(stderr, "a cache written from a read file reads back differently\n");
        std::abort();
    }
    return 0;
}
