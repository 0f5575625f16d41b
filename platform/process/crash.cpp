// The crash report: which signal on which thread, and a walk of the stack as
// module + offset lines for addr2line. Code outside every module (the
// recompiler's) is named as such, and the walk goes on from the return
// address on the stack when such code has no unwind data.
#define UNW_LOCAL_ONLY
#include "platform/process/process.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <libunwind.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace proc {

namespace {

std::atomic<int> reported{0};
constexpr int kMaxFrames = 40;
const char* const kProgram = "zk4play";

unsigned long thread_id() { return static_cast<unsigned long>(::gettid()); }

// Reads 8 bytes of our own memory without faulting on an unmapped address.
bool safe_read(std::uintptr_t address, std::uint64_t& value)
{
    iovec local{&value, sizeof value};
    iovec remote{reinterpret_cast<void*>(address), sizeof value};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof value);
}

// One line of the walk; false when the address lies in no module.
bool frame_line(int index, std::uintptr_t address)
{
    const char* prefix = index == 0 ? "at" : "called from";
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(address), &info) && info.dli_fbase) {
        const char* name = info.dli_fname ? info.dli_fname : "";
        const char* slash = std::strrchr(name, '/');
        if (slash)
            name = slash + 1;
        if (!*name)
            name = "?";
        std::fprintf(stderr, "crash:   %s %s+0x%llx\n", prefix, name,
                     static_cast<unsigned long long>(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
        return true;
    }
    std::fprintf(stderr, "crash:   %s 0x%llx (no module: the recompiled code's)\n", prefix,
                 static_cast<unsigned long long>(address));
    return false;
}

// Walks from the interrupted context (or from here when there is none).
void walk(ucontext_t* context)
{
    unw_context_t start;
    if (context)
        std::memcpy(&start, context, sizeof start);
    else
        unw_getcontext(&start);
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, &start, context ? UNW_INIT_SIGNAL_FRAME : 0) != 0)
        return;
    for (int n = 0; n < kMaxFrames; ++n) {
        unw_word_t ip = 0, sp = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        unw_get_reg(&cursor, UNW_REG_SP, &sp);
        if (ip == 0)
            return;
        bool in_module = frame_line(n, ip);
        if (unw_step(&cursor) > 0)
            continue;
        if (in_module)
            return;
        // Generated code without unwind data: take the return address on
        // top of its stack and go on from the caller.
        std::uint64_t ret = 0;
        if (!safe_read(sp, ret))
            return;
        // The old cursor is dropped, so its context can be reused.
        start.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(ret);
        start.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(sp + 8);
        if (unw_init_local2(&cursor, &start, 0) != 0)
            return;
    }
}

void hint_line()
{
    std::fprintf(stderr, "crash: (the addresses: the build's unstripped %s, addr2line -f -C -e)\n", kProgram);
    std::fflush(stderr);
}

void write_crash_report(int signal, siginfo_t* info, ucontext_t* context)
{
    std::fprintf(stderr, "crash: signal %d (%s) on thread %lu", signal, sigdescr_np(signal), thread_id());
    if ((signal == SIGSEGV || signal == SIGBUS) && info && context) {
        auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        // The page fault's error code: bit 1 a write, bit 4 an instruction fetch.
        greg_t error = context->uc_mcontext.gregs[REG_ERR];
        const char* kind = (error & 0x10) || address == static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP])
                               ? "running"
                               : (error & 0x2) ? "writing" : "reading";
        std::fprintf(stderr, " (%s 0x%llx)", kind, static_cast<unsigned long long>(address));
    }
    std::fprintf(stderr, "\n");
    walk(context);
    hint_line();
}

void crash_filter(int signal, siginfo_t* info, void* context)
{
    if (reported.exchange(1) == 0)
        write_crash_report(signal, info, static_cast<ucontext_t*>(context));
    // Let the fault happen again without us: the process ends as it would have.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signal, &dfl, nullptr);
    if (info && info->si_code <= 0)
        ::raise(signal);
}

void abort_handler(int signal, siginfo_t*, void*) { crash_abort(signal); }

alignas(16) unsigned char alternate_stack[1 << 16];

} // namespace

void install_fault_filter()
{
    struct sigaction sa {};
    sa.sa_sigaction = crash_filter;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        ::sigaction(s, &sa, nullptr);
}

void install_crash_handlers()
{
    // A stack overflow leaves no stack to report on: the handlers run on
    // one of their own. (Each thread would need its own for its overflows.)
    stack_t ss{};
    ss.ss_sp = alternate_stack;
    ss.ss_size = sizeof alternate_stack;
    ::sigaltstack(&ss, nullptr);
    install_fault_filter();
    struct sigaction sa {};
    sa.sa_sigaction = abort_handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGABRT, &sa, nullptr);
    std::set_terminate(crash_terminate);
    // The unwinder loads what it needs now, not inside a handler.
    unw_context_t c;
    unw_getcontext(&c);
}

void crash_abort(int)
{
    std::fprintf(stderr, "crash: abort (std::terminate or abort) on thread %lu\n", thread_id());
    if (reported.exchange(1) == 0) {
        walk(nullptr);
        hint_line();
    }
    std::fflush(stderr);
    ::_exit(3);
}

void crash_terminate()
{
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "crash: uncaught exception: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "crash: uncaught exception (not a std::exception)\n");
        }
    }
    crash_abort(SIGABRT);
}

void provoke_access_violation()
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

} // namespace proc
