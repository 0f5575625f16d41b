// The online client's life, the stop of everything, and the match's end
// record.
#include "online/online.h"

#include "online/watching.h"

#include <cmath>
#include <cstdio>

#ifndef ZK_DEFAULT_STUN
#define ZK_DEFAULT_STUN ""
#endif

Online::Online(online::GameSide& adapter)
    : adapter(adapter), players_count(std::make_shared<int32_t>(-1)),
      count_running(std::make_shared<std::atomic<bool>>(false)), stun_name(ZK_DEFAULT_STUN),
      feed_side(std::make_unique<FeedSide>()), watcher(std::make_unique<Watcher>())
{
}

// Owned members go in reverse order: the session before the links it uses.
// The step's frame hook points here and must not outlive this object.
Online::~Online()
{
    adapter.on_frame = nullptr;
    watcher.reset();
    feed_stop();
}

void Online::stop_all()
{
    ++generation;
    stop_activity();
    if (rooms2)
        rooms2->leave();
}

void Online::end_match(const tr::line& why, bool stopped_answering)
{
    MatchEnd& e = last_end;
    e.ended = true;
    e.hosted = hosts;
    e.lobby = lobby;
    e.stopped_answering = stopped_answering;
    e.public_match = public_match;
    e.relayed = room_link && room_link->via_relay();
    e.code = lobby ? room_code : std::string();
    e.address = lobby ? std::string() : join_target;
    e.why = why;
    e.opponent = opponent_name();
    int mine = hosts ? 0 : 1;
    e.countries[mine] = my_country;
    e.countries[1 - mine] = their_country;
    e.score[0] = tally.match_wins[0];
    e.score[1] = tally.match_wins[1];
    e.seconds = int32_t((now - match_start) / 1000);
    e.ping_ms = session ? int32_t(std::lround(session->ping_ms)) : 0;
    feed_end();
    std::fprintf(stderr, "online: the match with %s ended after %d s: %s\n", e.opponent.c_str(), e.seconds,
        tr::render_english(why).c_str());
}
