// The release check: the answer reader, the request and file read, the
// start-up decision, what the settings keep, and one whole check against the
// tests' own server over HTTPS on loopback.
#include "settings/release_check.h"

#include "tests/support/files.h"
#include "tests/support/lobby/lobby.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using update_check::Result;

// Release pages count only under this address: the cases below refuse another repository, another
// host and plain http.
const std::string kPage = "https://github.com/tolvenar/zk4-ostrel/releases/tag/";

// The text is joined without escaping, so arguments must already be fit for a JSON string. The
// extra part has to bring its own leading comma, and an empty url means the tag's usual page.
std::string release(const std::string& tag, const std::string& extra = "", const std::string& url = "")
{
    return "{\"tag_name\":\"" + tag + "\",\"html_url\":\"" + (url.empty() ? kPage + tag : url) + "\"" + extra + "}";
}

// The reply's fields are status, body and error, in that order; a status of 0 means that no
// complete answer came.
zknet::http::Reply ok(const std::string& body) { return {200, body, ""}; }

TEST(ReleaseAnswer, ReadsWhatTheAnswerSaysToThisBuild)
{
    struct Case {
        const char* what;
        zknet::http::Reply reply;
        std::string own;
        // 0 is a newer release, 1 an answer with nothing newer for this build, and 2 no usable
        // answer, in which case the tag stays empty.
        int outcome;
        std::string tag;
        std::string message;
    };
    // In the mixed row, v9, v8, v7 and v6 are higher but each is refused for its own reason, so
    // v1.2.0 wins. Its "true" in quotes and its 1 aren't JSON true, so it counts as neither draft
    // nor prerelease. "1.1" and "v1.1.0" are equal versions, and the later one must be strictly
    // higher to replace the first. The 404 row carries a valid release to show that the status is
    // judged before the body.
    const std::vector<Case> cases = {
        {"newer", ok(release("v1.0.1")), "v1.0.0", 0, "v1.0.1", "v1.0.1 is out (this is v1.0.0)"},
        {"same", ok(release("v1.0.0")), "v1.0.0", 1, "v1.0.0", "the latest is v1.0.0: this one (v1.0.0) is up to date"},
        {"older", ok(release("v0.9")), "v1.0.0", 1, "v0.9", "the latest is v0.9: this one (v1.0.0) is up to date"},
        {"a release beats its own candidates",
         ok("[" + release("v1.0.0-rc2") + "," + release("v1.0.0") + "]"), "v1.0.0-rc1", 0, "v1.0.0",
         "v1.0.0 is out (this is v1.0.0-rc1)"},
        {"a prerelease is offered to a candidate build",
         ok("[" + release("v1.0.1-rc1", ",\"prerelease\":true") + "]"), "v1.0.0-rc1", 0, "v1.0.1-rc1",
         "v1.0.1-rc1 is out (this is v1.0.0-rc1)"},
        {"and never to a release build", ok("[" + release("v1.0.1-rc1", ",\"prerelease\":true") + "]"), "v1.0.0",
         2, "", "no release in the answer"},
        {"a candidate tag not marked prerelease neither", ok(release("v1.0.1-rc1")), "v1.0.0", 2, "",
         "no release in the answer"},
        {"drafts, other repositories' pages, bad tags and non-objects are passed over",
         ok("[1,\"v9\"," + release("v9.0.0", ",\"draft\":true") + "," +
            release("v8.0.0", "", "https://github.com/tolvenar/other/releases/tag/v8.0.0") + "," +
            release("v7.0.0", "", "http://github.com/tolvenar/zk4-ostrel/releases/tag/v7.0.0") + "," +
            "{\"tag_name\":7,\"html_url\":\"" + kPage + "7\"}," + release("v6.0.0-5-g3fa2c91") + "," +
            release("v1.2.0", ",\"draft\":\"true\",\"prerelease\":1") + "]"),
         "v1.0.0", 0, "v1.2.0", "v1.2.0 is out (this is v1.0.0)"},
        {"of equal versions the first stays",
         ok("[" + release("1.1", "", kPage + "first") + "," + release("v1.1.0") + "]"), "v1.0.0", 0, "1.1",
         "1.1 is out (this is v1.0.0)"},
        {"a build past a tag never says", ok(release("v1.0.1")), "v1.0.0-rc1-3-gabc1234", 1, "v1.0.1",
         "the latest is v1.0.1; this build (v1.0.0-rc1-3-gabc1234) has no release version, so it never says"},
        {"an empty list", ok("[]"), "v1.0.0", 2, "", "no release in the answer"},
        {"cut short", ok("[{\"tag_name\":\"v2\""), "v1.0.0", 2, "", "the answer wasn't JSON"},
        {"not a list or object", ok("\"v2.0.0\""), "v1.0.0", 2, "", "the answer wasn't JSON"},
        {"not JSON", ok("<html>rate limited</html>"), "v1.0.0", 2, "", "the answer wasn't JSON"},
        {"rate limit", {403, "{}", ""}, "v1.0.0", 2, "", "GitHub answered 403 (its rate limit?)"},
        {"too many", {429, "", ""}, "v1.0.0", 2, "", "GitHub answered 429 (its rate limit?)"},
        {"not found", {404, release("v9.0.0"), ""}, "v1.0.0", 2, "", "GitHub answered 404"},
        {"no answer", {0, "", ""}, "v1.0.0", 2, "", "no answer"},
        {"too long", {0, "", "the answer too long"}, "v1.0.0", 2, "", "the answer too long"},
    };
    for (const Case& c : cases) {
        const Result r = update_check::read_answer(c.reply, c.own, "zk4-ostrel");
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_EQ(r.tag, c.tag) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        // The table has no column for the page address, so it is checked just for the two rows
        // where the choice of entry matters.
        if (c.outcome != 2 && c.tag == "v1.2.0") {
            EXPECT_EQ(r.url, kPage + "v1.2.0");
        }
        // Made into a std::string because comparing the two C strings directly would compare their
        // addresses.
        if (std::string(c.what) == "of equal versions the first stays") {
            EXPECT_EQ(r.url, kPage + "first");
        }
    }
}

