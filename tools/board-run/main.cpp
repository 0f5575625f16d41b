// board-run [options] BIOS: builds a board from a 2 MB BIOS image or an
// orvex2.zip, runs it field by field in the interpreter (or with the
// recompiler) and prints one line per field, then a hash of system RAM.
#include "board/board.h"
#include "board/frame_file.h"
#include "board/media/bios_files.h"
#include "board/media/romset.h"
#include "sh4rec/entry_seeds.h"
#include "sh4rec/rec.h"
#include "tools/frame-render/picture_file.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string bios;
    std::string rom;
    long fields = 1;
    bool interrupts = false;
    // --input: from field [0] on, players 1 and 2 give words [1] and [2].
    std::vector<std::array<uint32_t, 3>> inputs;
    std::string wav;  // --wav: where the sound of the whole run goes
    std::string frames;  // --frames: the folder for the handed-over frames
    std::string png;     // --png: the folder for the frames' pictures
    long png_every = 1;  // --png-every: only every Nth frame gets its picture
    bool rec = false;    // --rec: the SH-4 runs with the recompiler
};

struct Option {
    const char* name;
    const char* value;  // the value's name, or null for a flag
    const char* help;
    std::function<bool(Options&, const std::string&)> apply;
};

bool parse_count(const std::string& text, long& out)
{
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 0)
        return false;
    out = v;
    return true;
}

// New options go here: name, value, help and what they set.
const std::vector<Option>& option_table()
{
    static const std::vector<Option> table = {
        {"--fields", "N", "fields to run (default 1)",
         [](Options& o, const std::string& v) { return parse_count(v, o.fields); }},
        {"--interrupts", nullptr, "print every accepted interrupt with its cycle, level and code",
         [](Options& o, const std::string&) { return o.interrupts = true; }},
        {"--rom", "ZIP", "load a ROM set; the BIOS is then optional (default: orvex2.zip beside ZIP)",
         [](Options& o, const std::string& v) { return !(o.rom = v).empty(); }},
        {"--input", "FIELD:P1:P2", "from FIELD (1 = the first) on, players 1 and 2 give these input words "
                                   "(repeatable)",
         [](Options& o, const std::string& v) {
             // Three numbers: the field in decimal, the words in C notation.
             std::array<uint32_t, 3> in{};
             size_t at = 0;
             for (size_t k = 0; k < 3; ++k) {
                 size_t end = k < 2 ? v.find(':', at) : v.size();
                 if (end == std::string::npos || end == at || v[at] < '0' || v[at] > '9')
                     return false;
                 std::string part = v.substr(at, end - at);
                 char* stop = nullptr;
                 unsigned long long n = std::strtoull(part.c_str(), &stop, k == 0 ? 10 : 0);
                 if (*stop || n > 0xFFFFFFFFull || (k == 0 && n == 0))
                     return false;
                 in[k] = static_cast<uint32_t>(n);
                 at = end + 1;
             }
             o.inputs.push_back(in);
             return true;
         }},
        {"--wav", "FILE", "write the sound of every field to FILE (16-bit stereo WAV at 44,100 Hz)",
         [](Options& o, const std::string& v) { return !(o.wav = v).empty(); }},
        {"--frames", "DIR", "write every frame handed over at a render start to DIR/frame-NNNNNN.bin",
         [](Options& o, const std::string& v) { return !(o.frames = v).empty(); }},
        {"--png", "DIR", "draw every frame handed over on the CPU renderer into DIR/frame-NNNNNN.png",
         [](Options& o, const std::string& v) { return !(o.png = v).empty(); }},
        {"--rec", nullptr, "run the SH-4 with the recompiler, seeded by the set's table and the game's entry",
         [](Options& o, const std::string&) { return o.rec = true; }},
        {"--png-every", "N", "with --png, keep only the pictures of frames N, 2N, 3N, ... (default 1)",
         [](Options& o, const std::string& v) { return parse_count(v, o.png_every) && o.png_every > 0; }},
    };
    return table;
}

