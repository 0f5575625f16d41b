// One freestanding SH-4 Linux program in the interpreter: ELF loading, start-up state and the exit and write calls.
#pragma once

#include "board/sh4/sh4.h"
#include "tools/sh4-run/flat_bus.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace sh4run {

// Where the program's stack ends, and the exception handler that serves
// its system calls; both lie where a Linux program has no business.
inline constexpr uint32_t STACK_TOP = 0x0E000000;
inline constexpr uint32_t STACK_SIZE = 0x00800000;
inline constexpr uint32_t KERNEL_BASE = 0x90000000;

struct Outcome {
    enum How { Exited, Stopped, Faulted } how = Stopped;
    int status = 0;        // exit status
    uint32_t expevt = 0;   // the exception that stopped a faulted program
    uint32_t address = 0;  // and where
};

class Process {
public:
    Process();

    // Loads a static little-endian SH ELF executable and builds the state
    // Linux gives a new process: argc, argv, envp and an auxiliary vector
    // on the stack, R15 at argc, FPSCR 0x00080000, user mode.
    bool load(const std::string& path, const std::vector<std::string>& args,
              const std::vector<std::string>& env, std::string& error);
    bool load_image(const std::vector<uint8_t>& elf, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, std::string& error);

    // Runs until the program exits, faults, or (when `max_instructions`
    // is not 0) has run at least that many instructions: the bound is
    // checked at each slice end.
    Outcome run(uint64_t max_instructions = 0);

    // Prints "address  opcode  disassembly" for every instruction.
    void trace_to(std::FILE* out);

    // Where write(1, ...) and write(2, ...) go; by default the host's
    // standard output and error.
    std::function<void(int fd, const uint8_t* data, size_t size)> output;

    FlatBus bus;
    sh4::Cpu cpu;
    uint64_t slices = 0;  // slice ends so far: 448 emulated cycles each

private:
    uint32_t service();
    int32_t sys_write(uint32_t fd, uint32_t address, uint32_t count);
    void stop(Outcome::How how, int status);

    Outcome outcome_;
    uint64_t max_instructions_ = 0;
};

} // namespace sh4run
