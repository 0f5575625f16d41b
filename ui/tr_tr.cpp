// The Turkish texts of the menus.
#include "ui/tr_lists.h"

namespace tr {

// Not translated yet: every key shows its English text.
const override_list tr_overrides = {0, nullptr};

}  // namespace tr
