// Loads a freestanding SH-4 Linux program, starts it as Linux would and serves its exit and write calls.
#include "tools/sh4-run/process.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sh4run {

namespace {

constexpr uint32_t PORT = KERNEL_BASE + 0x1000;
// Linux starts a process with double precision as the default (PR set),
// round to nearest and denormals kept.
constexpr uint32_t LINUX_FPSCR = 0x00080000;
constexpr size_t MAX_FILE = size_t{256} << 20;
constexpr uint64_t MAX_IMAGE = uint64_t{256} << 20;
// One write is cut short here, as a pipe would.
constexpr uint32_t MAX_WRITE = 16u << 20;

// Linux's error numbers, returned negated.
constexpr int32_t LINUX_EBADF = 9;
constexpr int32_t LINUX_ENOSYS = 38;

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The exception handler at VBR + 0x100: one read of the port hands the
// exception to the host, which answers in the program's own registers;
// then RTE returns to the instruction after the TRAPA.
void install_kernel(FlatBus& bus)
{
    const uint16_t handler[] = {
        0xD001,  // mov.l @(4,pc),r0: the port address below
        0x6002,  // mov.l @r0,r0: the host serves the call here
        0x002B,  // rte
        0x0009,  // nop
    };
    uint8_t bytes[12];
    for (int i = 0; i < 4; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(handler[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(handler[i] >> 8);
    }
    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = static_cast<uint8_t>(PORT >> (8 * i));
    bus.store(KERNEL_BASE + 0x100, bytes, sizeof bytes);
}

bool overlaps(uint64_t a, uint64_t a_end, uint64_t b, uint64_t b_end) { return a < b_end && b < a_end; }

} // namespace

Process::Process()
{
    cpu.bus = &bus;
    cpu.ram = bus.ram();
    cpu.reset();
    bus.port_address = PORT;
    bus.on_port = [this] { return service(); };
    bus.on_tick = [this] {
        ++slices;
        if (max_instructions_ && cpu.instructions >= max_instructions_)
            stop(Outcome::Stopped, 0);
    };
    output = [](int fd, const uint8_t* data, size_t size) {
        std::FILE* f = fd == 2 ? stderr : stdout;
        std::fwrite(data, 1, size, f);
    };
}

bool Process::load(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > MAX_FILE) {
        error = path + " is not a program this tool runs";
        return false;
    }
    in.seekg(0);
    std::vector<uint8_t> file(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(file.data()), size)) {
        error = "cannot read " + path;
        return false;
    }
    return load_image(file, args, env, error);
}