TEST(ReleaseGet, ReadsFilesAndCapsAnswers)
{
    zktest::TempDir dir;
    const std::string saved = dir.file("answer.json");
    zktest::write_text(saved, release("v1.0.1"));
    const std::atomic<bool> stop{false};

    for (const std::string& url : {"file://" + saved, saved}) {
        const zknet::http::Reply r = update_check::get(url, "agent", stop);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.body, release("v1.0.1"));
    }
    const zknet::http::Reply missing = update_check::get("file://" + dir.file("none.json"), "agent", stop);
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.error, "couldn't read " + dir.file("none.json"));

    // A file is read in 16 KiB chunks until it passes 1 MiB.
    zktest::write_text(saved, std::string(3 * 1048576, 'x'));
    // A file over the limit still gives its first 1 MiB, unlike the overlong server answers below,
    // which give an empty body.
    EXPECT_EQ(update_check::get(saved, "agent", stop).body.size(), 1048576u);

    EXPECT_EQ(update_check::get("https://", "agent", stop).error, "a bad address");

    zktest::Lobby server;
    // The limit itself is allowed: kMaxAnswer bytes pass and one more is refused.
    server.answer("GET", "/full", zktest::Lobby::Answer{200, std::string(update_check::kMaxAnswer, 'y')});
    server.answer("GET", "/over", zktest::Lobby::Answer{200, std::string(update_check::kMaxAnswer + 1, 'y')});
    server.answer("GET", "/far-over", zktest::Lobby::Answer{200, std::string(3 * update_check::kMaxAnswer, 'y')});
    const zknet::http::Reply full = update_check::get(server.url() + "/full", "agent", stop);
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.body.size(), update_check::kMaxAnswer);
    for (const char* path : {"/over", "/far-over"}) {
        const zknet::http::Reply over = update_check::get(server.url() + path, "agent", stop);
        // The server did answer 200, but an answer cut short must not be taken for a whole one, so
        // both status and body are dropped.
        EXPECT_EQ(over.status, 0) << path;
        EXPECT_EQ(over.error, "the answer too long") << path;
        EXPECT_TRUE(over.body.empty()) << path;
    }

    // Nobody listens on the port of a server that has gone.
    std::string gone;
    {
        // The inner block ends the server's life while its address is kept, which gives a port
        // that was just in use and is now closed.
        zktest::Lobby closed;
        gone = closed.url() + "/x";
    }
    // rfind with position 0 tests how the text begins. The error number after it depends on the
    // system, so it isn't compared.
    EXPECT_EQ(update_check::get(gone, "agent", stop).error.rfind("couldn't connect (error ", 0), 0u);
}

