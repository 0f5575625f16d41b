// make-zip OUT.zip [--comment TEXT] [--deflate|--stored] [--fill NAME=SIZE:BYTE] NAME=FILE ...
// Packs fixture archives. --deflate and --stored apply to the members after
// them; --fill adds a member of SIZE bytes all equal to BYTE without a file.
#include "tests/support/files.h"
#include "tests/support/zip_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Turns the command line into a list of archive members in one left-to-right pass, then builds the
// whole zip in memory and writes it to the first argument. Members keep the order they were given
// in, and each takes the deflate setting in force at that point. Bad arguments return 2, while an
// unreadable input or a failed build or write returns 1, and nothing is written before the pass
// ends.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make-zip OUT.zip [--comment TEXT] [--deflate|--stored] "
                             "[--fill NAME=SIZE:BYTE] NAME=FILE ...\n");
        return 2;
    }
    std::vector<zktest::ZipEntry> entries;
    std::string comment;
    bool deflate = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--deflate") {
            deflate = true;
        } else if (arg == "--stored") {
            deflate = false;
        } else if (arg == "--comment" && i + 1 < argc) {
            comment = argv[++i];
        } else if (arg == "--fill" && i + 1 < argc) {
            std::string spec = argv[++i];
            auto eq = spec.find('=');
            // Searching from the equals sign lets NAME hold a colon. Base 0 below also takes hex,
            // so a=0x10:0xFF gives 16 bytes of 255.
            auto colon = spec.find(':', eq);
            if (eq == std::string::npos || colon == std::string::npos) {
                std::fprintf(stderr, "make-zip: bad --fill %s\n", spec.c_str());
                return 2;
            }
            size_t size = std::strtoull(spec.substr(eq + 1, colon - eq - 1).c_str(), nullptr, 0);
            auto byte = static_cast<uint8_t>(std::strtoul(spec.substr(colon + 1).c_str(), nullptr, 0));
            entries.push_back({spec.substr(0, eq), std::vector<uint8_t>(size, byte), deflate});
        } else {
            // The first equals sign splits, so FILE may contain more of them but NAME can't. A
            // trailing --comment without its text also lands here and is rejected.
            auto eq = arg.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "make-zip: expected NAME=FILE, got %s\n", arg.c_str());
                return 2;
            }
            std::string file = arg.substr(eq + 1);
            auto bytes = zktest::read_file(file);
            // No bytes may just mean an empty file, which is a valid member, so only a failed open
            // counts as an error.
            if (bytes.empty()) {
                std::FILE* f = std::fopen(file.c_str(), "rb");
                if (!f) {
                    std::fprintf(stderr, "make-zip: can't read %s\n", file.c_str());
                    return 1;
                }
                std::fclose(f);
            }
            entries.push_back({arg.substr(0, eq), std::move(bytes), deflate});
        }
    }
    try {
        zktest::write_file(argv[1], zktest::make_zip(entries, comment));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-zip: %s\n", e.what());
        return 1;
    }
    return 0;
}
