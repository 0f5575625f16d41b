// Translatable lines: keyed texts with nested parameters, and the network's English reasons recognised.
#include "ui/tr.h"

#include <cstring>

namespace tr {

namespace {

// Renders a line as a string in a given language. A keyed line has its parameters rendered first,
// in the same language, and then filled into the table's text. A literal passes through as it is,
// except that outside English it is compared with the network's known reasons and, on a match,
// becomes a keyed line that is rendered instead. The match rests on exact English wording, so a
// reworded message simply stays English.
bool starts_with(const std::string& s, const char* p)
{
    return s.rfind(p, 0) == 0;
}

// The size is checked first because s.size() - n is unsigned and would wrap for a shorter string.
bool ends_with(const std::string& s, const char* p)
{
    size_t n = std::strlen(p);
    return s.size() >= n && s.compare(s.size() - n, n, p) == 0;
}

// The network layer's reasons that have no variable part, each its key's English text.
const char* const kWholeMessages[] = {
    "NET_HOST_SETTINGS", "NET_OPPONENT_UNFINISHED", "NET_HOST_UNREACHED", "NET_LOST",
    "NET_INTERRUPTED", "NET_OPPONENT_OTHER_GAME", "NET_OPPONENT_OTHER_ROM", "NET_HOST_OTHER_GAME",
    "NET_HOST_OTHER_ROM", "NET_HOST_REFUSED", "NET_GAME_NOT_STARTED", "NET_OPPONENT_LEFT",
    "NET_ROLLBACK_FAILED", "NET_YOU_LEFT", "NET_WINSOCK", "NET_WATCH_START",
};

// Scans all the key names; -1 tells callers to fall back on the literal text.
int key_by_name(const char* name)
{
    for (int k = 0; k < kTextCount; ++k)
        if (std::strcmp(key_names[k], name) == 0)
            return k;
    return -1;
}

// A keyed line whose parameters are literal parts cut from a recognised message.
bool keyed(const char* name, std::vector<std::pair<std::string, std::string>> parts, line& out)
{
    int k = key_by_name(name);
    if (k < 0)
        return false;
    out = line();
    out.key = k;
    for (auto& p : parts)
        out.params.emplace_back(std::move(p.first), line(std::move(p.second)));
    return true;
}

// The keyed form of one of the network's literal English reasons, when it is one.
bool recognise(const std::string& t, line& out)
{
    for (const char* name : kWholeMessages) {
        int k = key_by_name(name);
        if (k >= 0 && t == english[k])
            return keyed(name, {}, out);
    }
    static const char* const kEnding = ": you both need the same version.";
    size_t f = t.find(", you have ");
    if (t.size() > 32 && ends_with(t, kEnding) && f != std::string::npos) {
        // The 11 is the length of ", you have " and the 33 that of kEnding. In "The host has 1.2,
        // you have 1.3: you both need the same version." f is 16, so theirs is the 3 characters
        // from 13, "1.2", and mine runs from 27 up to the ending, "1.3". The comparison keeps the
        // unsigned length from wrapping.
        std::string mine = f + 11 <= t.size() - 33 ? t.substr(f + 11, t.size() - 33 - (f + 11)) : std::string();
        if (starts_with(t, "Your opponent has ") && f >= 19)
            return keyed("NET_OPPONENT_VERSION", {{"theirs", t.substr(18, f - 18)}, {"mine", mine}}, out);
        if (starts_with(t, "The host has ") && f >= 14)
            return keyed("NET_HOST_VERSION", {{"theirs", t.substr(13, f - 13)}, {"mine", mine}}, out);
    }
    static const char* const kDesync = "The match went out of step (a desync) at frame ";
    // The size test makes sure the final full stop lies beyond the prefix, so the length cut out
    // below can't go under zero.
    if (starts_with(t, kDesync) && ends_with(t, ".") && t.size() > std::strlen(kDesync))
        return keyed("NET_DESYNC_AT",
                     {{"frame", t.substr(std::strlen(kDesync), t.size() - 1 - std::strlen(kDesync))}}, out);
    static const char* const kNoSocket = "Couldn't open a UDP socket: ";
    if (starts_with(t, kNoSocket))
        return keyed("NET_NO_SOCKET", {{"why", t.substr(std::strlen(kNoSocket))}}, out);
    static const char* const kNoPort = "Couldn't open a port: ";
    if (starts_with(t, kNoPort))
        return keyed("NET_NO_PORT", {{"why", t.substr(std::strlen(kNoPort))}}, out);
    static const char* const kUsePort = "Couldn't use port ";
    static const char* const kTaken = " (another program may have it): ";
    if (starts_with(t, kUsePort)) {
        // The port is whatever stands between the two fixed parts, and the rest is the cause.
        // Without the second part the message falls through to the tests below.
        size_t at = t.find(kTaken, std::strlen(kUsePort));
        if (at != std::string::npos)
            return keyed("NET_PORT_TAKEN",
                         {{"port", t.substr(std::strlen(kUsePort), at - std::strlen(kUsePort))},
                          {"why", t.substr(at + std::strlen(kTaken))}},
                         out);
    }
    static const char* const kFind = "Couldn't find ";
    if (starts_with(t, kFind) && ends_with(t, ".") && t.size() > std::strlen(kFind))
        return keyed("NET_NO_HOST", {{"host", t.substr(std::strlen(kFind), t.size() - 1 - std::strlen(kFind))}},
                     out);
    return false;
}

} // namespace

line::line(tr::text k, std::initializer_list<std::pair<const char*, line>> ps) : key(int(k))
{
    for (const auto& p : ps)
        params.emplace_back(p.first ? p.first : "", p.second);
}

// With a null or unknown name the parameters are dropped and the English text becomes a literal,
// which render_in may still recognise.
line line::by_name(const std::string& english_text, const char* name,
                   std::initializer_list<std::pair<const char*, line>> ps)
{
    int k = name ? key_by_name(name) : -1;
    if (k < 0)
        return line(english_text);
    return line(tr::text(k), ps);
}

void line::clear()
{
    key = -1;
    text.clear();
    params.clear();
}

// Parameters go through this same function, so a literal nested in a keyed line can be recognised
// too. A recognised line always has a key, which keeps the second call out of the literal branch.
std::string render_in(const line& l, int language)
{
    if (l.key < 0) {
        if (language == 0 || l.text.empty())
            return l.text;
        line k;
        if (recognise(l.text, k))
            return render_in(k, language);
        return l.text;
    }
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(l.params.size());
    for (const auto& p : l.params)
        values.emplace_back(p.first, render_in(p.second, language));
    const char* const* t = table(language);
    // A key past the table's end gives an empty string instead of reading beyond the row.
    if (l.key >= kTextCount)
        return std::string();
    return fill(t[l.key], values);
}

std::string render(const line& l)
{
    return render_in(l, current_language);
}

std::string render_english(const line& l)
{
    return render_in(l, 0);
}

} // namespace tr
