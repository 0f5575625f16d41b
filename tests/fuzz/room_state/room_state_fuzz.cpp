// The room state reader, the entry reply and the answers over any bytes:
// no crash, and what they keep stays within its limits.
#include "online/rooms2/room2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Feeds one arbitrary body to the room readers in several roles: as a parsed state, as an entry
// reply under three statuses, as answers to posted operations and as the source of a leave body.
// One slot and one Host serve all stages, so each starts from what the previous one left. A reader
// can drop the room through end_room, which is why the driver tests or recreates it between stages
// and runs check on survivors.
struct Host : online::Room2Host {
    online::Room2Slot* slot = nullptr;
    double now() const override { return 1000; }
    void log(const std::string&) override {}
    void notice(int32_t, const tr::line&) override {}
    void end_room(const std::string&) override { slot->room.reset(); }
    int32_t phase() const override { return 4; }
    std::string peer_name() const override { return "PEER"; }
    void seat_watchable(const std::string& key, const std::string&) override
    {
        if (key.size() != 32)
            std::abort();
    }
    void apply() override {}
    void owner_post(const std::string&, const std::string&, int32_t) override {}
    std::shared_ptr<Online::Fetch> post(const std::string&, const std::string&) override
    {
        // Gives back a real Fetch rather than null, which nothing here ever completes.
        return std::make_shared<Online::Fetch>();
    }
    void farewell(const std::string&, const std::string&) override {}
    void stop_activity() override {}
    tr::line lobby_error(const zknet::http::Reply&) override { return tr::line("refused"); }
    void entry_refused(const tr::line&) override {}
    void entry_fall_back(bool, const std::string&, bool, const std::string&) override {}
};

void check(const online::Room2& r)
{
    // A pos of -1 passes, while called_pos below has to start at 0.
    if (r.pos < -1 || r.pos > 99 || r.ready_ms < 1000 || r.ready_ms > 120000 || r.watchers < 0 || r.watchers > 99)
        std::abort();
    if (r.called_pos < 0 || r.called_pos > 99 || r.rule_max < 0 || r.rule_max > 99 || r.streak < 0 || r.streak > 9999)
        std::abort();
    if (r.seat_a.name.size() > 10 || (!r.seat_a.country.empty() && r.seat_a.country.size() != 2))
        std::abort();
    if (!r.watch_code.empty() && (r.watch_code.size() != 6 || !online::code_is_clean(r.watch_code)))
        std::abort();
    if (!r.seat_wkey.empty() && r.seat_wkey.size() != 32)
        std::abort();
    // Both run only to show that they cope with whatever was kept; their results are dropped.
    r.next_in_line();
    r.place_in_line();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string body(reinterpret_cast<const char*>(data), size);
    Host host;
    online::Room2Slot slot;
    // Must be set before any reader runs, because end_room resets the room through this pointer.
    host.slot = &slot;
    slot.room = std::make_unique<online::Room2>();
    slot.room->code = "KXQ4M7";

    zknet::json::Value doc;
    if (zknet::json::parse(body, doc)) {
        online::room2_take_state(slot, host, doc, 1);
        if (slot.room)
            check(*slot.room);
        online::room2_take_state(slot, host, doc, 2);
    }

    for (int status : {200, 404, 412}) {
        if (!slot.room)
            slot.room = std::make_unique<online::Room2>();
        // Set on every pass, since the same room carries over from one status to the next unless
        // it was ended.
        slot.room->rejoining = true;
        online::room2_enter_reply(slot, host, {status, body, ""}, 0, "v1", "");
        if (slot.room) {
            check(*slot.room);
            if (slot.room->mkey.size() != 32 || slot.room->code.size() != 6)
                std::abort();
        }
    }

    if (!slot.room)
        slot.room = std::make_unique<online::Room2>();
    for (const char* op : {"ready", "rules"}) {
        auto fetch = std::make_shared<Online::Fetch>();
        fetch->reply = {200, body, ""};
        // Marked done in advance, so room2_take_answers finds both posts finished with the same
        // body.
        fetch->done = 1;
        slot.posts.push_back({op, fetch, 0, "", 1, 0});
    }
    online::room2_take_answers(slot, host);
    std::string leave = online::room2_leave_body({200, body, ""});
    zknet::json::Value sent;
    // An empty leave body is accepted; any other must parse as JSON and carry a 32-character mkey.
    if (!leave.empty() && (!zknet::json::parse(leave, sent) || sent.get("mkey").text.size() != 32))
        std::abort();
    if (slot.room) {
        online::room2_send_op(slot, host, "ready", "", true, -1);
        online::room2_resend(slot, host);
    }
    return 0;
}
