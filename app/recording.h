// The recording pipe: for a range of the test clock, what the window shows
// each turn goes as raw frames into an external encoder's standard input.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

// ZK4PLAY_RECORD's FROM:TO:FILE; no file unless the value holds two ':'.
struct RecordWindow {
    std::uint64_t from = 0, to = 0;
    std::string file;
};
RecordWindow parse_record(const char* value);

// The encoder's arguments for W x H frames, from the ZK4PLAY_RECORD_
// variables (fps 1..240, width 64..7680, steady, hardware).
std::vector<std::string> encoder_arguments(int w, int h, const char* fps, const char* width, bool steady, bool hw,
                                           const std::string& file);

class Recording {
public:
    Recording();  // reads ZK4PLAY_RECORD
    ~Recording();
    // After the window's captures and before the present.
    void turn(SDL_Renderer* renderer, std::uint64_t test_clock);

private:
    bool start(int w, int h);
    void close();

    RecordWindow window;
    std::FILE* pipe = nullptr;
    pid_t encoder = -1;
    std::vector<std::uint8_t> frame;
};
