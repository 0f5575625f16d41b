// The preview's private state, shared by its thread, its walk and its camera.
#pragma once

#include "board/board.h"
#include "board/media/bios_files.h"
#include "customise/preview/preview.h"
#include "game/look.h"
#include "rend/renderer.h"
#include "sh4rec/entry_seeds.h"
#include "sh4rec/rec.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zk4preview {

// Per-edition values of the walk and the camera, set at load.
struct EditionValues {
    uint32_t boot_extra = 0;       // fields added to every boot field number
    uint32_t countdown = 0;        // RAM offset of the countdown word, 0 none
    bool first_fight_rule = false;
    uint32_t camera_record = 0;    // RAM offset of the game's camera record, 0 none
    int fov_slot = -1;             // the remembered field-of-view place, -1 no patch
    float lift = 1.0f;
    bool fixed_view = false;       // keeps a 45-degree view at every distance
};

// What the walk rests on when it looks at the game's RAM.
struct GameAddresses {
    uint32_t select_table = 0;
    uint32_t cursor = 0;
    uint32_t stage = 0;
    uint32_t mode = 0;             // 0: the mode is read from a byte pair
};

struct Preview::Impl {
    struct Entry {
        std::vector<uint32_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        int64_t due = 0;
        uint64_t serial = 0;
        uint64_t request = 0;
        float view_scale = 1.0f;
        bool done = false;
        bool first_candidate = false;
    };

    // A loading state for another fighter, made from the select screen's RAM
    // of a walk and the loading state it led to.
    struct ShortWay {
        std::vector<uint8_t> loading;
        std::vector<uint8_t> select_ram;
        uint32_t loading_start = 0;
        int32_t fighter = -1;
        uint8_t model = 0;
        bool valid = false;
        bool failed = false;

        static bool apply(const ShortWay& record, const std::vector<uint8_t>& live_ram, std::vector<uint8_t>& result);
    };

    struct Run {
        uint8_t kind = 0;  // 0 video RAM, 1 the second 32 MB region
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    struct Difference {
        std::vector<Run> runs;
        std::vector<uint8_t> bytes;

        void collect(const uint8_t* live, const uint8_t* saved, size_t size, uint8_t kind);
        size_t size() const { return bytes.size(); }
    };

    // How the walk of a request ended.
    enum class Outcome { stop, new_request, gave_up };

    explicit Impl(Preview& handle);
    ~Impl();

    bool load(const std::string& zip_path, std::string& error);
    void run();

    // Walk steps (walk.cpp).
    bool boot();
    Outcome serve();
    void run_field(uint32_t input0, uint32_t input1);
    bool check_request(Outcome& outcome);
    void recolour();
    void write_stage();
    void write_select_fighter();
    void save(std::vector<uint8_t>& state);
    void restore(const std::vector<uint8_t>& state, uint32_t field);
    void run_loading(const orvex2::Zk4Look& look);
    void short_way_bookkeeping(ShortWay& record);
    void apply_difference(const Difference& difference);
    void fill_part_entries();
    Outcome show();

    // Camera step and frame dump (camera.cpp).
    void aim_camera();
    void dump_picture(int i, int n);

    // Thread side of the pictures (preview.cpp).
    void field_end();
    void frame(const orvex2::Ta::Frame& frame);
    void picture_done(uint64_t serial);
    void mark_done(Entry& entry);
    void take_entry();

    Preview& handle;
    orvex2::BiosFiles bios;
    std::unique_ptr<orvex2::Board> board;
    std::unique_ptr<sh4rec::Rec> recompiler;
    sh4rec::Seeds seeds;
    std::vector<uint32_t> seed_list;
    orvex2::rend::Renderer renderer;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;

    // Request block (mutex).
    bool stop = false;
    bool paused = false;
    int32_t fighter = 0;
    int32_t costume = 0;
    uint64_t mask_generation = 0;
    orvex2::Zk4Look look{};
    int32_t stage = -1;
    uint64_t request_number = 1;
    uint64_t taken_number = 0;

    // Shown picture (mutex, written by the main thread).
    Picture shown;
    uint64_t taken_count = 0;

    std::atomic<int32_t> in_betweens{1};
    bool test_log = false;
    double draw_sum = 0, gpu_sum = 0, build_sum = 0;

    uint64_t next_serial = 1;
    int64_t field_start = 0;

    std::deque<Entry> queue;          // mutex
    std::vector<uint64_t> early_done; // mutex
    std::vector<std::vector<uint32_t>> free_buffers;  // mutex
    uint32_t last_drawn_field = 0;
    uint32_t last_show_from = 0xFFFFFFFF;

    Picture result;                   // mutex

    std::array<std::array<std::vector<uint8_t>, 4>, 16> part_cache;  // mutex
    bool part_cache_filled = false;

    // The walk's own state.
    uint32_t field_counter = 0;
    bool field_done = false;
    std::atomic<bool> showing{false};
    uint32_t show_from = 0;
    int32_t mode5_count = 0;
    int32_t walk_stage = -1;
    int32_t walk_fighter = 0;
    int32_t walk_costume = 0;
    uint8_t walk_model = 0;
    orvex2::Zk4Look walk_look{};
    std::array<orvex2::Zk4Look, 16> looks{};
    EditionValues edition;
    GameAddresses addresses;
    std::vector<uint8_t> boot_state;
    std::vector<uint8_t> loading_state;
    uint32_t loading_start = 0;
    uint32_t loading_length = 160;
    int32_t loading_fighter = -1;
    int32_t loading_costume = -1;
    uint8_t loading_model = 0;
    std::vector<uint8_t> old_look_state;
    orvex2::Zk4Look old_look{};
    int32_t old_stage = -1;
    std::vector<uint8_t> ready_state;
    orvex2::Zk4Look ready_look{};
    int32_t ready_stage = -1;
    uint32_t ready_field = 0;
    std::vector<uint8_t> scratch_ram;
    std::array<ShortWay, 2> short_ways;
    std::set<int32_t> long_way_keys;

    Camera camera;
    float spin = 0.0f;                // ZK4PREVIEW_SPIN
    std::string dump_folder;          // ZK4PREVIEW_DUMP
    uint32_t dump_count = 0;
    bool hide_other = true;           // cleared by ZK4PREVIEW_NOHIDE

    std::string failure;              // mutex
};

// The camera for one field, worked out from the fighters and the camera
// block; split from aim_camera so that its geometry stands on its own.
struct CameraInput {
    bool positions = false;        // both sides' positions are known
    float side0[3] = {};
    float side1[3] = {};
    float yaw = 0, distance = 2.8f, height = 0, pan = 0;
    float aspect = 4.0f / 3.0f;
    bool fixed_view = false;
    float lift = 1.0f;
};

struct CameraOutput {
    float eye[3] = {};
    float target[3] = {};
    float fov = 0;                 // degrees
    float view_scale = 1.0f;
    float other[2] = {};           // the other fighter across and along the view
    float own[2] = {};             // the shown fighter likewise
};

CameraOutput camera_for(const CameraInput& in);

// The even offset of the game's own field-of-view call in `ram`, found by
// the halfwords around it, or 0.
uint32_t find_fov_call(const std::vector<uint8_t>& ram);
bool is_fov_call(const std::vector<uint8_t>& ram, uint32_t offset);
// Turns the field-of-view call of one edition slot into a no-operation,
// searching for it on the first call and every 600th while none is known.
void patch_fov_call(orvex2::Board& board, int slot);

// Writes a picture as a binary PPM (P6); false when the file cannot be opened.
bool write_ppm(const std::string& path, const uint32_t* pixels, int width, int height);

} // namespace zk4preview
