// The log file and the banner.
#include "app/log_file.h"

#include "platform/process/process.h"
#include "settings/build_info.h"

#include <cstdio>
#include <unistd.h>

const char kOnlineProtocol[] = "zk4-online-27";

namespace {

std::string generation(const std::string& folder, int n)
{
    return n == 0 ? folder + "/log.txt" : folder + "/log." + std::to_string(n) + ".txt";
}

} // namespace

void rotate_logs(const std::string& data_folder)
{
    for (int n = 3; n >= 1; --n) {
        std::string newer = generation(data_folder, n);
        std::remove(newer.c_str());
        std::rename(generation(data_folder, n - 1).c_str(), newer.c_str());
    }
}

void open_log(const std::string& data_folder, bool log_on, const Environment& env)
{
    if (!log_on) {
        std::freopen(proc::null_device(), "we", stderr);
        return;
    }
    if (proc::is_terminal(STDERR_FILENO))
        return;
    if (env("ZK4PLAY_NO_LOG_FILE"))
        return;
    rotate_logs(data_folder);
    // When the log can't be opened, the reopen leaves standard error closed
    // and the run goes on without a log.
    if (std::freopen(generation(data_folder, 0).c_str(), "we", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void write_banner()
{
    std::fprintf(stderr, "Vorrath 4 Ostrel %s (%s, %s; online %s)\n", build_info::kVersion, build_info::kDate,
                 build_info::kCommit, kOnlineProtocol);
}
