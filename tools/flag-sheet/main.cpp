// flag-sheet: packs one small picture per country code into the menus'
// flag sprite sheet (flags.png with flags.rcss naming each sprite), and
// draws the status screens' tick (check.bmp).
//
//   flag-sheet FLAG_DIR OUT_DIR
//
// FLAG_DIR holds one PNG per lower-case code (ad.png, ae.png, ...). A code
// without a picture gets a plain grey one, so it shows as "no flag" and is
// listed on standard error.
#include "ui/menu.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kW = 16, kH = 11, kColumns = 16;

// Files named otherwise than their code.
const std::map<std::string, std::string> kAliases = {{"eu", "europeanunion"}};

// Decodes a whole PNG through libpng's simplified API, which converts any colour type to four
// 8-bit channels. Rows come back top-down and tightly packed, so the row stride is w * 4 bytes.
// The outputs w and h are set only on success; rgba may already have been resized when false is
// returned.
bool read_png(const std::string& path, std::vector<unsigned char>& rgba, int& w, int& h)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return false;
    // The format has to be chosen before PNG_IMAGE_SIZE, which works out the buffer size from it.
    img.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    w = int(img.width);
    h = int(img.height);
    return true;
}

// x0 and y0 are the cell's top-left pixel in the sheet, and the whole cell must lie inside it, as
// nothing is clipped here. The one-pixel rim is darker than the middle, and alpha is full
// everywhere.
void grey_cell(std::vector<unsigned char>& sheet, int sheet_w, int x0, int y0)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool edge = x == 0 || y == 0 || x == kW - 1 || y == kH - 1;
            unsigned char* p = &sheet[(size_t(y0 + y) * size_t(sheet_w) + size_t(x0 + x)) * 4];
            p[0] = p[1] = p[2] = edge ? 0x6a : 0x9a;
            p[3] = 0xff;
        }
}

// A white tick on the done dot's green, 24-bit, bottom-up rows.
bool write_check(const std::string& path)
{
    constexpr int n = 16;
    std::vector<unsigned char> px(size_t(n) * n * 3);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Two strokes: down-right from (3,8) to (6,11), up-right from (6,11) to (12,4).
            const bool a = x >= 3 && x <= 6 && (y - 8) - (x - 3) >= -1 && (y - 8) - (x - 3) <= 1;
            // Each stroke is three pixels high in every column. At x = 6 both cover y = 10 to 12,
            // so they join without a gap.
            const bool b = x >= 6 && x <= 12 && (y - 11) + (x - 6) >= -1 && (y - 11) + (x - 6) <= 1;
            // Row 0 of the drawing goes to the last row of the buffer, since a BMP with positive
            // height stores its bottom row first. A row is 16 * 3 = 48 bytes, already a multiple
            // of four, so no row padding is needed; another width could need it.
            unsigned char* p = &px[(size_t(n - 1 - y) * n + size_t(x)) * 3];
            if (a || b)
                p[0] = p[1] = p[2] = 0xff;
            else {
                p[0] = 0x6a; // blue, green, red
                p[1] = 0xbf;
                p[2] = 0x3f;
            }
        }
    std::ofstream out(path, std::ios::binary);
    // BMP fields are little-endian: the low byte goes out first, whatever the host's byte order.
    auto u16 = [&](uint16_t v) { out.put(char(v & 0xff)).put(char(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xffff)); u16(uint16_t(v >> 16)); };
    const uint32_t data = uint32_t(px.size());
    out.put('B').put('M');
    // The pixels start after a 14-byte file header and a 40-byte info header, hence 54. With 768
    // bytes of pixels the file size field is 822.
    u32(54 + data), u32(0), u32(54);
    u32(40), u32(n), u32(n), u16(1), u16(24), u32(0), u32(data), u32(2835), u32(2835), u32(0), u32(0);
    out.write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: flag-sheet FLAG_DIR OUT_DIR\n");
        return 2;
    }
    const std::string from = argv[1], to = argv[2];
    std::filesystem::create_directories(to);
    std::vector<std::string> codes;
    const std::string list = country_codes();
    // Each code takes two letters and one separator. The last one needs no separator: "ad,ae"
    // gives i = 0 and i = 3.
    for (size_t i = 0; i + 1 < list.size(); i += 3)
        codes.push_back(list.substr(i, 2));
    // Rounds up so that a partly filled last row still gets its space: 17 codes give (17 + 15) /
    // 16 = 2 rows.
    const int rows = (int(codes.size()) + kColumns - 1) / kColumns;
    const int sheet_w = kColumns * kW, sheet_h = rows * kH;
    std::vector<unsigned char> sheet(size_t(sheet_w) * size_t(sheet_h) * 4, 0);
    std::string rcss = "/* Made at build time by tools/flag-sheet from the flag set the README names. */\n"
                       "@spritesheet flags {\n    src: flags.png;\n";
    std::string missing;
    for (size_t i = 0; i < codes.size(); ++i) {
        // Cells fill left to right, then down: index 18 lands in column 2 of row 1, at x0 = 32, y0
        // = 11.
        const int x0 = int(i % kColumns) * kW, y0 = int(i / kColumns) * kH;
        auto alias = kAliases.find(codes[i]);
        const std::string file = from + "/" + (alias != kAliases.end() ? alias->second : codes[i]) + ".png";
        std::vector<unsigned char> rgba;
        int w = 0, h = 0;
        // A file that exists but can't be decoded is treated like a missing one, so one bad
        // picture costs only its own cell.
        if (std::filesystem::exists(file) && read_png(file, rgba, w, h)) {
            // Pictures are copied from their top-left corner without scaling. A 24 by 12 one loses
            // its right 8 columns and its last row; a smaller one leaves the rest of the cell at
            // the buffer's initial transparent zero. The source advances by its own width, the
            // target by the sheet's.
            for (int y = 0; y < kH && y < h; ++y)
                std::memcpy(&sheet[(size_t(y0 + y) * size_t(sheet_w) + size_t(x0)) * 4], &rgba[size_t(y) * size_t(w) * 4],
                            size_t(std::min(w, kW)) * 4);
        } else {
            grey_cell(sheet, sheet_w, x0, y0);
            missing += " " + codes[i];
        }
        rcss += "    flag-" + codes[i] + ": " + std::to_string(x0) + "px " + std::to_string(y0) + "px " +
                std::to_string(kW) + "px " + std::to_string(kH) + "px;\n";
    }
    rcss += "}\n";
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(sheet_w);
    img.height = png_uint_32(sheet_h);
    img.format = PNG_FORMAT_RGBA;
    const std::string png = to + "/flags.png";
    if (!png_image_write_to_file(&img, (png + ".tmp").c_str(), 0, sheet.data(), 0, nullptr)) {
        std::fprintf(stderr, "flag-sheet: couldn't write %s\n", png.c_str());
        return 1;
    }
    std::filesystem::rename(png + ".tmp", png);
    {
        // The inner scope closes the stream, and so flushes it, before the rename below.
        std::ofstream out(to + "/flags.rcss.tmp");
        out << rcss;
    }
    std::filesystem::rename(to + "/flags.rcss.tmp", to + "/flags.rcss");
    if (!write_check(to + "/check.bmp.tmp"))
        return 1;
    std::filesystem::rename(to + "/check.bmp.tmp", to + "/check.bmp");
    // Missing pictures are only reported; the exit code stays 0.
    if (!missing.empty())
        std::fprintf(stderr, "flag-sheet: no picture for%s (grey instead)\n", missing.c_str());
    return 0;
}
