// The challenge mode's layout in game RAM and the replacement texts.
#include "game/challenge_text.h"

namespace orvex2 {

namespace {

// Keyed by the offset of the game text each replaces, in offset order.
// The game's challenge texts are not known here, so only the rows whose
// offset is known stand in the table; the other mission texts and command
// lines (the full table has 120 rows) still have to be written for the
// game's texts. Until then the pointer count never matches and the game's
// own texts stay.
constexpr ChallengeEntry kTable[] = {
    {0x238048, "Success!"},
    {0x23983C, "<BR>Quit Challenge Mode?<BR><BR><BR>      <COL_CUSTOM1>YES<COL_DEF>      <COL_CUSTOM2>NO<COL_DEF>"},
};

} // namespace

const ChallengeLayout& challenge_layout()
{
    static const ChallengeLayout layout = {
        0x238048, 0x2398C0,
        {{0x19BA00, 0x19BD40}, {0x99800, 0x99B00}, {0x2A0E00, 0x2A2000}},
        0xF36ABA85,
        224,
        kTable,
    };
    return layout;
}

} // namespace orvex2
