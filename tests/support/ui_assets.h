// An assets folder for the menus outside an installed program: the shipped documents and style sheets, with Debian's fonts standing in for the program's own.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace zktest {

// Debian's DejaVu fonts stand in for the menus' own font files, under the
// names the program loads; the CJK collection stands in for the JP face.
inline const char* const kUiFontDir = "/usr/share/fonts/truetype/dejavu/";
inline const char* const kUiCjkFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

inline bool ui_fonts_installed()
{
    return std::filesystem::exists(std::string(kUiFontDir) + "DejaVuSansCondensed.ttf");
}

// Copies `source_assets`/ui into `root`/ui and links the stand-in fonts into
// `root`/fonts. `skip` names a font file left out; the CJK collection is
// large and read whole, so only callers that draw CJK ask for it.
inline std::string make_ui_assets(const std::filesystem::path& root, const std::filesystem::path& source_assets,
                                  const std::string& skip = "", bool cjk = false)
{
    namespace fs = std::filesystem;
    fs::create_directories(root / "ui");
    fs::create_directories(root / "fonts");
    for (const auto& e : fs::directory_iterator(source_assets / "ui"))
        fs::copy_file(e.path(), root / "ui" / e.path().filename(), fs::copy_options::overwrite_existing);
    const std::pair<const char*, std::string> fonts[] = {
        {"BarlowCondensed-Medium.ttf", std::string(kUiFontDir) + "DejaVuSansCondensed.ttf"},
        {"BarlowCondensed-SemiBold.ttf", std::string(kUiFontDir) + "DejaVuSansCondensed-Bold.ttf"},
        {"BarlowCondensed-BoldItalic.ttf", std::string(kUiFontDir) + "DejaVuSansCondensed-BoldOblique.ttf"},
        {"NotoSansJP-Medium.ttf", kUiCjkFont},
        {"JetBrainsMono-SemiBold.ttf", std::string(kUiFontDir) + "DejaVuSansMono-Bold.ttf"},
    };
    for (const auto& f : fonts)
        if (skip != f.first && fs::exists(f.second) && (cjk || f.second != kUiCjkFont) &&
            !fs::exists(fs::symlink_status(root / "fonts" / f.first)))
            fs::create_symlink(f.second, root / "fonts" / f.first);
    return root.string();
}

} // namespace zktest
