// The platform layer: threads, events, critical sections, clocks and files with UTF-16 paths.
// Waits are on conditions with generous time-outs; nothing asserts on how long a wait took.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "foundation/platform.h"

namespace {

// The platform layer is checked through its return codes: 0 for success, 1 for a wait that timed
// out or a folder that already exists, and negative values for refused or failed calls. The thread
// tests pass a struct or counter on the test's own stack to a thread function, then join the
// thread before reading plain results or destroying the event or section it used. A gate carries
// an event in and the outcome of the wait out. The file tests each work in a folder of their own,
// which is removed afterwards.
struct Gate {
    PlatEvent* open = nullptr;
    std::atomic<int32_t> ran{0};
    // Starts at a value that no check here expects from a wait, so a thread that never got past
    // its wait would show.
    int32_t waitResult = -99;
};

// Counts itself before it blocks, then hands the wait's result back through the gate. The result
// is a plain integer, so the test may read it only after joining the thread.
void WaitAtGate(void* p)
{
    Gate* g = static_cast<Gate*>(p);
    g->ran.fetch_add(1);
    g->waitResult = PLAT_EventWait(g->open, PLAT_WAIT_FOREVER);
}

TEST(Platform, ThreadsJoinOnlyWhenDone)
{
    Gate g;
    // The second argument selects manual reset and the third the initial state. Here the event is
    // auto-reset and unset, so the gate starts closed.
    ASSERT_EQ(0, PLAT_EventCreate(&g.open, 0, 0));
    PlatThread* t = nullptr;
    ASSERT_EQ(0, PLAT_ThreadStart(&t, WaitAtGate, &g, PLAT_PRIORITY_ABOVE_NORMAL));
    // The short time-out cannot make this flaky: the event is set only further down, so the thread
    // cannot have finished yet, even on a slow machine.
    EXPECT_EQ(1, PLAT_ThreadJoin(&t, 10)) << "still waiting at the gate";
    EXPECT_NE(nullptr, t) << "kept while running";
    ASSERT_EQ(0, PLAT_EventSet(g.open));
    ASSERT_EQ(0, PLAT_ThreadJoin(&t, 60000));
    EXPECT_EQ(nullptr, t);
    EXPECT_EQ(1, g.ran.load());
    EXPECT_EQ(0, g.waitResult);
    // The successful join has set the handle to null, so joining again is an argument error (-1)
    // and not a time-out (1).
    EXPECT_EQ(-1, PLAT_ThreadJoin(&t, 0));
    EXPECT_EQ(-1, PLAT_ThreadStart(&t, nullptr, nullptr, 0));
    PLAT_EventDestroy(&g.open);
    EXPECT_EQ(nullptr, g.open);
}

void Count(void* p)
{
    static_cast<std::atomic<int32_t>*>(p)->fetch_add(1);
}

TEST(Platform, EveryPriorityRuns)
{
    const int32_t levels[] = {PLAT_PRIORITY_IDLE, PLAT_PRIORITY_LOWEST, PLAT_PRIORITY_BELOW_NORMAL,
                              PLAT_PRIORITY_NORMAL, PLAT_PRIORITY_ABOVE_NORMAL, PLAT_PRIORITY_HIGHEST,
                              PLAT_PRIORITY_TIME_CRITICAL};
    std::atomic<int32_t> ran{0};
    for (int32_t level : levels) {
        PlatThread* t = nullptr;
        ASSERT_EQ(0, PLAT_ThreadStart(&t, Count, &ran, level));
        // The thread may already have returned from Count by now. Its handle must still be usable
        // until the join, and any result that is not negative passes.
        EXPECT_GE(PLAT_ThreadSetPriority(t, level), 0);
        ASSERT_EQ(0, PLAT_ThreadJoin(&t, PLAT_WAIT_FOREVER));
    }
    // One run for each entry in levels; a level added there must be added to this number too.
    EXPECT_EQ(7, ran.load());
    EXPECT_GE(PLAT_SetCurrentThreadPriority(PLAT_PRIORITY_NORMAL), 0);
    EXPECT_EQ(-1, PLAT_ThreadSetPriority(nullptr, 0));
}

TEST(Platform, AutoAndManualResetEvents)
{
    PlatEvent* autoEvent = nullptr;
    PlatEvent* manual = nullptr;
    ASSERT_EQ(0, PLAT_EventCreate(&autoEvent, 0, 1));
    ASSERT_EQ(0, PLAT_EventCreate(&manual, 1, 0));
    // A time-out of 0 only polls the state, so these checks do not depend on timing.
    EXPECT_EQ(0, PLAT_EventWait(autoEvent, 0)) << "created set";
    EXPECT_EQ(1, PLAT_EventWait(autoEvent, 0)) << "cleared by the wait";
    EXPECT_EQ(1, PLAT_EventWait(autoEvent, 20)) << "times out";
    // Set and reset with no wait in between must leave nothing pending for the next wait.
    PLAT_EventSet(autoEvent);
    PLAT_EventReset(autoEvent);
    EXPECT_EQ(1, PLAT_EventWait(autoEvent, 0));

    EXPECT_EQ(1, PLAT_EventWait(manual, 0));
    PLAT_EventSet(manual);
    EXPECT_EQ(0, PLAT_EventWait(manual, 0));
    // Would hang if the wait before it had cleared the event.
    EXPECT_EQ(0, PLAT_EventWait(manual, PLAT_WAIT_FOREVER)) << "stays set";
    PLAT_EventReset(manual);
    EXPECT_EQ(1, PLAT_EventWait(manual, 0));
    EXPECT_EQ(-1, PLAT_EventWait(nullptr, 0));
    EXPECT_EQ(-1, PLAT_EventSet(nullptr));

    // A manual-reset event releases every waiter.
    Gate a, b;
    // Both gates share the manual event, which was reset above, so neither thread can pass before
    // the set below.
    a.open = b.open = manual;
    PlatThread *ta = nullptr, *tb = nullptr;
    ASSERT_EQ(0, PLAT_ThreadStart(&ta, WaitAtGate, &a, PLAT_PRIORITY_NORMAL));
    ASSERT_EQ(0, PLAT_ThreadStart(&tb, WaitAtGate, &b, PLAT_PRIORITY_NORMAL));
    // Each thread may reach its wait before or after this call. Both get through either way,
    // because the event stays set and nothing resets it afterwards.
    PLAT_EventSet(manual);
    ASSERT_EQ(0, PLAT_ThreadJoin(&ta, 60000));
    ASSERT_EQ(0, PLAT_ThreadJoin(&tb, 60000));
    EXPECT_EQ(0, a.waitResult);
    EXPECT_EQ(0, b.waitResult);
    PLAT_EventDestroy(&autoEvent);
    PLAT_EventDestroy(&manual);
}

// One instance is shared by both adding threads. The section must exist before they start and may
// go only after both are joined.
struct Shared {
    PlatCritSec* section = nullptr;
    int64_t counter = 0;  // plain: only the critical section keeps it whole
};

void AddUnderLock(void* p)
{
    Shared* s = static_cast<Shared*>(p);
    for (int i = 0; i < 100000; ++i) {
        PLAT_CritSecEnter(s->section);
        PLAT_CritSecEnter(s->section);  // recursive, as on Windows
        ++s->counter;
        // Two leaves balance the two enters. With one missing, the section would stay owned, the
        // other thread would block and the endless join would never return.
        PLAT_CritSecLeave(s->section);
        PLAT_CritSecLeave(s->section);
    }
}

TEST(Platform, CriticalSectionKeepsACounterWhole)
{
    Shared s;
    ASSERT_EQ(0, PLAT_CritSecCreate(&s.section));
    PlatThread *a = nullptr, *b = nullptr;
    ASSERT_EQ(0, PLAT_ThreadStart(&a, AddUnderLock, &s, PLAT_PRIORITY_NORMAL));
    ASSERT_EQ(0, PLAT_ThreadStart(&b, AddUnderLock, &s, PLAT_PRIORITY_NORMAL));
    ASSERT_EQ(0, PLAT_ThreadJoin(&a, PLAT_WAIT_FOREVER));
    ASSERT_EQ(0, PLAT_ThreadJoin(&b, PLAT_WAIT_FOREVER));
    // Two threads add 100,000 each; an increment lost to an overlap would make the sum smaller. No
    // lock is needed here because both threads are joined.
    EXPECT_EQ(200000, s.counter);
    PLAT_CritSecDestroy(&s.section);
    EXPECT_EQ(nullptr, s.section);
}

TEST(Platform, ClocksMoveOnAndLocalTimeIsInRange)
{
    EXPECT_GT(PLAT_PerfFrequency(), 0);
    int64_t before = PLAT_PerfCounter();
    // Puts time between the two readings, so the strict comparison below also holds for a coarse
    // counter.
    PLAT_Sleep(5);
    int64_t after = PLAT_PerfCounter();
    EXPECT_GT(after, before);
    PlatLocalTime t{};
    std::time_t now = std::time(nullptr);
    PLAT_GetLocalTime(&t);
    std::tm* c = std::localtime(&now);
    // The two clocks are read one after the other, so the year may turn between them; a difference
    // of one is allowed. tm_year counts from 1900.
    EXPECT_LE(std::abs(t.year - (c->tm_year + 1900)), 1);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_GE(t.dayOfWeek, 0);
    EXPECT_LE(t.dayOfWeek, 6);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.minute, 59);
    // 60 leaves room for a leap second.
    EXPECT_LE(t.second, 60);
    EXPECT_LE(t.milliseconds, 999);
}

