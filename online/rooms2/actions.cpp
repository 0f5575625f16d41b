// A member's own say in the room: READY or AWAY, the line or only watching,
// and Start for the ready call. Each shows at once; the lobby's state
// confirms it later.
#include "online/rooms2/room2.h"

namespace online {

namespace {

int seconds_of(const Room2& r, double now)
{
    double left = (r.called_until - now) / 1000 + 0.99;
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

int room2_seconds_left(const Room2Slot& slot, double now)
{
    if (!slot.room || !slot.room->called_you || slot.room->start_pressed)
        return -1;
    return seconds_of(*slot.room, now);
}

bool room2_start_pressed(Room2Slot& slot, Room2Host& host)
{
    if (!slot.room || !slot.room->called_you || slot.room->start_pressed)
        return false;
    Room2& r = *slot.room;
    ++r.view_rev;
    r.start_pressed = true;
    r.ready_on_at = host.now();
    room2_send_op(slot, host, "ready", "", true, -1);
    // Taken once this player is no longer called, not when READY shows.
    if (!r.pending_ops.empty() && r.pending_ops.back().op == "ready")
        r.pending_ops.back().from_start = true;
    host.log("Rooms 2: ready (Start pressed, " + std::to_string(seconds_of(r, host.now())) + " s left)");
    return true;
}

void room2_set_ready(Room2Slot& slot, Room2Host& host, bool on, const std::string& fields)
{
    if (!slot.room || slot.room->mid.empty())
        return;
    Room2& r = *slot.room;
    r.ready = on;
    r.ready_changed_at = host.now();
    if (on)
        r.ready_on_at = host.now();
    else if (r.called_you)
        r.start_pressed = true;  // going AWAY passes this turn
    room2_send_op(slot, host, on ? "ready" : "away", on ? "" : fields, true, -1);
    ++r.view_rev;
    r.ready = on;
    host.log(on ? "Rooms 2: READY: on" : "Rooms 2: READY: off (AWAY)");
}

void room2_join_line(Room2Slot& slot, Room2Host& host, bool join)
{
    if (!slot.room || slot.room->mid.empty())
        return;
    room2_send_op(slot, host, join ? "join_line" : "leave_line", "", true, -1);
    host.log(join ? "Rooms 2: Join the line" : "Rooms 2: Leave line: watching the room, no place in its line");
}

} // namespace online
