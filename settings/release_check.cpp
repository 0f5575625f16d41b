// The release check: the request, the answer reader, the worker and what the
// main thread keeps.
#include "settings/release_check.h"

#include "online/json.h"
#include "settings/versions.h"

#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

// posix_spawnp below takes the environment explicitly; passing this one gives the opener the same
// variables as the program, which it needs to find the desktop session.
extern char** environ;

#ifndef ZK_RELEASE_SERVICE
#define ZK_RELEASE_SERVICE ""
#endif

namespace update_check {

namespace {

// libcurl hands a body over in pieces of at most 16 KiB, and the HTTP layer
// drops the piece that would pass its cap. With the cap one piece above ours,
// a body longer than ours always shows as longer than ours.
constexpr std::size_t kCurlPiece = 16384;
constexpr std::size_t kFileChunk = 16384;

bool starts_with(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

zknet::http::Reply read_file(const std::string& path, const std::atomic<bool>& stop)
{
    zknet::http::Reply reply;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        reply.error = "couldn't read " + path;
        return reply;
    }
    char chunk[kFileChunk];
    while (!stop.load() && reply.body.size() <= kMaxAnswer - 1) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, f);
        reply.body.append(chunk, n);
        // A short count means the end of the file or a read error, and in both cases another read
        // would bring nothing more.
        if (n < sizeof chunk)
            break;
    }
    std::fclose(f);
    // A file has no HTTP status; 200 lets its text pass the same test in read_answer as a real
    // answer, so a test file goes through the whole reading.
    reply.status = 200;
    return reply;
}

bool has_tail(const version& v) { return prerelease_at(v.pre) != std::string::npos; }

// Only a real JSON boolean counts: the string "true" has type 3 and reads as not set.
bool flag_set(const zknet::json::Value& release, const char* name)
{
    const zknet::json::Value& v = release.get(name);
    return v.type == 1 && v.boolean;
}

// A value that isn't a string becomes empty text, so the callers need no type test of their own.
std::string text_of(const zknet::json::Value& release, const char* name)
{
    const zknet::json::Value& v = release.get(name);
    return v.type == 3 ? v.text : std::string();
}

} // namespace

std::string service_address() { return ZK_RELEASE_SERVICE; }

zknet::http::Reply get(const std::string& url, const std::string& user_agent, const std::atomic<bool>& stop)
{
    // The HTTP layer sends an agent of its own and stops its reads at the
    // shell's shutdown flag (zknet::http::quitting), so over HTTP neither
    // the agent nor `stop` is handed on.
    (void)user_agent;
    if (starts_with(url, "file://"))
        return read_file(url.substr(7), stop);
    if (!starts_with(url, "http://") && !starts_with(url, "https://"))
        return read_file(url, stop);

    zknet::http::Reply reply;
    std::string host, path;
    uint16_t port = 0;
    bool secure = false;
    // The parts are only a test of the address here; the request below gets the whole URL again.
    if (!zknet::http::crack_url(url, host, port, secure, path)) {
        reply.error = "a bad address";
        return reply;
    }
    reply = zknet::http::request("GET", url, "", 8000, kMaxAnswer + kCurlPiece);
    const std::string unreachable = "couldn't reach the online service (error ";
    // Only the wording before the number changes, since this line goes to the update log:
    // "couldn't reach the online service (error 7)" becomes "couldn't connect (error 7)".
    if (starts_with(reply.error, unreachable.c_str()))
        reply.error = "couldn't connect (error " + reply.error.substr(unreachable.size());
    // The request was allowed 1048576 + 16384 bytes, so a body too long for us still arrives with
    // more than 1048576 and is caught here. The text is dropped and an error set, which
    // read_answer looks at before the status.
    if (reply.error.empty() && reply.body.size() > kMaxAnswer) {
        reply.body.clear();
        reply.status = 0;
        reply.error = "the answer too long";
    }
    return reply;
}

