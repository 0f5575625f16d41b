/* What the ARMv4 test programs share: output through the Linux EABI write
   call, and printing of the result records that the assembly cases leave. */
#pragma once

typedef unsigned int u32;
typedef int i32;
typedef unsigned long long u64;
typedef long long i64;

/* Each program's body; its result is the exit status. */
int suite_main(void);

void put_str(const char* s);
void put_hex(u32 v);
void put_dec(i32 v);
void put_hex64(u64 v);
void put_char(char c);

/* Records as the assembly cases write them: the address of the case's
   name, the number of words, then the words. Prints one line per record
   and returns the number of records. */
int print_records(const u32* begin, const u32* end);

/* The C compiler calls these for struct copies and clears. */
void* memcpy(void* dst, const void* src, unsigned long n);
void* memset(void* dst, int c, unsigned long n);
