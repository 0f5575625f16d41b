/* The start-up state and the two system calls as sh4-run provides them:
   argc, argv and the auxiliary vector on the stack, write's results for
   each kind of descriptor, and the exit status. */
#define SYS_OWN_START
#include "stack_start.h"
#include "sys.h"

static long write_to(long fd, const char* text, long n) { return sys_call3(4, fd, (long)text, n); }

/* Out of line: gcc 12 for this target drops the zero test of a word it has
   just loaded (see CMakeLists.txt). */
static __attribute__((noinline)) u32 word_at(const u32* p) { return *p; }

void start_c(u32* sp) __attribute__((noreturn));
void start_c(u32* sp)
{
    u32 argc = sp[0];
    const char** argv = (const char**)(sp + 1);
    line_begin("argc");
    field(argc);
    line_end();
    for (u32 i = 1; i < argc; ++i) {
        put_str("argv ");
        put_str(argv[i]);
        line_end();
    }
    u32* p = sp + 1 + argc + 1;
    while (word_at(p))
        ++p; /* past envp */
    for (++p; word_at(p) != 0; p += 2) {
        if (p[0] == 4 || p[0] == 5 || p[0] == 6 || p[0] == 9) {
            line_begin("auxv");
            field(p[0]);
            field(p[1]);
            line_end();
        }
    }
    line_begin("stack aligned");
    field(((u32)sp & 3) == 0);
    line_end();
    out_flush();
    line_begin("write");
    field((u32)write_to(1, "", 0));
    field((u32)write_to(9, "x", 1));   /* not open: -EBADF */
    field((u32)write_to(2, "", 0));
    field((u32)write_to(1, "ok\n", 3));
    line_end();
    sys_exit(7);
}

SH4_STACK_START(start_c)