TEST(ReleaseStart, AsksAtMostOnceADay)
{
    // A fixed time makes the edge exact: 86399 seconds after the last check nothing is asked, and
    // at 86400 it is.
    const std::int64_t now = 1800000000;
    struct Case {
        const char* what;
        bool on;
        std::int64_t checked;
        std::optional<std::string> test_url;
        bool test_mode;
        std::string version;
        std::string service;
        std::string url;  // empty: nothing asked
        std::string log;
    };
    const std::string api = "https://api.example";
    // A release build asks for the latest release alone, while a candidate asks for a list of ten
    // so that it can also see prereleases. A last check in the future, here by 5 seconds, counts
    // as due; otherwise a clock set back could silence the check for a long time. A test address
    // goes ahead even in test mode, for a build that isn't a release and with no service set.
    const std::vector<Case> cases = {
        {"off", false, 0, {}, false, "v1.0.0", api, "", "updates: not checked (Game > Check for updates is Off)\n"},
        {"test mode without a test address", true, 0, {}, true, "v1.0.0", api, "", ""},
        {"a day less a second ago", true, now - 86399, {}, false, "v1.0.0", api, "",
         "updates: checked less than a day ago (v1.0.1 was out)\n"},
        {"a day ago", true, now - 86400, {}, false, "v1.0.0", api, api + "/repos/tolvenar/zk4-ostrel/releases/latest",
         "updates: asking GitHub\n"},
        {"the clock was set back", true, now + 5, {}, false, "v1.0.0-rc1", api,
         api + "/repos/tolvenar/zk4-ostrel/releases?per_page=10", "updates: asking GitHub\n"},
        {"not a release", true, 0, {}, false, "v1.0.0-rc1-3-gabc1234", api, "",
         "updates: not checked: this build (v1.0.0-rc1-3-gabc1234) isn't a release\n"},
        {"a test address asks for any build", true, 0, std::string("file:///tmp/a.json"), true,
         "v1.0.0-rc1-3-gabc1234", "", "file:///tmp/a.json", "updates: asking the test's address\n"},
        {"no service for this build", true, 0, {}, false, "v1.0.0", "", "",
         "updates: not checked: this build has no release service to ask\n"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.update_check = c.on;
        s.update_checked = c.checked;
        // The remembered tag appears in the log line for a check made less than a day ago.
        s.update_tag = "v1.0.1";
        update_check::StartFacts facts{c.test_url, c.test_mode, now, c.version, c.service};
        // The settings are changed by the decision itself: the time is stamped when the check is
        // about to be asked, before its outcome is known. A refusal leaves the old time alone.
        const update_check::StartDecision d = update_check::decide_start(s, facts);
        EXPECT_EQ(d.ask, !c.url.empty()) << c.what;
        EXPECT_EQ(d.url, c.url) << c.what;
        EXPECT_EQ(d.log, c.log) << c.what;
        EXPECT_EQ(s.update_checked, d.ask ? now : c.checked) << c.what;
        if (d.ask) {
            EXPECT_EQ(d.user_agent, "ZK4Ostrel/" + c.version + " (update check)");
        }
    }
}

// Runs one check to its end with a bounded wait.
bool wait_done(const update_check::checker& check)
{
    // Waits at most 1000 times 10 ms, about ten seconds. Asking done() once more at the end still
    // counts a check that finished during the last sleep.
    for (int i = 0; i < 1000 && !check.done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return check.done();
}

TEST(ReleaseCheck, RunsOnAWorkerAgainstTheServerAndTheSettingsKeepANewerRelease)
{
    zktest::Lobby server(true);
    // The test server's certificate must be trusted before the check starts, or the HTTPS
    // connection would fail.
    zknet::http::set_trusted_certificates(server.certificate_file());
    std::promise<void> answer_now;
    // A shared_future can be copied, so the handler keeps its own copy and can wait on it on the
    // server's side. The wait there ends after 20 seconds, so a test that fails early doesn't
    // leave the server stuck.
    std::shared_future<void> go = answer_now.get_future().share();
    const std::string body = "[" + release("v1.0.0-rc2", ",\"prerelease\":true") + "," + release("v1.0.0") + "]";
    server.answer("GET", "/repos/tolvenar/zk4-ostrel/releases", [go, body](const zktest::Lobby::Received&) {
        go.wait_for(std::chrono::seconds(20));
        return zktest::Lobby::Answer{200, body};
    });

    Settings s;
    s.update_checked = 0;
    // The candidate version leads to the list address, and the answer was registered for the path
    // without its query.
    const update_check::StartDecision d = update_check::decide_start(
        s, update_check::StartFacts{{}, false, 1800000000, "v1.0.0-rc1", server.url()});
    ASSERT_TRUE(d.ask);
    update_check::checker check;
    check.start(d.url, d.user_agent, "v1.0.0-rc1", "zk4-ostrel");
    // The server holds its answer back until told: start has not waited for it.
    EXPECT_FALSE(check.done());
    // Taking a result before the check is done reports no change and leaves it there to be taken
    // later.
    EXPECT_FALSE(update_check::take_result(check, s));
    // From here the server may answer. Of the two entries, v1.0.0 ranks above v1.0.0-rc2 and is
    // the one kept.
    answer_now.set_value();
    ASSERT_TRUE(wait_done(check));

    EXPECT_TRUE(update_check::take_result(check, s));
    EXPECT_EQ(s.update_tag, "v1.0.0");
    EXPECT_EQ(s.update_url, kPage + "v1.0.0");
    EXPECT_FALSE(update_check::take_result(check, s));  // taken once
    const auto got = server.received("/repos/tolvenar/zk4-ostrel/releases");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].target, "/repos/tolvenar/zk4-ostrel/releases?per_page=10");
    // The trusted certificate was set through a free function and not on the checker, so it
    // doesn't go away with the objects of this test.
    zknet::http::set_trusted_certificates("");
}

