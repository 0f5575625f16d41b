// Lobby requests on worker threads, and the teardown steps the activities
// share.
#include "online/online.h"

#include <thread>

namespace {

// The worker of a job: the work, then the flag, then the record goes when
// Online has let go of it already.
void run_job(std::shared_ptr<Online::Job> job, std::function<void(Online::Job&)> work)
{
    work(*job);
    // Set last: whoever sees done as nonzero can then read everything the work wrote into the
    // record.
    job->done.exchange(1);
}

void run_fetch(std::string method, std::string url, std::string body, int timeout_ms, unsigned long long max_bytes,
    std::shared_ptr<Online::Fetch> record)
{
    zknet::http::Reply reply = zknet::http::request(method, url, body, timeout_ms, max_bytes);
    record->reply.status = reply.status;
    record->reply.body = std::move(reply.body);
    record->reply.error = std::move(reply.error);
    record->done.exchange(1);
}

} // namespace

void Online::start_job(std::function<void(Job&)> work)
{
    // Replaces any earlier job. A worker still running on the old one holds its own reference, so
    // it finishes into a record Online no longer looks at.
    job = std::make_shared<Job>();
    std::thread(run_job, job, std::move(work)).detach();
}

std::shared_ptr<Online::Fetch> Online::fetch(const std::string& method, const std::string& url, std::string body,
    int timeout_ms, unsigned long long max_bytes)
{
    auto record = std::make_shared<Fetch>();
    // The thread takes its own copies of method and url, so the caller's strings may go as soon as
    // this returns.
    std::thread(run_fetch, method, url, std::move(body), timeout_ms, max_bytes, record).detach();
    return record;
}

void Online::drop_session()
{
    session.reset();
}

void Online::close_room()
{
    room_ws_drop();
    // A host that still holds the room's key tells the lobby. The key is emptied below, so a
    // second call sends no second farewell.
    if (lobby && hosts && !room_key.empty()) {
        farewell(lobby_url + "/v1/close",
            "{\"code\":" + zknet::json::quote(room_code) + ",\"key\":" + zknet::json::quote(room_key) + "}");
        last_code = room_code;
        last_key = room_key;
        room_key.clear();
    }
}

void Online::room_failed(const tr::line& why)
{
    online_log("room: " + tr::render_english(why));
    error = why;
    // Taken before waiting is zeroed below; likewise close_room() has to run while lobby is still
    // set, since it tests it.
    error_waiting = int32_t(waiting);
    notices.push_back(Notice{2, why});
    close_room();
    drop_session();
    room_link.reset();
    job.reset();
    phase = 0;
    waiting = 0;
    lobby = false;
}
