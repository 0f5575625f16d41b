// Reads the function symbols of an ELF file's symbol table.
#include "tools/sh4-run/symbols.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace sh4run {

namespace {

uint32_t le32(const std::vector<uint8_t>& f, uint64_t at)
{
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (uint32_t{f[at + 3]} << 24);
}
uint16_t le16(const std::vector<uint8_t>& f, uint64_t at) { return static_cast<uint16_t>(f[at] | (f[at + 1] << 8)); }

} // namespace

std::vector<uint32_t> function_addresses(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as zero bytes, fails the size test below and so yields an
    // empty list.
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> out;
    if (f.size() < 52 || f[0] != 0x7F || f[1] != 'E' || f[4] != 1 || f[5] != 1)
        return out;
    // The 52-byte minimum covers the header fields read here, and 64-bit sums keep a large table
    // offset from wrapping past the bounds test.
    uint64_t shoff = le32(f, 32);
    uint32_t shentsize = le16(f, 46), shnum = le16(f, 48);
    if (shentsize < 40 || shoff + uint64_t{shentsize} * shnum > f.size())
        return out;
    for (uint32_t s = 0; s < shnum; ++s) {
        uint64_t sh = shoff + uint64_t{s} * shentsize;
        if (le32(f, sh + 4) != 2)  // SHT_SYMTAB
            continue;
        uint64_t offset = le32(f, sh + 16), size = le32(f, sh + 20), entsize = le32(f, sh + 36);
        // Entries under 16 bytes would not hold the fields read below, and a size of zero would
        // keep the loop from advancing.
        if (entsize < 16 || offset + size > f.size())
            continue;
        for (uint64_t at = offset; at + 16 <= offset + size; at += entsize) {
            uint32_t value = le32(f, at + 4);
            uint8_t info = f[at + 12];
            // Undefined symbols have the value zero, and SH instructions lie on even addresses, so
            // neither zero nor odd values can be code.
            if ((info & 15) == 2 && value && !(value & 1))  // STT_FUNC
                out.push_back(value);
        }
    }
    std::sort(out.begin(), out.end());
    // std::unique drops only neighbouring repeats, so the sort must come first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace sh4run
