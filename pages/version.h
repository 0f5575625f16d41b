// The Version page: the supported versions, which one plays, and the switch
// that restarts the program on another.
#pragma once

#include "board/media/romset.h"
#include "settings/settings.h"
#include "ui/menu.h"

#include <string>

namespace pages {

struct VersionContext {
    Settings& settings;
    const std::string& data_path;
    const romset::Version*& version;  // the running version's entry of romset::versions()
    bool& settings_changed;
    bool& restart_wanted;
    bool& running;
    game_menu& menu;
};

menu_page version_page(VersionContext& context);
void switch_version_page(VersionContext& context, const romset::Version& target, std::string path);
void switch_version(VersionContext& context, const romset::Version& target, std::string path);

} // namespace pages
