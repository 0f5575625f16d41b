// The process-level calls the shell needs from the system: terminals and the
// null device, the program's own path, starting a program with an argument
// list, plain stop signals, and the crash reporter's handlers.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace proc {

// True when the file descriptor is a terminal.
bool is_terminal(int fd);
// The system's null device.
const char* null_device();
// The running program's file (empty when the system won't tell).
std::string program_path();
// Starts `path` with `argv` (argv[0] included) and the current environment
// and folder. No descriptor but 0, 1 and 2 reaches the new process, and the
// new process is not waited for. False when it could not be started.
bool spawn(const std::string& path, const std::vector<std::string>& argv);

// While one lives, a stop asked of the process (SIGTERM, Ctrl+C's SIGINT)
// ends it at once, whatever handlers were set; they come back after it.
class PlainStopSignals {
public:
    PlainStopSignals();
    ~PlainStopSignals();

private:
    struct Saved;  // the handlers set before
    std::unique_ptr<Saved> saved_;
};

// The crash reporter. Each report goes to standard error, lines beginning
// "crash: ", at most once per process (the first handler to run writes it).
//
// Faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) are handled on an alternate
// stack by crash_filter, which reports and then lets the process die of the
// signal as usual; SIGABRT goes to crash_abort, which reports and ends with
// exit code 3; an exception that escapes reaches crash_terminate, which
// names it and then aborts through crash_abort.
void install_crash_handlers();
// Installs the fault handler again (at the start of the shutdown).
void install_fault_filter();
void crash_abort(int signal);
void crash_terminate();
// Writes to address 0: a report of a write fault, then the end.
void provoke_access_violation();

} // namespace proc
