// crash-probe fault|abort|throw|quiet: the crash reporter installed, then the
// named end.
#include "platform/process/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Installs the crash handlers before anything can fail, then ends in the way its first argument
// names; an unknown name falls through to a normal exit.
int main(int argc, char** argv)
{
    proc::install_crash_handlers();
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "fault") == 0)
        proc::provoke_access_violation();
    else if (std::strcmp(what, "abort") == 0)
        std::abort();
    else if (std::strcmp(what, "throw") == 0)
        throw std::runtime_error("the probe's own");
    // Goes to stderr, the stream the tests capture.
    std::fprintf(stderr, "no crash\n");
    return 0;
}