// A folder and file names outside ASCII and outside the basic plane, in the test's
// working directory.
class PlatformFiles : public ::testing::Test {
protected:
    // The last symbol, U+1D11E, takes two char16_t units, a surrogate pair. SetUp appends the
    // test's name after the final underscore.
    std::u16string dir = u"sdx_files_B\u00E4nd_\u266B_\U0001D11E_";

    void SetUp() override
    {
        // One folder per test: ctest runs the tests of this program side by side.
        for (const char* p = ::testing::UnitTest::GetInstance()->current_test_info()->name(); *p; ++p) dir += char16_t(*p);
    }
    void TearDown() override
    {
        // With an error code, remove_all reports failure instead of throwing. A test that was
        // skipped never made the folder, and that is fine too.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(dir), ignored);
    }
    // Joins with a backslash on every system. The later check through std::filesystem finds the
    // file inside the folder only if the platform layer treats the backslash as a separator.
    std::u16string In(const char16_t* name) const { return dir + u"\\" + name; }
};

TEST_F(PlatformFiles, WriteReadSeekReplaceDelete)
{
    ASSERT_EQ(0, PLAT_DirCreate(dir.c_str()));
    EXPECT_EQ(1, PLAT_DirCreate(dir.c_str()));
    std::u16string path = In(u"caf\u00E9.bin");
    PlatFile* f = nullptr;
    EXPECT_EQ(-3, PLAT_FileOpen(&f, path.c_str(), PLAT_FILE_READ | PLAT_FILE_OPEN_EXISTING)) << "missing";
    EXPECT_EQ(nullptr, f);
    ASSERT_EQ(0, PLAT_FileOpen(&f, path.c_str(), PLAT_FILE_READ | PLAT_FILE_WRITE | PLAT_FILE_CREATE_ALWAYS));
    uint32_t done = 0;
    ASSERT_EQ(0, PLAT_FileWrite(f, "0123456789", 10, &done));
    EXPECT_EQ(10u, done);
    // The position starts at -1, so a seek that left it untouched would be noticed.
    int64_t size = 0, position = -1;
    ASSERT_EQ(0, PLAT_FileGetSize(f, &size));
    EXPECT_EQ(10, size);
    ASSERT_EQ(0, PLAT_FileSeek(f, 2, PLAT_SEEK_SET, &position));
    EXPECT_EQ(2, position);
    // Zeroed, so that the three bytes read below are followed by a terminator for the string
    // comparison.
    char buffer[16] = {};
    ASSERT_EQ(0, PLAT_FileRead(f, buffer, 3, &done));
    EXPECT_EQ(3u, done);
    EXPECT_STREQ("234", buffer);
    // Two back from the end of ten bytes is position 8, which leaves "89" to read.
    ASSERT_EQ(0, PLAT_FileSeek(f, -2, PLAT_SEEK_END, &position));
    EXPECT_EQ(8, position);
    ASSERT_EQ(0, PLAT_FileRead(f, buffer, 16, &done));
    EXPECT_EQ(2u, done) << "a short read at the end is not a failure";
    // At the very end a read still succeeds and reports 0 bytes; callers must tell the end by the
    // count, not by the return code.
    ASSERT_EQ(0, PLAT_FileRead(f, buffer, 16, &done));
    EXPECT_EQ(0u, done);
    // 64-bit positions, without writing that far.
    ASSERT_EQ(0, PLAT_FileSeek(f, 3000000000LL, PLAT_SEEK_CURRENT, &position));
    // 10 + 3,000,000,000, which is past the largest signed 32-bit value, 2,147,483,647; a position
    // cut to 32 bits would fail here.
    EXPECT_EQ(3000000010LL, position);
    ASSERT_EQ(0, PLAT_FileSeek(f, -8, PLAT_SEEK_CURRENT, &position));
    EXPECT_EQ(3000000002LL, position);
    EXPECT_EQ(0, PLAT_FileFlush(f));
    EXPECT_EQ(0, PLAT_FileClose(&f));
    EXPECT_EQ(nullptr, f);
    // Closing a handle that is already null counts as success, unlike joining a null thread.
    EXPECT_EQ(0, PLAT_FileClose(&f));

    // A temporary file moved over the old one replaces it.
    std::u16string temp = In(u"caf\u00E9.tmp");
    ASSERT_EQ(0, PLAT_FileOpen(&f, temp.c_str(), PLAT_FILE_WRITE | PLAT_FILE_CREATE_ALWAYS));
    ASSERT_EQ(0, PLAT_FileWrite(f, "new", 3, &done));
    ASSERT_EQ(0, PLAT_FileClose(&f));
    ASSERT_EQ(0, PLAT_FileReplace(temp.c_str(), path.c_str()));
    ASSERT_EQ(0, PLAT_FileOpen(&f, path.c_str(), PLAT_FILE_READ | PLAT_FILE_SHARE_READ | PLAT_FILE_OPEN_EXISTING));
    // Cleared so that the terminator after "new" does not depend on what the earlier reads left
    // behind.
    std::memset(buffer, 0, sizeof buffer);
    ASSERT_EQ(0, PLAT_FileRead(f, buffer, 16, &done));
    EXPECT_STREQ("new", buffer);
    ASSERT_EQ(0, PLAT_FileClose(&f));
    EXPECT_EQ(-3, PLAT_FileOpen(&f, temp.c_str(), PLAT_FILE_READ | PLAT_FILE_OPEN_EXISTING)) << "moved away";

    // Open always keeps the contents; create always empties the file.
    ASSERT_EQ(0, PLAT_FileOpen(&f, path.c_str(), PLAT_FILE_WRITE | PLAT_FILE_OPEN_ALWAYS));
    ASSERT_EQ(0, PLAT_FileGetSize(f, &size));
    EXPECT_EQ(3, size);
    ASSERT_EQ(0, PLAT_FileClose(&f));
    ASSERT_EQ(0, PLAT_FileOpen(&f, path.c_str(), PLAT_FILE_WRITE | PLAT_FILE_CREATE_ALWAYS));
    ASSERT_EQ(0, PLAT_FileGetSize(f, &size));
    EXPECT_EQ(0, size);
    ASSERT_EQ(0, PLAT_FileClose(&f));

    // The name reached the file system as written.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / std::filesystem::path(u"caf\u00E9.bin")));

    EXPECT_EQ(-3, PLAT_FileOpen(&f, dir.c_str(), PLAT_FILE_READ | PLAT_FILE_OPEN_EXISTING)) << "a folder";
    EXPECT_EQ(0, PLAT_FileDelete(path.c_str()));
    EXPECT_EQ(-3, PLAT_FileDelete(path.c_str()));
    // A missing creation mode or an empty path is an argument error, -1, kept apart from the -3
    // given when the file itself cannot be opened.
    EXPECT_EQ(-1, PLAT_FileOpen(&f, path.c_str(), PLAT_FILE_READ)) << "no creation mode";
    EXPECT_EQ(-1, PLAT_FileOpen(&f, u"", PLAT_FILE_READ | PLAT_FILE_OPEN_EXISTING));
    EXPECT_EQ(-1, PLAT_FileRead(nullptr, buffer, 1, &done));
    // The last successful read left 3 here, so 0 shows that even a refused read resets the count.
    EXPECT_EQ(0u, done);
}

