// The look editor's page: the Customize page's rows and markup, its camera
// framings, and the pages it opens (options, naming, own colours).
#pragma once

#include "customise/editor.h"
#include "ui/menu.h"
#include "ui/tr.h"

#include <memory>
#include <string>

namespace customise {

// The editor with the page's own parts: the framings, the pages it pushes
// onto `menu`, the clipboard and the window. Lives for the run.
std::unique_ptr<Editor> make_editor(Host& host, game_menu& menu);

// The Customize page, built afresh at each opening.
menu_page page(Editor& editor);
// The page's markup for the selected row and the pad mode.
std::string write_page_html(Editor& editor, int selected, bool pad_mode);

// The framing of a fighter (0..15) for a tab; `eyes` asks for the eyes close-up.
Camera view_camera(int kind, int fighter, bool eyes, float zoom);

// Cell queries of the open tab, as the markup and the info line use them.
bool cell_exists(Editor& editor, int tab, int index);
bool cell_worn(Editor& editor, int tab, int index);

std::string hex_colour_text(uint32_t word);
std::string two_digits(int n);
std::string key_hint_html(const char* label, tr::text key);
std::string slot_display_name(Editor& editor, int slot);

// The pages and actions around the active look.
void options_page(Editor& editor, game_menu& menu);
void name_look_page(Editor& editor, game_menu& menu);
void name_profile_page(Editor& editor, game_menu& menu);
void custom_colour_page(Editor& editor, game_menu& menu, int target);
void copy_to_next_look(Editor& editor, game_menu& menu);
void copy_share_code(Editor& editor, game_menu& menu);
void paste_share_code(Editor& editor, game_menu& menu);
// Puts a share code's look on its fighter's active look in the costume being
// edited and shows that fighter; false, with nothing changed, for text that
// is not a code of a fighter the page lists.
bool paste_look_code(Editor& editor, const std::string& text, int& fighter);
void random_look(Editor& editor);

} // namespace customise