// Each early return leaves outcome at its default 2, a failure, with the reason in the message.
// From the choice of a best release on, the outcome is 0 or 1.
Result read_answer(const zknet::http::Reply& reply, const std::string& own_version, const std::string& repo)
{
    Result r;
    if (!reply.error.empty()) {
        r.message = reply.error;
        return r;
    }
    if (reply.status == 0) {
        r.message = "no answer";
        return r;
    }
    if (reply.status != 200) {
        r.message = "GitHub answered " + std::to_string(reply.status);
        if (reply.status == 403 || reply.status == 429)
            r.message += " (its rate limit?)";
        return r;
    }
    zknet::json::Value answer;
    // Both shapes that decide_start asks for are taken: one release as an object (type 5), or a
    // list of them (type 4).
    if (!zknet::json::parse(reply.body, answer) || (answer.type != 4 && answer.type != 5)) {
        r.message = "the answer wasn't JSON";
        return r;
    }
    version own;
    const bool own_ok = parse_version(own_version, own);
    const bool own_tail = own_ok && has_tail(own);

    // The pointers lead into `answer`, which must stay alive and unchanged until the tag and
    // address have been copied out below.
    std::vector<const zknet::json::Value*> candidates;
    if (answer.type == 5)
        candidates.push_back(&answer);
    else
        for (const zknet::json::Value& item : answer.items)
            if (item.type == 5)
                candidates.push_back(&item);

    const zknet::json::Value* best = nullptr;
    version best_version;
    for (const zknet::json::Value* c : candidates) {
        // Drafts are passed over for every build. A release flagged as a prerelease is considered
        // only when this build's own version has a prerelease tail.
        if (flag_set(*c, "draft") || (flag_set(*c, "prerelease") && !own_tail))
            continue;
        version v;
        if (!parse_version(text_of(*c, "tag_name"), v))
            continue;
        // A newer version whose page address doesn't pass is skipped here, before the comparison,
        // so it can't push out an older one that could be offered.
        if (!release_page_ok(text_of(*c, "html_url"), repo))
            continue;
        // The tag is judged as well as the flag: a tag with a tail is kept from a plain build even
        // when its release isn't flagged as a prerelease.
        if (has_tail(v) && !own_tail)
            continue;
        // Of equal versions the first in the answer stays.
        if (best && compare(v, best_version) != 1)
            continue;
        best = c;
        best_version = v;
    }
    if (!best) {
        r.message = "no release in the answer";
        return r;
    }
    r.tag = text_of(*best, "tag_name");
    r.url = text_of(*best, "html_url");
    // Set before the versions are compared, so a build whose own version doesn't parse ends as
    // "nothing to say" and not as a failure.
    r.outcome = 1;
    if (!own_ok) {
        r.message = "the latest is " + r.tag + "; this build (" + own_version + ") has no release version, so it never says";
    } else if (compare(best_version, own) == 1) {
        r.outcome = 0;
        r.message = r.tag + " is out (this is " + own_version + ")";
    } else {
        r.message = "the latest is " + r.tag + ": this one (" + own_version + ") is up to date";
    }
    return r;
}

checker::checker() : shared(std::make_shared<state>()) {}

