// The release answer reader over any body: it must not crash, and whatever
// it offers must be a newer release page of this program.
#include "settings/release_check.h"
#include "settings/versions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zknet::http::Reply reply{200, std::string(reinterpret_cast<const char*>(data), size), ""};
    for (const char* own : {"v1.0.0-rc1", "v1.0.0", "v1.0.0-rc1-3-gabc1234"}) {
        const update_check::Result r = update_check::read_answer(reply, own, "zk4-ostrel");
        if (r.outcome == 0) {
            update_check::version tag, mine;
            if (!update_check::parse_version(r.tag, tag) || !update_check::parse_version(own, mine) ||
                update_check::compare(tag, mine) != 1 || !update_check::release_page_ok(r.url, "zk4-ostrel"))
                std::abort();
        }
    }
    return 0;
}
