// Every reader of the watch records on the same bytes; what one accepts must
// read back the same after writing it again.
#include "online/watch/format.h"
#include "online/watch/stream.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace zknet::watch;

// Feeds the same bytes to the readers for starts, frames, snapshots, headers and live notes, then
// to the stream splitter. The first three must survive a round trip: an accepted value is written,
// read again and compared on selected fields. The results of the header, live note and splitter
// calls are not compared, so there only a crash or a sanitizer report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;

    Start start;
    if (read_start(data, end, start)) {
        assert(start.match != 0 && !start.header.game.empty());
        std::vector<uint8_t> again = write_start(start.match, start.header, start.settings);
        Start back;
        bool ok = read_start(again.data(), again.data() + again.size(), back);
        assert(ok && back.settings == start.settings && back.header.p1 == start.header.p1);
        (void)ok;
    }

    Frames frames;
    // Gives the reader a target that already holds three inputs, so it is not only run on a fresh
    // object.
    frames.inputs.assign(3, 1);
    if (read_frames(data, end, frames)) {
        assert(frames.inputs.size() <= 2 * MAX_LOBBY_RECORD_FRAMES);
        std::vector<uint8_t> again = write_lobby_frames(frames);
        Frames back;
        bool ok = read_frames(again.data(), again.data() + again.size(), back);
        // Hashes are compared by count alone, inputs by value.
        assert(ok && back.inputs == frames.inputs && back.hashes.size() == frames.hashes.size());
        (void)ok;
    }

    Snapshot snap;
    if (read_snapshot(data, end, snap)) {
        std::vector<uint8_t> again =
            write_snapshot(snap.match, snap.frame, snap.version, snap.hash, snap.state.data(), snap.state.size(), snap.extra);
        Snapshot back;
        bool ok = read_snapshot(again.data(), again.data() + again.size(), back);
        assert(ok && back.state == snap.state && back.extra == snap.extra);
        (void)ok;
    }

    Header header;
    read_header(std::string(reinterpret_cast<const char*>(data), size), header);
    LiveNote note;
    read_live_note(std::string(reinterpret_cast<const char*>(data), size), note);

    // The stream's splitter on the same bytes, in two pieces.
    Stream stream;
    StreamSplitter split;
    size_t half = size / 2;
    // The second piece goes to the same splitter and stream, so state carries over the cut; 5
    // bytes split into 2 and 3. A refused first piece ends the feeding.
    if (split.take(reinterpret_cast<const char*>(data), half, stream))
        split.take(reinterpret_cast<const char*>(data) + half, size - half, stream);
    return 0;
}