checker::~checker()
{
    // Set before the wait, so a worker that is reading a file can leave its loop early and finish
    // within it.
    shared->stop.store(true);
    if (!worker.joinable())
        return;
    for (int i = 0; i < 150 && !shared->done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A worker still in a slow request keeps its own reference to the state.
    if (shared->done.load())
        worker.join();
    else
        worker.detach();
}

void checker::start(const std::string& url, const std::string& user_agent, const std::string& own_version,
                    const std::string& repo)
{
    // A started worker stays joinable until the destructor, so a second call returns here;
    // assigning over a joinable std::thread would end the program.
    if (worker.joinable() || shared->done.load())
        return;
    // The worker has copies of its arguments and its own reference to the state, and not `this`:
    // after a detach it may outlive the checker.
    worker = std::thread([held = shared, url, user_agent, own_version, repo]() {
        const Result r = read_answer(get(url, user_agent, held->stop), own_version, repo);
        // The request and the reading are over by now, so the lock is held only for the copying
        // and take() can't be kept waiting by the network.
        std::lock_guard<std::mutex> hold(held->lock);
        held->outcome = r.outcome;
        held->tag = r.tag;
        held->url = r.url;
        held->message = r.message;
        // Stored last: whoever sees `done` set finds the four fields filled in.
        held->done.exchange(true);
    });
}

bool checker::take(Result& out)
{
    // `taken` is neither atomic nor under the lock, so take() belongs to one thread. Before the
    // worker is done it returns at once, which lets the caller ask again and again.
    if (taken || !shared->done.load())
        return false;
    std::lock_guard<std::mutex> hold(shared->lock);
    out.outcome = shared->outcome;
    out.tag = shared->tag;
    out.url = shared->url;
    out.message = shared->message;
    taken = true;
    return true;
}

// The tests run from the cheapest refusal on, and each leaves `ask` false. update_checked moves
// only when all of them are passed, so a refused start doesn't use up the day.
StartDecision decide_start(Settings& settings, const StartFacts& facts)
{
    StartDecision d;
    if (!settings.update_check) {
        d.log = "updates: not checked (Game > Check for updates is Off)\n";
        return d;
    }
    // Returns with an empty log line, so a test run without an address of its own prints nothing
    // about updates.
    if (facts.test_mode && !facts.test_url)
        return d;
    // A stored time in the future (the clock set back) does not hold it back.
    const std::int64_t last = settings.update_checked;
    // With a last check at 1000000, a start at 1086399 is held back (86399 s later) and one at
    // 1086400 asks. A stored 0 means no check yet.
    if (last > 0 && facts.now >= last && facts.now - last <= 86399) {
        d.log = "updates: checked less than a day ago" +
                (settings.update_tag.empty() ? std::string() : " (" + settings.update_tag + " was out)") + "\n";
        return d;
    }
    version own;
    const bool own_ok = parse_version(facts.version, own);
    // A test address replaces the version and service tests, but the Off setting and the one-day
    // wait above still hold for it.
    if (facts.test_url) {
        d.url = *facts.test_url;
    } else if (!own_ok) {
        d.log = "updates: not checked: this build (" + facts.version + ") isn't a release\n";
        return d;
    } else if (facts.service.empty()) {
        d.log = "updates: not checked: this build has no release service to ask\n";
        return d;
    } else {
        // GitHub's "latest" leaves prereleases out, so a build with a prerelease tail asks for the
        // ten newest entries and read_answer picks among them.
        d.url = facts.service + "/repos/" + kOwner + "/" + kRepository +
                (has_tail(own) ? "/releases?per_page=10" : "/releases/latest");
    }
    // A request that then fails still counts for the day.
    settings.update_checked = facts.now;
    d.ask = true;
    d.user_agent = "ZK4Ostrel/" + facts.version + " (update check)";
    d.log = std::string("updates: asking ") + (facts.test_url ? "the test's address" : "GitHub") + "\n";
    return d;
}

// Can be called repeatedly while the check runs: nothing is logged or changed until the result is
// there, and it is handled once.
bool take_result(checker& check, Settings& settings)
{
    Result r;
    if (!check.take(r))
        return false;
    std::fprintf(stderr, "updates: %s\n", r.message.c_str());
    if (r.outcome == 0) {
        settings.update_tag = r.tag;
        settings.update_url = r.url;
        return true;
    }
    // A failed check keeps a remembered release.
    if (r.outcome == 1 && !settings.update_tag.empty()) {
        settings.update_tag.clear();
        settings.update_url.clear();
        return true;
    }
    return false;
}

bool newer_offered(const Settings& settings, const std::string& own_version, bool online_busy, bool online_board)
{
    if (!settings.update_check || online_busy || online_board)
        return false;
    version tag, own;
    // Compared afresh with the running build, so a remembered tag stops being offered as soon as
    // that version itself runs, even before another check clears it.
    if (!parse_version(settings.update_tag, tag) || !parse_version(own_version, own) || compare(tag, own) != 1)
        return false;
    return release_page_ok(settings.update_url, kRepository);
}

bool note_pending(const Settings& settings, std::uint64_t started_ms, std::uint64_t now_ms)
{
    // The order test comes before the subtraction because the times are unsigned and would wrap.
    // For a start at 5000 ms the last moment is 34999.
    return settings.update_seen != settings.update_tag && now_ms >= started_ms && now_ms - started_ms <= 29999;
}

void note_said(Settings& settings)
{
    std::fprintf(stderr, "updates: the note said (%s is out)\n", settings.update_tag.c_str());
    // From here on note_pending is false for this tag; a later release with another tag brings the
    // note back.
    settings.update_seen = settings.update_tag;
}

bool open_release_page(const std::string& url)
{
    // The prefix test of release_page_ok admits https pages of the code host only.
    if (!release_page_ok(url, kRepository))
        return false;
    char opener[] = "xdg-open";
    std::string address = url;
    // argv wants writable char pointers, hence the local array and the copy of the address. Both
    // live until the spawn call has returned.
    char* argv[] = {opener, address.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0)
        return false;
    // The finished child has to be waited for or it stays behind as a zombie; a thread of its own
    // does that without stalling the caller. True therefore means that the opener was started, not
    // that a page was shown.
    std::thread([pid]() {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

} // namespace update_check
