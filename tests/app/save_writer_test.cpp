// The saves' writing thread: order, the wait before a write of the caller's
// own, failures told once, and nothing queued lost at the end.
#include "app/save_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Disk {
    std::mutex mutex;
    std::vector<std::string> written;  // "target:first byte", in write order
    std::atomic<bool> slow{false};
    std::string failing;

    SaveWriter::WriteFile writer()
    {
        return [this](const std::string& target, const std::vector<std::uint8_t>& bytes) {
            if (slow.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard<std::mutex> lock(mutex);
            if (target == failing)
                return false;
            written.push_back(target + ":" + std::to_string(bytes.empty() ? -1 : bytes[0]));
            return true;
        };
    }
};

TEST(SaveWriter, WritesInOrderAndFinishWaitsForASlowDisk)
{
    Disk disk;
    disk.slow = true;
    SaveWriter w(disk.writer());
    w.queue("eeprom.bin", {1});
    w.queue("sram.bin", {2});
    w.queue("eeprom.bin", {3});
    w.finish();
    std::lock_guard<std::mutex> lock(disk.mutex);
    EXPECT_EQ(disk.written, (std::vector<std::string>{"eeprom.bin:1", "sram.bin:2", "eeprom.bin:3"}));
}

TEST(SaveWriter, AFailureIsToldOnceAndTheOtherFilesAreStillWritten)
{
    Disk disk;
    disk.failing = "sram.bin";
    SaveWriter w(disk.writer());
    EXPECT_FALSE(w.take_failed());
    w.queue("eeprom.bin", {1});
    w.queue("sram.bin", {2});
    w.queue("looks.bin", {3});
    w.finish();
    EXPECT_TRUE(w.take_failed());
    EXPECT_FALSE(w.take_failed());
    std::lock_guard<std::mutex> lock(disk.mutex);
    EXPECT_EQ(disk.written, (std::vector<std::string>{"eeprom.bin:1", "looks.bin:3"}));
}

TEST(SaveWriter, TheEndWritesWhatIsStillQueued)
{
    Disk disk;
    disk.slow = true;
    {
        SaveWriter w(disk.writer());
        w.queue("eeprom.bin", {1});
        w.queue("sram.bin", {2});
    }
    EXPECT_EQ(disk.written.size(), 2u);
    SaveWriter idle(disk.writer());  // never used: no thread, nothing to wait for
    idle.finish();
}

// A disk that never answers: the bounded wait gives up, and waits for the
// write once the disk comes back.
TEST(SaveWriter, TheBoundedWaitGivesUpOnAHungDisk)
{
    std::atomic<bool> hung{true};
    SaveWriter w([&hung](const std::string&, const std::vector<std::uint8_t>&) {
        while (hung.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });
    w.queue("eeprom.bin", {1});
    EXPECT_FALSE(w.finish_within(std::chrono::milliseconds(30)));
    hung.store(false);
    EXPECT_TRUE(w.finish_within(std::chrono::seconds(10)));
}

} // namespace
