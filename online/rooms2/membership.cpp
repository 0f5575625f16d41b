// room2.txt: this player's membership of its last room, kept across a
// restart for 12 hours so that entering the same room gives the place back.
#include "online/rooms2/room2.h"

#include "settings/atomic_save.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace online {

namespace {

constexpr double kKeptMs = 43200000.0;

} // namespace

double wall_clock_ms()
{
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void room2_save_membership(Room2& room, const std::string& file, double now_ms)
{
    if (file.empty())
        return;
    std::string text = room.code + " " + room.mid + " " + room.mkey + " " + (room.owner_key.empty() ? "-" : room.owner_key);
    if (text == room.saved_line)
        return;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, " %.0f\n", now_ms);
    std::string whole = text + stamp;

    // The line holds the membership key: the temporary is made private
    // before anything is written, and the rename keeps its mode.
    std::string temporary = file + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return;
    }
    if (std::fwrite(whole.data(), 1, whole.size(), f) != whole.size()) {
        std::fclose(f);
        ::unlink(temporary.c_str());
        return;
    }
    if (commit_save(f, temporary, file))
        room.saved_line = std::move(text);
}

bool room2_read_membership(const std::string& file, const std::string& code, double now_ms, Membership& out)
{
    if (file.empty())
        return false;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return false;
    char buffer[512];
    size_t got = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[got] = 0;

    // Each field is read whole (an id runs to 64 digits), so one that is too
    // long fails the checks below instead of being cut to a valid-looking one.
    char c[16], mid[80], mkey[80], owner[80];
    double written = 0;
    if (std::sscanf(buffer, "%15s %79s %79s %79s %lf", c, mid, mkey, owner, &written) != 5)
        return false;
    if (code != c || !(now_ms - written < kKeptMs))
        return false;
    if (!is_hex_key(mid, 0) || !is_hex_key(mkey, 32))
        return false;
    out.mid = mid;
    out.mkey = mkey;
    out.owner_key = is_hex_key(owner, 32) ? owner : "";
    return true;
}

void room2_forget_membership(const std::string& file)
{
    if (!file.empty())
        std::remove(file.c_str());
}

} // namespace online
