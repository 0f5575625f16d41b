// Runs a static freestanding ARMv4 ELF program on the ARM7 core over flat memory,
// serving the Linux EABI exit and write calls.
#pragma once

#include "sound/arm7/arm7.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace arm7run {

// Flat memory from address 0; the program's stack starts at its top.
inline constexpr uint32_t MEMORY_BYTES = 0x2000000;
// The exception vectors and the system-call stub live below this; a program
// must be linked above it.
inline constexpr uint32_t LOW_AREA_BYTES = 0x1000;
// The service port that the stub's stores reach (outside the memory, so
// through the bus's slots).
inline constexpr uint32_t PORT = 0xFFFF0000;

class Runner final : private arm7::Bus {
public:
    // Receives what the program writes to file descriptor 1 or 2.
    using Output = std::function<void(int fd, const uint8_t* data, size_t size)>;

    Runner();
    ~Runner() override;
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Loads the program and readies the processor at its entry in user
    // mode. False with a reason when the file is not a program we can run.
    bool load_file(const std::string& path, std::string& error);
    bool load(const std::vector<uint8_t>& elf, std::string& error);

    // Runs slices until the program exits or the run fails; the result is
    // the exit status (failures: 128 + the signal a kernel would have sent).
    int run();
    // One slice; false once the run is over.
    bool run_slice();

    bool finished() const { return finished_; }
    int status() const { return status_; }
    // Why the run failed, empty after a normal exit.
    const std::string& failure() const { return failure_; }

    arm7::Cpu& cpu() { return cpu_; }
    void set_output(Output output) { output_ = std::move(output); }

    // Fetches through the bus's slot instead of the direct window, counting
    // every instruction fetched (executed or not); slower, for measuring.
    void count_instructions(bool on);
    uint64_t instructions() const { return instructions_; }

private:
    uint32_t fetch32(uint32_t address) override;
    uint8_t read8(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;
    void write8(uint32_t address, uint32_t value) override;
    void write16(uint32_t address, uint32_t value) override;
    void write32(uint32_t address, uint32_t value) override;

    void port_write(uint32_t offset, uint32_t value);
    int32_t system_call(uint32_t number);
    void stop(int status, std::string failure);
    uint32_t unmapped(uint32_t address, const char* what);

    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[], Free> memory_;
    bool loaded_ = false;
    uint64_t instructions_ = 0;
    arm7::Cpu cpu_;
    uint32_t args_[3] = {};
    uint32_t result_ = 0;
    bool finished_ = false;
    int status_ = 0;
    std::string failure_;
    std::vector<uint32_t> unknown_calls_;
    Output output_;
};

} // namespace arm7run