TEST(ReleaseCheck, UpToDateForgetsARememberedReleaseAndAFailureKeepsIt)
{
    zktest::TempDir dir;
    zktest::write_text(dir.file("latest.json"), release("v1.0.0"));
    struct Case {
        std::string url;
        bool changed;
        std::string tag;
    };
    // The first row answers with the same version as the build, so the remembered v1.0.5 is
    // cleared and the settings count as changed. The second can't read its file, and a failure
    // says nothing about releases, so v1.0.5 stays.
    for (const Case& c : {Case{"file://" + dir.file("latest.json"), true, ""},
                          Case{"file://" + dir.file("missing.json"), false, "v1.0.5"}}) {
        Settings s;
        s.update_tag = "v1.0.5";
        s.update_url = kPage + "v1.0.5";
        update_check::checker check;
        check.start(c.url, "agent", "v1.0.0", "zk4-ostrel");
        ASSERT_TRUE(wait_done(check));
        EXPECT_EQ(update_check::take_result(check, s), c.changed) << c.url;
        EXPECT_EQ(s.update_tag, c.tag) << c.url;
    }
}

TEST(ReleaseOffer, OnlyANewerReleasePageWhileNothingOnlineRuns)
{
    Settings s;
    s.update_tag = "v1.0.1";
    s.update_url = kPage + "v1.0.1";
    // The offer is worked out again from the settings and the running version, so a remembered
    // release stops being offered once the build has caught up with it. Either of the last two
    // arguments being true holds it back.
    EXPECT_TRUE(update_check::newer_offered(s, "v1.0.0-rc1", false, false));
    EXPECT_FALSE(update_check::newer_offered(s, "v1.0.1", false, false));
    EXPECT_FALSE(update_check::newer_offered(s, "v1.0.0-rc1-3-gabc1234", false, false));
    EXPECT_FALSE(update_check::newer_offered(s, "v1.0.0-rc1", true, false));
    EXPECT_FALSE(update_check::newer_offered(s, "v1.0.0-rc1", false, true));
    // The path is right but the host isn't. The address comes from the settings, so both the offer
    // and the opening check it.
    s.update_url = "https://elsewhere.example/tolvenar/zk4-ostrel/releases/tag/v1.0.1";
    EXPECT_FALSE(update_check::newer_offered(s, "v1.0.0-rc1", false, false));
    EXPECT_FALSE(update_check::open_release_page(s.update_url));
    s.update_url = kPage + "v1.0.1";
    s.update_check = false;
    EXPECT_FALSE(update_check::newer_offered(s, "v1.0.0-rc1", false, false));

    // The note stays pending for under 30 seconds: 30999 - 1000 is 29999 ms and passes, while
    // 31000 makes 30000 and doesn't.
    EXPECT_TRUE(update_check::note_pending(s, 1000, 30999));
    EXPECT_FALSE(update_check::note_pending(s, 1000, 31000));
    // Remembers the tag as seen, so the last call is refused although it is just 1000 ms in. The
    // seen mark belongs to this tag, not to notes in general.
    update_check::note_said(s);
    EXPECT_EQ(s.update_seen, "v1.0.1");
    EXPECT_FALSE(update_check::note_pending(s, 1000, 2000));
}

} // namespace
