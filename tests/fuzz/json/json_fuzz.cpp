// The JSON reader over any bytes: it must neither crash nor run the stack
// out, and what it reads must survive member lookups.
#include "online/json.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zknet::json::Value v;
    if (zknet::json::parse(reinterpret_cast<const char*>(data), size, v)) {
        (void)v.get("servers").get("host");
        (void)zknet::json::strings(v.get("cands"));
        if (v.type == 3)
            (void)zknet::json::quote(v.text);
    }
    return 0;
}