TEST_F(PlatformFiles, SharingIsEnforcedOnWindows)
{
#if !SDX_WIN32
    GTEST_SKIP() << "share modes exist on Windows only";
#else
    ASSERT_EQ(0, PLAT_DirCreate(dir.c_str()));
    std::u16string path = In(u"locked.bin");
    PlatFile *first = nullptr, *second = nullptr;
    ASSERT_EQ(0, PLAT_FileOpen(&first, path.c_str(), PLAT_FILE_WRITE | PLAT_FILE_CREATE_ALWAYS));
    // The second open offers to share everything, so the refusal can come only from the first
    // handle, which shares nothing.
    EXPECT_EQ(-3, PLAT_FileOpen(&second, path.c_str(), PLAT_FILE_READ | PLAT_FILE_SHARE_READ | PLAT_FILE_SHARE_WRITE |
                                                             PLAT_FILE_OPEN_EXISTING))
        << "opened without sharing";
    ASSERT_EQ(0, PLAT_FileClose(&first));
    // Now both handles only read and both allow reading, so they can be open together.
    ASSERT_EQ(0, PLAT_FileOpen(&first, path.c_str(), PLAT_FILE_READ | PLAT_FILE_SHARE_READ | PLAT_FILE_OPEN_EXISTING));
    EXPECT_EQ(0, PLAT_FileOpen(&second, path.c_str(), PLAT_FILE_READ | PLAT_FILE_SHARE_READ | PLAT_FILE_OPEN_EXISTING));
    PLAT_FileClose(&second);
    PLAT_FileClose(&first);
#endif
}

TEST_F(PlatformFiles, RefusesLoneSurrogatesAndOverlongPaths)
{
#if SDX_WIN32
    GTEST_SKIP() << "Windows takes such names as they are";
#else
    PlatFile* f = nullptr;
    // 0xD800 opens a surrogate pair, but 'b' cannot complete it, so the name has no valid UTF-8
    // form. The 0 ends the string, as the array has no literal to do so.
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b', 0};
    EXPECT_EQ(-2, PLAT_FileOpen(&f, lone, PLAT_FILE_WRITE | PLAT_FILE_CREATE_ALWAYS));
    std::u16string longPath(5000, u'x');
    EXPECT_EQ(-2, PLAT_FileOpen(&f, longPath.c_str(), PLAT_FILE_WRITE | PLAT_FILE_CREATE_ALWAYS));
    EXPECT_EQ(nullptr, f);
#endif
}

}  // namespace
