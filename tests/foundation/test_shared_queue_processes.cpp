// Two processes on one shared block, each the producer of one SharedPacketQueue and the
// consumer of the other: natively a forked child on a shared mapping, on Windows a second
// process of this program on a named page-file mapping. The queue headers sit at non-zero
// offsets of the block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/packet_queue.h"
#include "foundation/platform.h"

#if SDX_WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Two processes send numbered packets to each other through a pair of queues in one block of
// shared memory, and each checks that what arrives is whole, in order and complete. The parent
// lays out both queues before the child starts, then both run the same exchange with swapped
// offsets and their own seeds. Each side writes and reads in turn and closes with an end mark,
// whose counts the receiver compares with its own. The child's verdict comes back as its exit
// code.
const uint32_t kEntries = 256;
const uint32_t kRingBytes = 16384;
const uint32_t kRegion = 40 + kEntries * 8 + kRingBytes;  // header, table, ring
const uint32_t kFirstAt = 64;
// A region takes 40 + 2048 + 16384 = 18472 bytes, so the second header lands at 18536 and the
// block ends at 37008. Both headers stay on 8-byte boundaries.
const uint32_t kSecondAt = kFirstAt + kRegion;
const uint32_t kBlockBytes = kSecondAt + kRegion;
const uint32_t kPackets = 20000;
// Sequence numbers stop at 20000, so a data packet that happens to be 12 bytes long can't be taken
// for the mark.
const uint32_t kEndMark = 0xE0D0E0D0u;

SharedPacketQueue* QueueAt(uint8_t* block, uint32_t at)
{
    return reinterpret_cast<SharedPacketQueue*>(block + at);
}

void SetUpBlock(uint8_t* block)
{
    std::memset(block, 0, kBlockBytes);
    for (uint32_t at : {kFirstAt, kSecondAt}) {
        SharedPacketQueue* h = QueueAt(block, at);
        // Offsets count from the queue's own header, not from the block, so both queues get the
        // same values: table at 40, ring at 2088.
        h->entryTableOffset = 40;
        h->entryCount = kEntries;
        h->ringOffset = 40 + kEntries * 8;
        h->ringBytes = kRingBytes;
        PKTQ_ResetShared(h, kRegion);
    }
}

// Cut to 8 bits: seed 2, sequence 1, index 8 gives 2 + 31 + 8 = 41. At the same index the next
// packet differs by 31, which exposes bytes mixed from two neighbours.
uint8_t PatternByte(uint32_t seed, uint32_t sequence, uint32_t i)
{
    return uint8_t(seed + sequence * 31 + i);
}

// Sends kPackets sequence-numbered packets of random sizes, then an end mark carrying how
// many were accepted and dropped; receives the other side's until its end mark. Returns an
// empty text on success, else what went wrong.
std::string RunSide(uint8_t* block, uint32_t sendAt, uint32_t receiveAt, uint32_t seed)
{
    SharedPacketQueue* out = QueueAt(block, sendAt);
    SharedPacketQueue* in = QueueAt(block, receiveAt);
    std::mt19937 random(seed);
    std::vector<uint8_t> packet(1024), got(1024);
    uint32_t sequence = 0, accepted = 0, received = 0, last = 0, droppedAtEnd = 0;
    bool endSent = false, endReceived = false;
    int64_t deadline = PLAT_PerfCounter() + PLAT_PerfFrequency() * 120;
    while (!endSent || !endReceived) {
        if (PLAT_PerfCounter() > deadline) return "timed out";
        bool moved = false;
        if (sequence < kPackets) {
            ++sequence;
            uint32_t size = 8 + random() % 600;
            std::memcpy(packet.data(), &sequence, 4);
            std::memcpy(packet.data() + 4, &size, 4);
            for (uint32_t i = 8; i < size; ++i) packet[i] = PatternByte(seed, sequence, i);
            int32_t rc = PKTQ_WriteShared(out, packet.data(), int32_t(size), kRegion);
            // A full queue is an expected outcome. The packet is given up, not retried, and its
            // number stays missing on the other side.
            if (rc == 0) ++accepted;
            else if (rc != PKTQ_ENTRY_FULL && rc != PKTQ_NO_ROOM) return "write failed";
            // Refused tries of the end mark count as drops too: take the count before them.
            if (sequence == kPackets) droppedAtEnd = std::atomic_ref<uint32_t>(out->dropped).load();
            moved = true;
        } else if (!endSent) {
            uint32_t mark[3] = {kEndMark, accepted, droppedAtEnd};
            // Unlike data, the mark is tried again each round until it fits, because the other
            // side can't finish without it.
            endSent = PKTQ_WriteShared(out, mark, sizeof mark, kRegion) == 0;
            moved = endSent;
        }
        // Goes in as the buffer's capacity and comes back as the packet's length, where 0 means
        // that nothing was waiting.
        int32_t room = int32_t(got.size());
        int32_t rc = PKTQ_ReadShared(in, got.data(), &room, kRegion);
        if (rc != 0) return "read failed";
        if (room > 0) {
            moved = true;
            uint32_t first;
            std::memcpy(&first, got.data(), 4);
            if (first == kEndMark && room == 12) {
                uint32_t mark[3];
                std::memcpy(mark, got.data(), 12);
                // The mark is queued behind all accepted packets, so the count of received ones
                // must be final when it arrives.
                if (mark[1] != received) return "received differs from what the other side accepted";
                if (mark[1] + mark[2] != kPackets) return "accepted + dropped differs from attempted";
                endReceived = true;
            } else {
                uint32_t size;
                std::memcpy(&size, got.data() + 4, 4);
                // Gaps in the sequence are fine, since refused packets leave them, but repeats and
                // steps back are not. The stated size must match the real length before the loop
                // below relies on it.
                if (size != uint32_t(room) || first <= last || first > kPackets) return "bad packet header";
                for (uint32_t i = 8; i < size; ++i) {
                    // The seeds are 2 and 3, so flipping the lowest bit turns a side's own seed
                    // into the other's. A new pair of seeds must keep that relation.
                    if (got[i] != PatternByte(seed ^ 1, first, i)) return "torn packet";
                }
                last = first;
                ++received;
            }
        }
        if (!moved) PLAT_Sleep(0);
    }
    if (received == 0) return "nothing arrived";
    return "";
}

