// The translations' override lists, one source file per language.
#pragma once

#include "ui/tr.h"

namespace tr {

// Each list holds (key, text) pairs for the keys the language overrides;
// a key missing from a list shows its English text.
struct override_list {
    int count;
    const translation* entries;
};

extern const override_list ko_overrides;  // Korean
extern const override_list ja_overrides;  // Japanese
extern const override_list zh_hans_overrides;  // Simplified Chinese
extern const override_list zh_hant_overrides;  // Traditional Chinese
extern const override_list es_overrides;  // Spanish
extern const override_list pt_br_overrides;  // Brazilian Portuguese
extern const override_list fr_overrides;  // French
extern const override_list ru_overrides;  // Russian
extern const override_list de_overrides;  // German
extern const override_list it_overrides;  // Italian
extern const override_list pl_overrides;  // Polish
extern const override_list tr_overrides;  // Turkish

}  // namespace tr