void usage(FILE* to)
{
    std::fprintf(to, "usage: board-run [options] BIOS\n"
                     "  BIOS              a 2 MB firmware image, or an orvex2.zip\n");
    for (const Option& o : option_table()) {
        std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
        std::fprintf(to, "  %-17s %s\n", left.c_str(), o.help);
    }
    std::fprintf(to, "  %-17s %s\n", "--help", "this text");
}

// 0: parsed; 1: help shown; 2: usage error.
int parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 1;
        }
        if (arg.rfind("--", 0) != 0) {
            if (!options.bios.empty()) {
                std::fprintf(stderr, "board-run: more than one BIOS given\n");
                return 2;
            }
            options.bios = arg;
            continue;
        }
        const Option* found = nullptr;
        for (const Option& o : option_table())
            if (arg == o.name)
                found = &o;
        if (!found) {
            std::fprintf(stderr, "board-run: unknown option %s\n", arg.c_str());
            return 2;
        }
        std::string value;
        if (found->value) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "board-run: %s needs %s\n", found->name, found->value);
                return 2;
            }
            value = argv[++i];
        }
        if (!found->apply(options, value)) {
            std::fprintf(stderr, "board-run: bad value for %s: %s\n", found->name, value.c_str());
            return 2;
        }
    }
    if (options.bios.empty() && options.rom.empty()) {
        usage(stderr);
        return 2;
    }
    return 0;
}

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The firmware and EEPROM images: from orvex2.zip as the program reads it,
// or a raw firmware image with empty EEPROMs.
bool load_images(const std::string& path, orvex2::BiosFiles& files, std::string& error)
{
    if (ends_with(path, ".zip")) {
        size_t cut = path.find_last_of("\\/");
        std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        if (name != "orvex2.zip") {
            error = "a BIOS archive must be named orvex2.zip";
            return false;
        }
        if (!files.load(path)) {
            error = files.error;
            return false;
        }
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    files.bios.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (files.bios.size() != orvex2::kBiosSize) {
        error = "BIOS has the wrong size";
        return false;
    }
    return true;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// Sees interrupts being taken: the first instruction at VBR + 0x600 with
// SR.BL set is the entry of an accepted interrupt.
struct Watch {
    orvex2::Board* board;
    bool print;
    std::array<uint64_t, 16> by_level{};

    int level_of(uint32_t intevt) const
    {
        const sh4::Cpu& cpu = board->cpu;
        for (int j = 0; j < sh4::IRQ_SOURCES; ++j) {
            if (cpu.irq_code[j] != intevt)
                continue;
            for (int level = 0; level < 16; ++level)
                if (cpu.irq_at_or_below[level] & (1u << j))
                    return level;
        }
        return 0;
    }

    static void before_instruction(void* ctx, uint32_t address, uint32_t)
    {
        Watch& w = *static_cast<Watch*>(ctx);
        const sh4::Cpu& cpu = w.board->cpu;
        if (address != cpu.vbr + 0x600 || !(cpu.sr & sh4::SR_BL))
            return;
        int level = w.level_of(cpu.intevt);
        ++w.by_level[level];
        if (w.print)
            std::printf("interrupt %" PRIu64 " level %d code 0x%03X\n", w.board->onchip.now(), level, cpu.intevt);
    }
};

std::string levels_text(const std::array<uint64_t, 16>& counts)
{
    std::string text;
    for (int level = 0; level < 16; ++level) {
        if (!counts[level])
            continue;
        if (!text.empty())
            text += ',';
        text += std::to_string(level) + ":" + std::to_string(counts[level]);
    }
    return text.empty() ? "-" : text;
}

// Interleaved 16-bit stereo samples as a WAV file, written to FILE.tmp and
// renamed over FILE once complete.
bool write_wav(const std::string& path, const std::vector<int16_t>& samples)
{
    auto le = [](std::vector<uint8_t>& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t rate = 44100, data = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> bytes;
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    le(bytes, 36 + data, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(bytes, 16, 4);
    le(bytes, 1, 2);  // PCM
    le(bytes, 2, 2);  // stereo
    le(bytes, rate, 4);
    le(bytes, rate * 4, 4);
    le(bytes, 4, 2);
    le(bytes, 16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    le(bytes, data, 4);
    for (int16_t s : samples)
        le(bytes, static_cast<uint16_t>(s), 2);

    std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// --frames: each frame handed over, with the video RAM pages written since
// the one before (all of them first), as the front end's frame copy takes
// them; the file layout is described in board/frame_file.cpp. The files of
// one run are bounded in total, so a program that starts renders without
// pause cannot fill the disk.
struct FrameWriter {
    static constexpr uint64_t kLimit = uint64_t{256} << 20;
    orvex2::Board* board;
    std::string dir;
    uint32_t seen = 0;  // vram_generation at the previous frame
    uint64_t count = 0;
    uint64_t bytes = 0;
    bool failed = false;
    bool full = false;

    bool start(std::string& error)
    {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (!std::filesystem::is_directory(dir, ec)) {
            error = "cannot create " + dir;
            return false;
        }
        board->ta.capture = true;
        board->ta.callback = [this](const orvex2::Ta::Frame& frame) { write(frame); };
        return true;
    }

    void write(const orvex2::Ta::Frame& frame)
    {
        std::vector<uint32_t> pages;
        for (uint32_t page = 0; page < orvex2::kFramePages; ++page)
            if (board->vram_page_marks[page] > seen)
                pages.push_back(page);
        seen = board->vram_generation++;
        if (failed || full)
            return;
        std::vector<uint8_t> file =
            orvex2::encode_frame_file(frame, board->onchip.now(), board->video_ram.data(), pages);
        if (bytes + file.size() > kLimit) {
            full = true;
            std::fprintf(stderr, "board-run: --frames stops after %" PRIu64 " frames at its limit of 256 MB\n", count);
            return;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06" PRIu64 ".bin", ++count);
        std::string error;
        if (!orvex2::write_frame_file(dir + name, file, error)) {
            failed = true;
            std::fprintf(stderr, "board-run: %s\n", error.c_str());
            return;
        }
        bytes += file.size();
    }
};

// --png: each frame handed over, drawn at once on the CPU renderer from the
// board's video RAM and numbered like the --frames files. A frame rendered
// into a texture has no picture of its own; the frames after it show it.
// With --png-every N only frames N, 2N, ... are drawn and saved; the
// others, unless they render to a texture, only bring the renderer's
// frame-to-frame state along. The pictures of one run are bounded in total
// like the frame files.
struct PictureWriter {
    static constexpr uint64_t kLimit = uint64_t{256} << 20;
    orvex2::Board* board;
    std::string dir;
    uint64_t every = 1;
    std::unique_ptr<frame_render::FramePictures> pictures;
    uint64_t count = 0;
    uint64_t bytes = 0;
    bool stopped = false;

    bool start(std::string& error)
    {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (!std::filesystem::is_directory(dir, ec)) {
            error = "cannot create " + dir;
            return false;
        }
        pictures = std::make_unique<frame_render::FramePictures>();
        board->ta.capture = true;
        // After the --frames writer, when there is one.
        auto before = std::move(board->ta.callback);
        board->ta.callback = [this, before](const orvex2::Ta::Frame& frame) {
            if (before)
                before(frame);
            draw(frame);
        };
        return true;
    }

    static bool renders_to_texture(const orvex2::Ta::Frame& frame)
    {
        return frame.regs[0x60 + 3] & 1;  // register 0x060, bit 24
    }

    void draw(const orvex2::Ta::Frame& frame)
    {
        ++count;
        if (stopped)
            return;
        if (count % every != 0 && !renders_to_texture(frame)) {
            pictures->renderer.catch_up(frame);
            return;
        }
        if (!pictures->draw(frame, board->video_ram.data()) || count % every != 0)
            return;
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06" PRIu64 ".png", count);
        std::string error;
        if (!pictures->save(dir + name, error)) {
            stopped = true;
            std::fprintf(stderr, "board-run: %s\n", error.c_str());
            return;
        }
        std::error_code ec;
        bytes += std::filesystem::file_size(dir + name, ec);
        if (bytes > kLimit) {
            stopped = true;
            std::fprintf(stderr, "board-run: --png stops after %" PRIu64 " frames at its limit of 256 MB\n", count);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    int parsed = parse(argc, argv, options);
    if (parsed)
        return parsed == 1 ? 0 : 2;

    orvex2::BiosFiles files;
    std::string error;
    bool images = options.bios.empty() ? files.load(options.rom) : load_images(options.bios, files, error);
    if (!images) {
        std::fprintf(stderr, "board-run: %s\n", (options.bios.empty() ? files.error : error).c_str());
        return 1;
    }
    auto board = std::make_unique<orvex2::Board>(std::move(files.bios), files.secure, files.main_eeprom);
    std::vector<int16_t> samples;
    std::vector<int16_t> sound;  // every field's samples, for --wav
    board->brell.out = &samples;
    if (!options.rom.empty()) {
        // As the program starts a game: load the set, let the firmware
        // agree with the game's region, then reset.
        orvex2::RomBoard& rom = board->rom_board;
        if (!rom.load(options.rom)) {
            std::fprintf(stderr, "board-run: %s\n", rom.error.c_str());
            return 1;
        }
        if (files.apply_region(rom.game_image))
            board->bios = files.bios;
        std::printf("rom %s %s, %zu bytes, entry 0x%08X\n", orvex2::rom_set_name(options.rom).c_str(),
                    rom.disc ? "disc" : rom.cartridge_kind ? "cartridge A" : "cartridge B", rom.game_image.size(),
                    board->entry_word());
    }
    board->reset();

    // The recompiler as the program attaches it: the version's seeds (the
    // fifth version's record for a set without one) with the game's entry
    // added. The build policy then decides when to compile (two equal
    // discoveries 30,000,000 instructions apart, so some tens of fields).
    std::vector<uint32_t> program_seeds;
    sh4rec::Seeds seeds;
    std::unique_ptr<sh4rec::Rec> recompiler;
    if (options.rec) {
        const sh4rec::Seeds* table = options.rom.empty() ? nullptr : sh4rec::seeds_for(orvex2::rom_set_name(options.rom));
        uint32_t entry = board->entry_word();
        seeds = sh4rec::with_entry(table ? *table : sh4rec::zk4zamct_seeds(), entry, program_seeds);
        recompiler = sh4rec::make(&seeds);
        recompiler->entry_word = entry;
        board->cpu.rec = recompiler.get();
    }

    // The exact cycle at which the last field ended: the scanline tick calls
    // the hook with its accumulator holding the cycles since that line began.
    uint64_t field_end = 0;
    board->field_hook = [&] { field_end = board->scheduler.time() - board->tamsel.accumulator; };
    Watch watch{board.get(), options.interrupts};
    board->cpu.trace_hook = &Watch::before_instruction;
    board->cpu.trace_ctx = &watch;
    FrameWriter frame_writer{board.get(), options.frames};
    if (!options.frames.empty() && !frame_writer.start(error)) {
        std::fprintf(stderr, "board-run: %s\n", error.c_str());
        return 1;
    }
    PictureWriter picture_writer{board.get(), options.png, static_cast<uint64_t>(options.png_every)};
    if (!options.png.empty() && !picture_writer.start(error)) {
        std::fprintf(stderr, "board-run: %s\n", error.c_str());
        return 1;
    }

    uint64_t previous_end = 0;
    uint64_t previous_frames = 0;
    for (long field = 1; field <= options.fields; ++field) {
        watch.by_level.fill(0);
        samples.clear();
        for (const auto& in : options.inputs) {
            if (static_cast<long>(in[0]) == field) {
                board->lurrow.input[0] = in[1];
                board->lurrow.input[1] = in[2];
            }
        }
        board->cpu.run();
        std::printf("field %ld cycles %" PRIu64 " interrupts %s frames %" PRIu64 " samples %zu\n", field,
                    field_end - previous_end, levels_text(watch.by_level).c_str(), board->ta.frames - previous_frames,
                    samples.size() / 2);
        previous_end = field_end;
        previous_frames = board->ta.frames;
        if (!options.wav.empty())
            sound.insert(sound.end(), samples.begin(), samples.end());
    }
    std::printf("system RAM fnv1a64 %016" PRIx64 "\n", fnv1a(board->system_ram));
    if (!options.wav.empty() && !write_wav(options.wav, sound)) {
        std::fprintf(stderr, "board-run: cannot write %s\n", options.wav.c_str());
        return 1;
    }
    if (frame_writer.failed)
        return 1;
    return 0;
}