#if SDX_WIN32

const wchar_t* kMappingVariable = L"SDX_SHARED_QUEUE_MAPPING";

TEST(SharedQueueProcesses, TwoProcessesOnANamedMapping)
{
    if (GetEnvironmentVariableW(kMappingVariable, nullptr, 0) != 0) GTEST_SKIP() << "inside the child";
    wchar_t name[64];
    swprintf(name, 64, L"Local\\SdxSharedQueueTest%lu", GetCurrentProcessId());
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockBytes, name);
    ASSERT_NE(nullptr, mapping);
    uint8_t* block = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kBlockBytes));
    ASSERT_NE(nullptr, block);
    SetUpBlock(block);

    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring command = std::wstring(L"\"") + exe + L"\" --gtest_filter=SharedQueueProcesses.ChildSide";
    SetEnvironmentVariableW(kMappingVariable, name);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    // The child got its copy of the environment at creation. Left set here, the variable would
    // make ChildSide run in this process too instead of skipping.
    SetEnvironmentVariableW(kMappingVariable, nullptr);
    ASSERT_TRUE(started);
    std::string fault = RunSide(block, kSecondAt, kFirstAt, 2);
    if (!fault.empty()) TerminateProcess(pi.hProcess, 1);
    // Longer than the 120 seconds after which the child's own loop gives up, so a stuck child
    // normally reports its failure itself.
    DWORD wait = WaitForSingleObject(pi.hProcess, 180000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    if (wait != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ("", fault);
    EXPECT_EQ(WAIT_OBJECT_0, wait);
    EXPECT_EQ(0u, code) << "the child side failed";
    UnmapViewOfFile(block);
    CloseHandle(mapping);
}

TEST(SharedQueueProcesses, ChildSide)
{
    wchar_t name[64];
    if (GetEnvironmentVariableW(kMappingVariable, name, 64) == 0) GTEST_SKIP() << "runs as the child only";
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name);
    ASSERT_NE(nullptr, mapping);
    uint8_t* block = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kBlockBytes));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ("", RunSide(block, kFirstAt, kSecondAt, 3));
    UnmapViewOfFile(block);
    CloseHandle(mapping);
}

#else

TEST(SharedQueueProcesses, TwoProcessesOnASharedMapping)
{
    // MAP_SHARED keeps the pages common after the fork; a private mapping would give each process
    // its own copy and no packet would cross.
    void* map = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, map);
    uint8_t* block = static_cast<uint8_t*>(map);
    SetUpBlock(block);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string fault = RunSide(block, kFirstAt, kSecondAt, 3);
        if (!fault.empty()) std::fprintf(stderr, "child: %s\n", fault.c_str());
        // Leaves at once, so the child neither returns into the test runner nor flushes output
        // buffers copied from the parent.
        _exit(fault.empty() ? 0 : 1);
    }
    std::string fault = RunSide(block, kSecondAt, kFirstAt, 2);
    if (!fault.empty()) kill(child, SIGKILL);  // it would wait for an end mark that never comes
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_EQ("", fault);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child side failed";
    munmap(map, kBlockBytes);
}

#endif

}  // namespace
