// The Japanese texts of the menus.
#include "ui/tr_lists.h"

namespace tr {

// Not translated yet: every key shows its English text.
const override_list ja_overrides = {0, nullptr};

}  // namespace tr