bool Process::load_image(const std::vector<uint8_t>& elf, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, std::string& error)
{
    const uint8_t* f = elf.data();
    if (elf.size() < 52 || std::memcmp(f, "\x7F" "ELF", 4) != 0) {
        error = "not an ELF file";
        return false;
    }
    if (f[4] != 1 || f[5] != 1) {
        error = "not a 32-bit little-endian ELF file";
        return false;
    }
    if (le16(f + 18) != 42) {
        error = "not an SH program";
        return false;
    }
    if (le16(f + 16) != 2) {
        error = "not a static executable";
        return false;
    }
    uint32_t entry = le32(f + 24);
    uint64_t phoff = le32(f + 28);
    uint32_t phentsize = le16(f + 42), phnum = le16(f + 44);
    if (phentsize < 32 || phoff + uint64_t{phentsize} * phnum > elf.size()) {
        error = "the program headers lie outside the file";
        return false;
    }

    // Validate every segment before anything is written.
    uint64_t image = 0;
    uint32_t phdr = 0;
    for (uint32_t i = 0; i < phnum; ++i) {
        const uint8_t* ph = f + phoff + uint64_t{i} * phentsize;
        uint32_t type = le32(ph);
        if (type == 3) {
            error = "dynamically linked programs are not supported";
            return false;
        }
        if (type != 1)
            continue;
        uint64_t offset = le32(ph + 4), vaddr = le32(ph + 8), filesz = le32(ph + 16),
                 memsz = le32(ph + 20);
        if ((filesz > 0 && offset + filesz > elf.size()) || filesz > memsz || vaddr + memsz > (uint64_t{1} << 32)) {
            error = "a segment lies outside the file or the address space";
            return false;
        }
        image += memsz;
        if (image > MAX_IMAGE) {
            error = "the program is too large";
            return false;
        }
        if (overlaps(vaddr, vaddr + memsz, STACK_TOP - STACK_SIZE, STACK_TOP) ||
            overlaps(vaddr, vaddr + memsz, KERNEL_BASE, KERNEL_BASE + 0x2000)) {
            error = "a segment overlaps the stack or the system call handler";
            return false;
        }
        if (phoff >= offset && phoff < offset + filesz)
            phdr = static_cast<uint32_t>(vaddr + (phoff - offset));
    }
    for (uint32_t i = 0; i < phnum; ++i) {
        const uint8_t* ph = f + phoff + uint64_t{i} * phentsize;
        if (le32(ph) != 1)
            continue;
        bus.store(le32(ph + 8), f + le32(ph + 4), le32(ph + 16));
    }
    install_kernel(bus);

    // The stack, from the top: the strings, then the auxiliary vector,
    // envp, argv and argc, with R15 pointing at argc.
    uint32_t top = STACK_TOP - 16;
    auto push_string = [&](const std::string& s) {
        top -= static_cast<uint32_t>(s.size() + 1);
        bus.store(top, reinterpret_cast<const uint8_t*>(s.c_str()), s.size() + 1);
        return top;
    };
    size_t strings = 0;
    for (const auto& s : args)
        strings += s.size() + 1;
    for (const auto& s : env)
        strings += s.size() + 1;
    if (strings > STACK_SIZE / 2) {
        error = "the arguments and environment are too large";
        return false;
    }
    std::vector<uint32_t> env_at, arg_at;
    for (const auto& s : env)
        env_at.push_back(push_string(s));
    for (const auto& s : args)
        arg_at.push_back(push_string(s));
    std::vector<uint32_t> words;
    words.push_back(static_cast<uint32_t>(args.size()));
    words.insert(words.end(), arg_at.begin(), arg_at.end());
    words.push_back(0);
    words.insert(words.end(), env_at.begin(), env_at.end());
    words.push_back(0);
    const uint32_t auxv[] = {3, phdr, 4, phentsize, 5, phnum, 6, 4096, 7, 0, 8, 0, 9, entry, 0, 0};
    words.insert(words.end(), std::begin(auxv), std::end(auxv));
    uint32_t sp = (top - static_cast<uint32_t>(words.size() * 4)) & ~15u;
    for (size_t i = 0; i < words.size(); ++i) {
        uint8_t w[4];
        for (int b = 0; b < 4; ++b)
            w[b] = static_cast<uint8_t>(words[i] >> (8 * b));
        bus.store(sp + static_cast<uint32_t>(4 * i), w, 4);
    }

    // User mode with bank 0, the FPU on, nothing masked and nothing
    // pending; every register but R15 zero.
    std::fill(std::begin(cpu.r), std::end(cpu.r), 0);
    cpu.r[15] = sp;
    cpu.set_sr(0);
    cpu.sr_changed();
    cpu.fpscr = LINUX_FPSCR;
    cpu.vbr = KERNEL_BASE;
    cpu.pc = entry;
    return true;
}

void Process::trace_to(std::FILE* out)
{
    cpu.trace_ctx = out;
    cpu.trace_hook = out ? sh4::print_trace : nullptr;
}

void Process::stop(Outcome::How how, int status)
{
    outcome_.how = how;
    outcome_.status = status;
    cpu.running = 0;
    cpu.budget = 0;
}

Outcome Process::run(uint64_t max_instructions)
{
    max_instructions_ = max_instructions;
    outcome_ = Outcome{};
    cpu.run();
    std::fflush(stdout);
    return outcome_;
}

int32_t Process::sys_write(uint32_t fd, uint32_t address, uint32_t count)
{
    if (fd != 1 && fd != 2)
        return -LINUX_EBADF;
    count = std::min(count, MAX_WRITE);
    if (count == 0)
        return 0;
    std::vector<uint8_t> data(count);
    bus.load(address, data.data(), count);
    output(static_cast<int>(fd), data.data(), count);
    return static_cast<int32_t>(count);
}

// Inside the handler the program's R0..R7 are the other bank, unless it
// ran with MD and RB both set, in which case entry left them in place.
uint32_t Process::service()
{
    uint32_t* user = (cpu.ssr & (sh4::SR_MD | sh4::SR_RB)) == (sh4::SR_MD | sh4::SR_RB) ? cpu.r
                                                                                        : cpu.r_bank;
    bool syscall = cpu.expevt == sh4::EXC_TRAPA && cpu.tra >= 0x40 && cpu.tra <= 0x7C;
    if (!syscall) {
        outcome_.expevt = cpu.expevt;
        outcome_.address = cpu.spc;
        stop(Outcome::Faulted, 0);
        return 0;
    }
    int32_t result;
    switch (user[3]) {
    case 1:    // exit
    case 248:  // exit_group
        stop(Outcome::Exited, static_cast<int>(user[4] & 0xFF));
        return 0;
    case 4:
        result = sys_write(user[4], user[5], user[6]);
        break;
    default:
        result = -LINUX_ENOSYS;
        break;
    }
    user[0] = static_cast<uint32_t>(result);
    return 0;
}

} // namespace sh4run
