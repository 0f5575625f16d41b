// Loads an ARMv4 ELF program into flat memory and serves its system calls.
#include "tools/arm7-run/runner.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace arm7run {

namespace {

// Port offsets, as the stub below uses them.
constexpr uint32_t PORT_CALL = 0x00;     // write: the call number; performs the call
constexpr uint32_t PORT_ARG0 = 0x04;
constexpr uint32_t PORT_ARG1 = 0x08;
constexpr uint32_t PORT_ARG2 = 0x0C;
constexpr uint32_t PORT_RESULT = 0x10;   // read: the call's result
constexpr uint32_t PORT_UNDEF = 0x14;    // write: the address after an undefined instruction
constexpr uint32_t PORT_VECTOR = 0x18;   // write: an unexpected vector's address + 8
constexpr uint32_t PORT_BYTES = 0x1C;

// The exception vectors and the system-call stub. Every exception mode's
// R13 points at the port, so the stub needs no register of the program's
// but R0, which receives the result, as the kernel's calling convention has it.
constexpr uint32_t LOW_CODE[] = {
    0xE58DF018, // 0x00 str pc, [sp, #0x18]   reset: not expected
    0xE58DE014, // 0x04 str lr, [sp, #0x14]   undefined instruction
    0xEA000004, // 0x08 b 0x20                software interrupt
    0xE58DF018, // 0x0C str pc, [sp, #0x18]
    0xE58DF018, // 0x10 str pc, [sp, #0x18]
    0xE58DF018, // 0x14 str pc, [sp, #0x18]
    0xE58DF018, // 0x18 str pc, [sp, #0x18]
    0xE58DF018, // 0x1C str pc, [sp, #0x18]   FIQ: never raised here
    0xE58D0004, // 0x20 str r0, [sp, #4]
    0xE58D1008, // 0x24 str r1, [sp, #8]
    0xE58D200C, // 0x28 str r2, [sp, #12]
    0xE58D7000, // 0x2C str r7, [sp]          performs the call
    0xE59D0010, // 0x30 ldr r0, [sp, #16]
    0xE1B0F00E, // 0x34 movs pc, lr           back to the program with its flags
};

// Linux's numbers for what the programs use, and the errors we answer.
constexpr uint32_t SYS_EXIT = 1;
constexpr uint32_t SYS_WRITE = 4;
constexpr int32_t E_BADF = 9;
constexpr int32_t E_FAULT = 14;
constexpr int32_t E_NOSYS = 38;

// Exit statuses of a kernel's fatal signals.
constexpr int STATUS_ILLEGAL = 128 + 4;
constexpr int STATUS_SEGV = 128 + 11;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

void write_all(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

void Runner::Free::operator()(uint8_t* p) const { std::free(p); }

// calloc leaves the untouched pages of the large memory to the kernel.
Runner::Runner() : memory_(static_cast<uint8_t*>(std::calloc(MEMORY_BYTES, 1)))
{
    if (!memory_)
        throw std::bad_alloc();
    fetch_base = memory_.get();
    fetch_mask = MEMORY_BYTES - 4;
    data_base = memory_.get();
    data_limit = MEMORY_BYTES;
    data_mask = 0xFFFFFFFF;
    cpu_.bus = this;
    output_ = [](int fd, const uint8_t* data, size_t size) { write_all(fd, data, size); };
}

Runner::~Runner() = default;

bool Runner::load_file(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || size > std::streamoff{MEMORY_BYTES} * 2) {
        error = path + ": too large for the memory";
        return false;
    }
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = path + ": cannot read";
        return false;
    }
    if (!load(bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool Runner::load(const std::vector<uint8_t>& elf, std::string& error)
{
    const uint8_t* p = elf.data();
    size_t size = elf.size();
    if (size < 52 || std::memcmp(p, "\x7F" "ELF", 4) != 0) {
        error = "not an ELF file";
        return false;
    }
    if (p[4] != 1 || p[5] != 1) {
        error = "not a 32-bit little-endian ELF file";
        return false;
    }
    if (le16(p + 16) != 2 || le16(p + 18) != 40) {
        error = "not an ARM executable";
        return false;
    }
    uint32_t entry = le32(p + 24);
    uint32_t phoff = le32(p + 28);
    uint16_t phentsize = le16(p + 42);
    uint16_t phnum = le16(p + 44);
    if (phentsize < 32 || uint64_t{phoff} + uint64_t{phentsize} * phnum > size) {
        error = "its program headers lie outside the file";
        return false;
    }

    // Check every segment before anything is copied.
    struct Segment {
        uint32_t offset, vaddr, filesz, memsz;
    };
    std::vector<Segment> segments;
    for (unsigned i = 0; i < phnum; ++i) {
        const uint8_t* h = p + phoff + size_t{i} * phentsize;
        if (le32(h) != 1) // PT_LOAD
            continue;
        Segment s{le32(h + 4), le32(h + 8), le32(h + 16), le32(h + 20)};
        if (uint64_t{s.offset} + s.filesz > size || s.filesz > s.memsz) {
            error = "a segment lies outside the file";
            return false;
        }
        if (s.memsz == 0)
            continue;
        if (s.vaddr < LOW_AREA_BYTES || uint64_t{s.vaddr} + s.memsz > MEMORY_BYTES) {
            error = "a segment at " + hex(s.vaddr) + " lies outside " + hex(LOW_AREA_BYTES) + "-" +
                    hex(MEMORY_BYTES - 1);
            return false;
        }
        segments.push_back(s);
    }
    if (segments.empty()) {
        error = "no loadable segment";
        return false;
    }
    if (entry < LOW_AREA_BYTES || entry >= MEMORY_BYTES || (entry & 3) != 0) {
        error = "its entry " + hex(entry) + " is not an ARM address in the memory";
        return false;
    }

    if (loaded_)
        std::memset(memory_.get(), 0, MEMORY_BYTES);
    loaded_ = true;
    for (const Segment& s : segments)
        std::memcpy(memory_.get() + s.vaddr, p + s.offset, s.filesz);
    std::memcpy(memory_.get(), LOW_CODE, sizeof LOW_CODE);

    // Every exception mode's stack pointer is the port, then the program
    // starts in user mode with the interrupt masks clear, as under Linux.
    cpu_.reset();
    cpu_.cycles = 0;
    cpu_.r[13] = PORT;
    cpu_.r13_irq = cpu_.r13_abt = cpu_.r13_und = cpu_.r13_fiq = PORT;
    cpu_.spsr = arm7::MODE_USR;
    cpu_.switch_mode(arm7::MODE_USR);
    cpu_.r[13] = MEMORY_BYTES;
    cpu_.next_pc = entry;
    cpu_.running = 1;
    finished_ = false;
    status_ = 0;
    failure_.clear();
    unknown_calls_.clear();
    instructions_ = 0;
    return true;
}

void Runner::count_instructions(bool on)
{
    fetch_base = on ? nullptr : memory_.get();
}

int Runner::run()
{
    while (run_slice()) {
    }
    return status_;
}

bool Runner::run_slice()
{
    if (finished_)
        return false;
    cpu_.run_slice();
    if (!finished_ && !cpu_.running)
        stop(STATUS_ILLEGAL, "the processor stopped: mode " + hex(cpu_.mode) + " names no mode");
    return !finished_;
}

void Runner::stop(int status, std::string failure)
{
    finished_ = true;
    status_ = status;
    failure_ = std::move(failure);
    // End the slice after the current instruction and hold the processor.
    cpu_.cycles = 0;
    cpu_.running = 0;
}

uint32_t Runner::unmapped(uint32_t address, const char* what)
{
    if (!finished_)
        stop(STATUS_SEGV, std::string(what) + " at unmapped address " + hex(address) +
                              " by the instruction at " + hex(cpu_.r[15] - 8));
    return 0;
}

uint32_t Runner::fetch32(uint32_t address)
{
    ++instructions_;
    if (address < MEMORY_BYTES) {
        uint32_t word;
        std::memcpy(&word, memory_.get() + (address & ~3u), 4);
        return word;
    }
    return unmapped(address, "fetch");
}

uint8_t Runner::read8(uint32_t address)
{
    return static_cast<uint8_t>(unmapped(address, "read"));
}

uint16_t Runner::read16(uint32_t address)
{
    return static_cast<uint16_t>(unmapped(address, "read"));
}

uint32_t Runner::read32(uint32_t address)
{
    if (address - PORT < PORT_BYTES && address % 4 == 0)
        return address - PORT == PORT_RESULT ? result_ : 0;
    return unmapped(address, "read");
}

void Runner::write8(uint32_t address, uint32_t)
{
    unmapped(address, "write");
}

void Runner::write16(uint32_t address, uint32_t)
{
    unmapped(address, "write");
}

void Runner::write32(uint32_t address, uint32_t value)
{
    if (address - PORT < PORT_BYTES && address % 4 == 0)
        port_write(address - PORT, value);
    else
        unmapped(address, "write");
}

void Runner::port_write(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case PORT_ARG0:
    case PORT_ARG1:
    case PORT_ARG2:
        args_[(offset - PORT_ARG0) / 4] = value;
        break;
    case PORT_CALL:
        result_ = static_cast<uint32_t>(system_call(value));
        break;
    case PORT_UNDEF:
        stop(STATUS_ILLEGAL, "undefined instruction at " + hex(value - 4));
        break;
    case PORT_VECTOR:
        stop(STATUS_ILLEGAL, "unexpected exception vector " + hex(value - 8));
        break;
    default:
        break;
    }
}

int32_t Runner::system_call(uint32_t number)
{
    switch (number) {
    case SYS_EXIT:
        stop(static_cast<int>(args_[0] & 0xFF), {});
        return 0;
    case SYS_WRITE: {
        int fd = static_cast<int>(args_[0]);
        uint32_t address = args_[1], length = args_[2];
        if (fd != 1 && fd != 2)
            return -E_BADF;
        if (address >= MEMORY_BYTES || length > MEMORY_BYTES - address)
            return -E_FAULT;
        output_(fd, memory_.get() + address, length);
        return static_cast<int32_t>(length);
    }
    default:
        if (std::find(unknown_calls_.begin(), unknown_calls_.end(), number) == unknown_calls_.end()) {
            unknown_calls_.push_back(number);
            std::fprintf(stderr, "arm7-run: system call %u is not served\n", number);
        }
        return -E_NOSYS;
    }
}

} // namespace arm7run
