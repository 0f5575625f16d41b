// Fuzzes the settings.ini reader and the settings.txt import. Whatever the
// reader makes of a file, writing it and reading that back must give the
// same file again.
#include "settings/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Environment none = [](const char*) -> std::optional<std::string> { return std::nullopt; };

    Settings first;
    Settings::parse(first, text, none);
    std::string written = Settings::file_text(first);
    Settings second;
    Settings::parse(second, written, none);
    if (Settings::file_text(second) != written) {
        std::fprintf(stderr, "settings.ini written from a read file reads back differently\n");
        std::abort();
    }

    Settings old;
    parse_settings_txt(old, text);
    return 0;
}
