// Milliseconds per field of the whole board on two sets: the busy set, whose
// program keeps the SH-4 busy the whole field, and the demo set, which waits
// for VBLANK most of the field; each interpreted and recompiled, booted from
// its zip as the program boots a set and with the recompiler attached as the
// program attaches it, with the share of the SH-4's instructions that
// compiled code ran natively. One thread; prints figures and asserts nothing.
// Besides the wall clock it gives the thread's CPU time per field, which
// other work on a loaded machine does not inflate.
//
//   board_field_bench [FIELDS [WARM_UP [SET [SH-4]]]]
//
// SET (busy or demo) and SH-4 (interp or rec) narrow the runs to one, for a
// profiler.
#include "board/board.h"
#include "board/media/bios_files.h"
#include "board/media/romset.h"
#include "sh4rec/entry_seeds.h"
#include "sh4rec/rec.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 +
         static_cast<double>(t.tv_nsec) / 1e6;
}

struct Result {
  bool ok = false;
  std::string error;
  double mean_ms = 0;
  double median_ms = 0;
  double cpu_ms = 0;       // the thread's CPU time, mean per field
  double instructions = 0; // per measured field
  bool compiled = false;   // compiled code in use at the end
  uint64_t builds = 0;
  double native_share = 0; // of the measured fields' instructions
  uint64_t ram_hash = 0;
};

uint64_t fnv1a(const std::vector<uint8_t> &bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes)
    h = (h ^ b) * 0x100000001b3ull;
  return h;
}

Result run(const std::string &set, bool compiled, int fields, int warm_up) {
  Result r;
  orvex2::BiosFiles files;
  if (!files.load(set)) {
    r.error = files.error;
    return r;
  }
  auto board = std::make_unique<orvex2::Board>(files.bios, files.secure,
                                               files.main_eeprom);
  if (!board->rom_board.load(set)) {
    r.error = board->rom_board.error;
    return r;
  }
  if (files.apply_region(board->rom_board.game_image))
    board->bios = files.bios;
  std::vector<int16_t> samples;
  board->brell.out = &samples;
  // The program keeps every frame's lists and copies them out at each
  // render start; so does this.
  orvex2::Ta::Frame copy;
  board->ta.capture = true;
  board->ta.callback = [&copy](const orvex2::Ta::Frame &f) {
    copy.params.assign(f.params.begin(), f.params.end());
    copy.quarn_records.assign(f.quarn_records.begin(), f.quarn_records.end());
  };
  bool done = false;
  board->field_hook = [&done] { done = true; };
  board->reset();

  std::vector<uint32_t> seed_addresses;
  sh4rec::Seeds seeds;
  std::unique_ptr<sh4rec::Rec> rec;
  if (compiled) {
    const sh4rec::Seeds *table = sh4rec::seeds_for(orvex2::rom_set_name(set));
    seeds = sh4rec::with_entry(table ? *table : sh4rec::zk4zamct_seeds(),
                               board->entry_word(), seed_addresses);
    rec = sh4rec::make(&seeds);
    rec->entry_word = board->entry_word();
    board->cpu.rec = rec.get();
  }

  auto field = [&] {
    done = false;
    while (!done)
      board->cpu.run();
    samples.clear();
  };
  for (int i = 0; i < warm_up; ++i)
    field();
  std::vector<double> ms;
  const double cpu_before = thread_cpu_ms();
  const uint64_t before = board->cpu.instructions;
  const uint64_t native_before = rec ? rec->native_instructions : 0;
  for (int i = 0; i < fields; ++i) {
    auto start = Clock::now();
    field();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start)
                     .count());
  }
  r.cpu_ms = (thread_cpu_ms() - cpu_before) / fields;
  r.instructions =
      static_cast<double>(board->cpu.instructions - before) / fields;
  double sum = 0;
  for (double m : ms)
    sum += m;
  r.mean_ms = sum / fields;
  std::sort(ms.begin(), ms.end());
  r.median_ms = ms[ms.size() / 2];
  if (rec) {
    r.compiled = rec->active && rec->changed_count == 0;
    r.builds = rec->builds;
    r.native_share =
        static_cast<double>(rec->native_instructions - native_before) / fields /
        r.instructions;
  }
  r.ram_hash = fnv1a(board->system_ram);
  board->cpu.rec = nullptr;
  r.ok = true;
  return r;
}

} // namespace

int main(int argc, char **argv) {
  const int fields = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int warm_up = argc > 2 ? std::max(0, std::atoi(argv[2])) : 200;
  const std::string only_set = argc > 3 ? argv[3] : "";
  const std::string only_cpu = argc > 4 ? argv[4] : "";
  struct Set {
    const char *name;
    std::string path;
  };
  const Set sets[] = {{"busy", BOARD_FIELD_BUSY_SET},
                      {"demo", BOARD_FIELD_DEMO_SET}};
  std::printf("%d fields measured after %d; one field is 3,342,993 cycles "
              "(59.8 a second)\n",
              fields, warm_up);
  std::printf("%-5s %-7s %9s %9s %9s %12s %9s %7s %7s %9s\n", "set", "SH-4",
              "ms mean", "ms median", "cpu ms", "instr/field", "compiled",
              "builds", "native", "same RAM");
  for (const Set &set : sets) {
    if (!only_set.empty() && only_set != set.name)
      continue;
    const bool want_interp = only_cpu != "rec", want_rec = only_cpu != "interp";
    Result interp =
        want_interp ? run(set.path, false, fields, warm_up) : Result{};
    Result rec = want_rec ? run(set.path, true, fields, warm_up) : Result{};
    if ((want_interp && !interp.ok) || (want_rec && !rec.ok)) {
      std::printf("%-5s can't run: %s\n", set.name,
                  (want_interp && !interp.ok ? interp : rec).error.c_str());
      continue;
    }
    if (want_interp)
      std::printf("%-5s %-7s %9.2f %9.2f %9.2f %12.0f %9s %7s %7s %9s\n",
                  set.name, "interp", interp.mean_ms, interp.median_ms,
                  interp.cpu_ms, interp.instructions, "-", "-", "-", "-");
    if (want_rec)
      std::printf("%-5s %-7s %9.2f %9.2f %9.2f %12.0f %9s %7" PRIu64
                  " %6.1f%% %9s\n",
                  set.name, "rec", rec.mean_ms, rec.median_ms, rec.cpu_ms,
                  rec.instructions, rec.compiled ? "yes" : "no", rec.builds,
                  100 * rec.native_share,
                  !want_interp                      ? "-"
                  : rec.ram_hash == interp.ram_hash ? "yes"
                                                    : "NO");
  }
  return 0;
}
