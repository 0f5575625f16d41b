// Blocking HTTP and HTTPS requests on libcurl.
#include "platform/http/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace zknet::http {

std::atomic<bool> quitting{false};
std::atomic<int> in_flight{0};

namespace {
std::mutex trust_lock;
std::string trust_file;
} // namespace

std::string trusted_certificate_file()
{
    std::lock_guard<std::mutex> hold(trust_lock);
    return trust_file;
}

namespace {

void global_start()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl's global set-up must not run beside other threads, nor once the
// process has begun to exit: a request thread that starts its first request
// then finds the TLS library already torn down. So it runs before main.
[[maybe_unused]] const bool started_before_main = (global_start(), true);

// Counts a request in in_flight for as long as it lives.
struct Counted {
    Counted() { in_flight.fetch_add(1); }
    ~Counted() { in_flight.fetch_sub(1); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

bool starts_with_nocase(const std::string& text, const char* prefix)
{
    size_t n = std::char_traits<char>::length(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// The URL as curl is given it: only what crack_url accepted, rebuilt.
std::string rebuilt_url(const std::string& host, uint16_t port, bool secure, const std::string& path)
{
    std::string out = secure ? "https://" : "http://";
    if (host.find(':') != std::string::npos)
        out += "[" + host + "]";
    else
        out += host;
    out += ":" + std::to_string(port) + path;
    return out;
}

struct Transfer {
    std::string* body;
    uint64_t max_bytes;
    // With a sink nothing of the body is kept here.
    const Sink* sink = nullptr;
};

size_t take_piece(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->sink)
        return !quitting.load() && (*t->sink)(data, n) ? n : CURL_WRITEFUNC_ERROR;
    // A piece that would take the body beyond its cap ends the transfer
    // without being kept; so does the shutdown.
    if (quitting.load() || t->body->size() + n > t->max_bytes)
        return CURL_WRITEFUNC_ERROR;
    t->body->append(data, n);
    return n;
}

int watch_quitting(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return quitting.load() ? 1 : 0;
}

// Sets the options that every request of this program has.
void common_options(CURL* h, int timeout_ms)
{
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string trust = trusted_certificate_file();
    if (!trust.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, trust.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "ZKOstrel");
    long ms = std::max(1, timeout_ms);
    // The time-out bounds each phase (resolve and connect, then every stall
    // while sending or receiving), and the four together bound the whole.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (ms + 999) / 1000));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 4 * ms);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watch_quitting);
}

// One exchange on a prepared handle.
Reply perform(CURL* h, const std::string& method, const std::string& url, const std::string& body,
    uint64_t max_bytes, const Sink* sink = nullptr)
{
    Reply reply;
    Transfer transfer{&reply.body, max_bytes, sink};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, take_piece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // No "Expect: 100-continue" round before a larger body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    if (method == "GET" && body.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
    }

    CURLcode result = curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    if (code > 0) {
        // A body cut at its cap, by the shutdown or by a failed read comes
        // back with its status and what was read; the caller's parsing
        // decides.
        reply.status = int(code);
    } else {
        reply.body.clear();
        long os_error = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
        long number = os_error != 0 ? os_error : long(result);
        reply.error = "couldn't reach the online service (error " + std::to_string(number) + ")";
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return reply;
}

} // namespace

void set_trusted_certificates(const std::string& pem_file)
{
    std::lock_guard<std::mutex> hold(trust_lock);
    trust_file = pem_file;
}

bool crack_url(const std::string& url, std::string& host, uint16_t& port, bool& secure, std::string& path)
{
    size_t at;
    if (starts_with_nocase(url, "https://")) {
        secure = true;
        at = 8;
    } else if (starts_with_nocase(url, "http://")) {
        secure = false;
        at = 7;
    } else {
        return false;
    }
    for (unsigned char c : url) {
        if (c <= 32 || c == 127)
            return false;
    }
    size_t authority_end = url.find_first_of("/?#", at);
    if (authority_end == std::string::npos)
        authority_end = url.size();
    std::string authority = url.substr(at, authority_end - at);
    // User names and passwords in a lobby address are not passed on.
    if (authority.find('@') != std::string::npos)
        return false;
    std::string port_text;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        host = authority.substr(1, close - 1);
        std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            port_text = rest.substr(1);
        }
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return false;
    } else {
        size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port_text = authority.substr(colon + 1);
    }
    if (host.empty() || host.size() > 255)
        return false;
    port = secure ? 443 : 80;
    if (!port_text.empty()) {
        if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        unsigned long p = std::stoul(port_text);
        if (p == 0 || p > 65535)
            return false;
        port = uint16_t(p);
    }
    path = url.substr(authority_end);
    size_t hash = path.find('#');
    if (hash != std::string::npos)
        path.resize(hash);
    if (path.empty() || path[0] != '/')
        path = "/" + path;
    return path.size() <= 2047;
}

namespace {

// One exchange on a connection of its own. With a sink the body goes to it
// and the whole exchange has no time bound, only each silence while
// receiving (receive_timeout_ms).
Reply single(const std::string& method, const std::string& url, const std::string& body, int timeout_ms,
    uint64_t max_bytes, const Sink* sink, int receive_timeout_ms)
{
    Reply reply;
    if (quitting.load()) {
        reply.error = "quitting";
        return reply;
    }
    Counted counted;
    std::string host;
    std::string path;
    uint16_t port = 0;
    bool secure = false;
    if (!crack_url(url, host, port, secure, path)) {
        reply.error = "a bad address for the online service";
        return reply;
    }
    global_start();
    CURL* h = curl_easy_init();
    if (!h) {
        reply.error = "Windows' HTTP couldn't start";
        return reply;
    }
    common_options(h, timeout_ms);
    if (sink) {
        // A body that never ends: the lobby's keep-alives break the silences.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, long(receive_timeout_ms + 999) / 1000));
    }
    // Each request has its own connection.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    reply = perform(h, method, rebuilt_url(host, port, secure, path), body, max_bytes, sink);
    curl_easy_cleanup(h);
    return reply;
}

} // namespace

Reply request(const std::string& method, const std::string& url, const std::string& body, int timeout_ms,
    uint64_t max_bytes)
{
    return single(method, url, body, timeout_ms, max_bytes, nullptr, timeout_ms);
}

Reply stream(const std::string& url, int timeout_ms, int receive_timeout_ms, const Sink& sink)
{
    return single("GET", url, std::string(), timeout_ms, 0, &sink, receive_timeout_ms);
}

struct Client::State {
    CURL* handle = nullptr;
    std::string host;
    uint16_t port = 0;
    int timeout_ms = 0;
};

Client::Client() : state(std::make_unique<State>()) {}

Client::~Client()
{
    if (state->handle)
        curl_easy_cleanup(state->handle);
}

Reply Client::request(const std::string& method, const std::string& url, const std::string& body, int timeout_ms)
{
    Reply reply;
    if (quitting.load()) {
        reply.error = "quitting";
        return reply;
    }
    Counted counted;
    std::string host;
    std::string path;
    uint16_t port = 0;
    bool secure = false;
    if (!crack_url(url, host, port, secure, path)) {
        reply.error = "a bad address for the online service";
        return reply;
    }
    // Another host or port: the old connection goes, and a new one is made.
    if (state->handle && (state->host != host || state->port != port)) {
        curl_easy_cleanup(state->handle);
        state->handle = nullptr;
    }
    if (state->timeout_ms == 0)
        state->timeout_ms = std::max(1, timeout_ms);
    if (!state->handle) {
        global_start();
        state->handle = curl_easy_init();
        state->host = host;
        state->port = port;
        if (!state->handle) {
            reply.error = "couldn't reach the online service";
            return reply;
        }
        common_options(state->handle, state->timeout_ms);
    }
    return perform(state->handle, method, rebuilt_url(host, port, secure, path), body, MAX_BYTES);
}

} // namespace zknet::http
