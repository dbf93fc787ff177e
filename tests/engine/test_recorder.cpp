// The tape recorder end to end on the host: blocks fed as the engine feeds them come out in
// files that sox reads with the right length and samples, named and split as the user chose;
// failures stop the writing and keep what was recorded readable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#if !SDX_WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "../common/audio_tools.h"
#include "../foundation/scratch_dir.h"
#include "engine/fifo/sample_format.h"
#include "recorder_rig.h"

namespace {

// The list is sorted because directory order is unspecified, and the tests index into it. The mix
// file comes first: its name goes on with "." where a track's goes on with "_", and "." sorts
// lower. Track order holds for single-digit numbers only, as "_Track10" would sort before
// "_Track2". A folder that can't be opened gives an empty list instead of an exception, so the
// caller's count check reports it.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct RecorderTest : ::testing::Test {
    // Each test records into its own scratch folder, so a count of the files there covers that
    // test's output alone.
    ScratchDir dir{"rec"};
    // The free-space hook is global, and one test replaces it. Restoring it here also covers a
    // test that leaves its body early on a failed ASSERT.
    void TearDown() override { g_recorderSys.freeBytes = saved; }
    decltype(g_recorderSys.freeBytes) saved = g_recorderSys.freeBytes;
};

// Arm bit 16 selects bus A1, whose channels start at 34. Each of the four channels gets its own
// pitch and level (500 Hz at 0.1 up to 2000 Hz at 0.4), so a swapped or duplicated track can't
// match. Together the two mode flags give one mix file plus one file per channel, hence five
// files.
TEST_F(RecorderTest, NamesFollowTheRecordTimeAndTracksCarryTheirNumber)
{
    RIG_RecorderOptions(dir.path, AUDFILE_TYPE_WAVE, 2, 4, RECMODE_BUS | RECMODE_MULTITRACK, 0x10000);
    RecorderRig rig(48000, 480, dir.path);
    ASSERT_NE(nullptr, rig.recorder);
    for (int c = 0; c < 4; c++) rig.Sine(34 + c, 500.0 * (c + 1), 0.1 * (c + 1));
    ASSERT_TRUE(rig.Start()) << rig.recorder->errorText;
    for (int i = 0; i < 150; i++) ASSERT_EQ(0, rig.Feed());
    rig.Stop();
    std::vector<std::filesystem::path> files = FilesIn(dir.native);
    ASSERT_EQ(5u, files.size());
    const std::regex mix(R"(Record \d{4}-\d\d-\d\d at \d\dh\d\dm\d\ds\.wav)");
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), mix)) << files[0];
    // The time in the name isn't known beforehand, so the mix file's stem is the reference: the
    // tracks must carry the very same time, not merely one of the same form.
    const std::string stem = files[0].stem().string();
    for (int j = 1; j <= 4; j++) EXPECT_EQ(stem + "_Track" + std::to_string(j) + ".wav", files[j].filename().string());
#if !SDX_WIN32
    // The skip comes after the name checks, so those still run on a host without sox.
    if (!TEST_HaveTool("sox")) GTEST_SKIP() << "sox is not installed (tools/install-deps.sh)";
    std::vector<float> all = TEST_SoxFloats(files[0].string());
    ASSERT_EQ(150u * 480u * 4u, all.size());
    for (int j = 1; j <= 4; j++) {
        std::vector<float> t = TEST_SoxFloats(files[j].string());
        ASSERT_EQ(150u * 480u, t.size());
        // The mix file is interleaved, so frame i of track j sits at i * 4 + (j - 1): frame 97 of
        // track 2 is sample 389. Both files come from the same fed floats at the same depth, so
        // the values must be equal, not just close. Stepping by 97 samples the whole length
        // cheaply.
        for (size_t i = 0; i < t.size(); i += 97) ASSERT_EQ(all[i * 4 + (j - 1)], t[i]) << "track " << j;
        TestSineFit fit = TEST_FitSine(t, 48000, 500.0 * j, 4800, 48000);
        EXPECT_NEAR(500.0 * j, fit.frequency, 0.01);
        EXPECT_NEAR(0.1 * j, fit.amplitude, 1e-4);
    }
#endif
}

#if !SDX_WIN32
// AIFF turns the bytes of what it writes around: each track still holds its channel as the
// mix file does.
TEST_F(RecorderTest, AiffTracksHoldTheirChannels)
{
    if (!TEST_HaveTool("sox")) GTEST_SKIP() << "sox is not installed (tools/install-deps.sh)";
    RIG_RecorderOptions(dir.path, AUDFILE_TYPE_AIFF, 3, 2, RECMODE_BUS | RECMODE_MULTITRACK, 0x10000);
    RecorderRig rig(48000, 480, dir.path);
    rig.Sine(34, 440.0, 0.5);
    rig.Sine(35, 660.0, 0.25);
    ASSERT_TRUE(rig.Start());
    for (int i = 0; i < 250; i++) ASSERT_EQ(0, rig.Feed());
    rig.Stop();
    std::vector<std::filesystem::path> files = FilesIn(dir.native);
    ASSERT_EQ(3u, files.size());
    std::vector<float> all = TEST_SoxFloats(files[0].string());
    ASSERT_EQ(250u * 480u * 2u, all.size());
    for (int j = 1; j <= 2; j++) {
        EXPECT_EQ(files[0].stem().string() + "_Track" + std::to_string(j) + ".aif", files[j].filename().string());
        std::vector<float> t = TEST_SoxFloats(files[j].string());
        ASSERT_EQ(250u * 480u, t.size());
        // Here every frame is compared, not a selection, so a byte-order slip confined to part of
        // a file can't go unseen.
        for (size_t i = 0; i < t.size(); i++) ASSERT_EQ(all[i * 2 + (j - 1)], t[i]) << "track " << j << " frame " << i;
    }
}

// Every file type and bit depth, at the engine rate and converted: length, format and (for
// the integer formats at the engine rate) every sample as the clamp-then-truncate rule gives.
TEST_F(RecorderTest, EveryTypeAndDepthHoldsTheFedSignal)
{
    if (!TEST_HaveTool("sox")) GTEST_SKIP() << "sox is not installed (tools/install-deps.sh)";
    struct Case {
        // A target of 0 keeps the engine rate; any other value is the rate the file is converted
        // to.
        int32_t type, depth, target;
    } cases[] = {{AUDFILE_TYPE_WAVE, 2, 0}, {AUDFILE_TYPE_WAVE, 3, 0}, {AUDFILE_TYPE_BWF, 1, 0},
                 {AUDFILE_TYPE_BWF, 4, 0},  {AUDFILE_TYPE_AIFF, 2, 0}, {AUDFILE_TYPE_AIFF, 3, 0},
                 {AUDFILE_TYPE_BWF, 3, 44100}, {AUDFILE_TYPE_AIFF, 2, 96000}, {AUDFILE_TYPE_WAVE, 4, 22050}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " depth " << c.depth << " rate " << c.target);
        // This must use n before the next statement advances it, since both paths have to name the
        // same folder: one for the checks, one for the recorder. The names are single digits,
        // which is enough for up to ten cases.
        std::filesystem::path sub = dir.native / std::to_string(n);
        std::u16string subPath = dir.In(std::u16string(1, static_cast<char16_t>(u'0' + n++)));
        RIG_RecorderOptions(subPath, c.type, c.depth, 2, 0, 0x1, c.target);  // inputs mode, strip 1
        RecorderRig rig(48000, 512, subPath);
        rig.Sine(0, 1000.0, 0.5);
        rig.Sine(1, 1000.0, 0.25);
        ASSERT_TRUE(rig.Start()) << rig.recorder->errorText;
        // 4.5 s: drains in the middle and a partial last second.
        const int blocks = 48000 * 9 / 2 / 512;
        for (int i = 0; i < blocks; i++) ASSERT_EQ(0, rig.Feed());
        rig.Stop();
        std::vector<std::filesystem::path> files = FilesIn(sub);
        ASSERT_EQ(1u, files.size());
        const std::string f = files[0].string();
        const int64_t fed = static_cast<int64_t>(blocks) * 512;
        const int32_t fileRate = c.target ? c.target : 48000;
        // The expected length is rounded to the nearest frame by adding half of 48000. For 44100
        // Hz, 215552 frames become 198038.4 and so 198038; with no conversion the formula returns
        // the fed count unchanged. The product exceeds 32 bits, which is why fed is 64-bit.
        const int64_t frames = (fed * fileRate + 24000) / 48000;
        std::string info = TEST_Shell("sox --i '" + f + "'");
        EXPECT_EQ(std::to_string(fileRate), TEST_ValueAfter(info, "Sample Rate")) << info;
        EXPECT_NE(std::string::npos, info.find("= " + std::to_string(frames) + " samples")) << info;
        const int bits = c.depth == 1 ? 8 : c.depth == 2 ? 16 : c.depth == 4 ? 32 : 24;
        // For 32-bit floating-point samples sox reports a precision of 25 bits, so that depth
        // can't be compared by its storage size.
        EXPECT_EQ(std::to_string(bits == 32 ? 25 : bits) + "-bit", TEST_ValueAfter(info, "Precision"));
        std::vector<float> x = TEST_SoxFloats(f);
        ASSERT_EQ(static_cast<size_t>(frames) * 2, x.size());
        std::vector<float> left(frames), right(frames);
        for (int64_t i = 0; i < frames; i++) {
            left[i] = x[2 * i];
            right[i] = x[2 * i + 1];
        }
        for (auto [ch, amp] : {std::pair{&left, 0.5}, std::pair{&right, 0.25}}) {
            TestSineFit fit = TEST_FitSine(*ch, fileRate, 1000.0, fileRate, fileRate * 3);
            // The level error is taken in dB relative to the fed level, so one tolerance serves
            // both the 0.5 and the 0.25 channel.
            EXPECT_NEAR(1000.0, fit.frequency, 0.01);
            // 8-bit: full scale 127 read back over 128 and truncation toward zero (half a step of
            // 1/127 on average) take about 0.2 dB.
            EXPECT_NEAR(0.0, 20.0 * std::log10(fit.amplitude / amp), bits == 8 ? 0.3 : 0.1);
        }
        // Exact samples can be predicted only where nothing was resampled and the format is 16 or
        // 24 bits, which is four of the nine cases. The others rest on the length and the sine
        // fit.
        if (c.target == 0 && bits >= 16 && bits <= 24) {
            const int32_t code = bits == 16 ? kSampleS16 : kSampleS24;
            // sox delivers decoded samples, not the bytes as stored, so the same expected encoding
            // serves WAVE and AIFF although their byte orders differ.
            std::string raw = TEST_SoxRaw(f, bits == 16 ? "-e signed -b 16" : "-e signed -b 24");
            const int bps = bits / 8;
            ASSERT_EQ(static_cast<size_t>(frames) * 2 * bps, raw.size());
            for (int64_t i = 0; i < frames; i++) {
                uint8_t want[3];
                float v = static_cast<float>(0.5 * std::sin(2.0 * kTestPi * 1000.0 * static_cast<double>(i) / 48000));
                SMP_Encode(want, code, v);
                // The offset skips whole stereo frames and lands on the left sample: at 24 bits,
                // frame 10 starts at byte 60. The right channel is covered by the fit above.
                ASSERT_EQ(0, std::memcmp(want, raw.data() + 2 * bps * i, bps)) << "frame " << i;
            }
        }
    }
}

// A bus recording in bus mode takes the highest armed bus; the inputs mode takes only the
// armed strips (here virtual strip 1).
TEST_F(RecorderTest, BusAndInputSelectionFollowTheArmWord)
{
    if (!TEST_HaveTool("sox")) GTEST_SKIP() << "sox is not installed (tools/install-deps.sh)";
    struct Case {
        uint32_t mode, arm;
        // In the first case bits 16 and 18 arm A1 and A3, and the higher one, A3 at 700 Hz, must
        // win. In the second, bit 5 is virtual strip 1, on channels 10 and 11. All sources have
        // the same level, so pitch alone tells which one was recorded.
        double wantLeftHz;
    } cases[] = {{RECMODE_BUS, (1u << 16) | (1u << 18), 700.0}, {0, 1u << 5, 900.0}};
    int n = 0;
    for (const Case& c : cases) {
        std::u16string sub = dir.In(std::u16string(1, static_cast<char16_t>(u'a' + n)));
        RIG_RecorderOptions(sub, AUDFILE_TYPE_WAVE, 3, 2, c.mode, c.arm);
        RecorderRig rig(44100, 256, sub);
        rig.Sine(34, 300.0, 0.3);           // A1
        // A bus takes eight channels, so A3, two buses after A1, starts 16 channels further on.
        rig.Sine(34 + 16, 700.0, 0.3);      // A3
        rig.Sine(0, 500.0, 0.3);            // strip 1
        rig.Sine(10, 900.0, 0.3);           // virtual strip 1
        rig.Sine(11, 900.0, 0.3);
        ASSERT_TRUE(rig.Start());
        for (int i = 0; i < 400; i++) ASSERT_EQ(0, rig.Feed());
        rig.Stop();
        // The counter advances only here, after the folder name above was built from it; both must
        // give the same letter.
        std::vector<std::filesystem::path> files = FilesIn(dir.native / std::string(1, static_cast<char>('a' + n++)));
        ASSERT_EQ(1u, files.size());
        std::vector<float> x = TEST_SoxFloats(files[0].string());
        std::vector<float> left(x.size() / 2);
        for (size_t i = 0; i < left.size(); i++) left[i] = x[2 * i];
        TestSineFit fit = TEST_FitSine(left, 44100, c.wantLeftHz, 4410, 44100);
        EXPECT_NEAR(c.wantLeftHz, fit.frequency, 0.01);
        EXPECT_NEAR(0.3, fit.amplitude, 1e-3);
        // A right pitch and level don't rule out a second source mixed in. Another 0.3 tone would
        // leave a residual of about 0.21 RMS, far above this limit.
        EXPECT_LT(fit.residualRms, 1e-3) << "another source leaked into the file";
    }
}
#endif

TEST_F(RecorderTest, RecordAgainPausesAndTheCountersStop)
{
    RIG_RecorderOptions(dir.path, AUDFILE_TYPE_WAVE, 2, 2, RECMODE_BUS, 0x10000);
    RecorderRig rig(48000, 480, dir.path);
    EXPECT_EQ(-1, RECORDER_StopButton(rig.recorder));
    EXPECT_EQ(-4, RECORDER_Feed(rig.recorder, &rig.io, 0));
    ASSERT_TRUE(rig.Start());
    for (int i = 0; i < 100; i++) rig.Feed();
    // One block is 480 / 48000 s, or 10 ms, so 100 blocks make 1000 ms.
    EXPECT_EQ(1000, rig.recorder->elapsedMs);
    RECORDER_RecordButton(rig.recorder);
    EXPECT_TRUE(RECORDER_GetState(rig.recorder) & RECSTATE_PAUSED);
    // While paused, Feed still reports success, so the caller needs no special case, but the time
    // must stand still.
    for (int i = 0; i < 50; i++) EXPECT_EQ(0, rig.Feed());
    EXPECT_EQ(1000, rig.recorder->elapsedMs);
    RECORDER_RecordButton(rig.recorder);
    for (int i = 0; i < 100; i++) rig.Feed();
    EXPECT_EQ(2000, rig.recorder->elapsedMs);
    // A buffer set whose frame count differs from the recorder's block size is refused. Changing a
    // copy leaves the rig's own set usable.
    PlanarBufferSet wrong = rig.io;
    wrong.frames = 479;
    EXPECT_EQ(-10, RECORDER_Feed(rig.recorder, &wrong, 0));
    rig.Stop();
    std::vector<std::filesystem::path> files = FilesIn(dir.native);
    ASSERT_EQ(1u, files.size());
    // Only the 200 blocks fed while recording count: 200 * 480 frames of 4 bytes after a 44-byte
    // header make 384044 bytes. A larger file would mean that paused or refused blocks got in.
    EXPECT_EQ(44u + 200u * 480u * 4u, std::filesystem::file_size(files[0]));
}

// A writer that fell a whole ring behind (the engine fed faster than it ever drains) catches up
// and takes buffers again; the dropped ones are counted.
TEST_F(RecorderTest, RingFilledAllTheWayRoundIsDrainedAgain)
{
    RIG_RecorderOptions(dir.path, AUDFILE_TYPE_WAVE, 2, 2, RECMODE_BUS, 0x10000);
    RecorderRig rig(48000, 480, dir.path);
    ASSERT_TRUE(rig.Start());
    // The loop ends at the first refused buffer, which is when the ring is full.
    while (RECORDER_Feed(rig.recorder, &rig.io, 0) == 0) {
    }
    // This is checked before the retries below, because those can be refused as well.
    EXPECT_EQ(1, rig.recorder->overflowCount);
    bool taken = false;
    for (int t = 0; t < 10000 && !taken; t += 5) {
        taken = RECORDER_Feed(rig.recorder, &rig.io, 0) == 0;
        if (!taken) PLAT_Sleep(5);
    }
    EXPECT_TRUE(taken) << "the writer never drained the full ring";
    rig.Stop();
}

// Failures: a folder that cannot be made, a disk that fills, a file that reaches its limit.
// The error shows, nothing more is written, later buffers are taken and dropped, and what was
// written stays a valid file.
TEST_F(RecorderTest, FailuresStopWritingAndKeepTheFileReadable)
{
    {
        // An ordinary file takes the name that the recorder needs for a folder, so creating "sub"
        // beneath it must fail.
        std::FILE* blocker = std::fopen((dir.native / "plain").string().c_str(), "wb");
        ASSERT_NE(nullptr, blocker);
        std::fclose(blocker);
        RIG_RecorderOptions(dir.In(u"plain\\sub"), AUDFILE_TYPE_BWF, 3, 2, RECMODE_BUS, 0x10000);
        RecorderRig rig(48000, 480, dir.path);
        EXPECT_FALSE(rig.Start());
        // The comparison is for equality, not a bit test: after a failed start no other state bit
        // may remain set.
        EXPECT_EQ(static_cast<uint32_t>(RECSTATE_ERROR), RECORDER_GetState(rig.recorder));
        EXPECT_STREQ("Failed to Create Audio File.", rig.recorder->errorText);
        EXPECT_EQ(-4, rig.Feed());
    }
    {
        // The free space drops below 1 MiB after the first drain.
        static int calls;
        calls = 0;
        g_recorderSys.freeBytes = [](void*, const char16_t*, std::int64_t* bytes) {
            *bytes = ++calls > 1 ? 1000 : (1ll << 40);
            return 0;
        };
        RIG_RecorderOptions(dir.In(u"full"), AUDFILE_TYPE_WAVE, 2, 2, RECMODE_BUS, 0x10000);
        RecorderRig rig(48000, 480, dir.path);
        rig.Sine(34, 1000.0, 0.5);
        ASSERT_TRUE(rig.Start());
        for (int i = 0; i < 1500 && !(RECORDER_GetState(rig.recorder) & RECSTATE_ERROR); i++) ASSERT_EQ(0, rig.Feed());
        // The error is raised on the writer's side and may come after the last fed block, so the
        // test waits for it before reading the text and the counts.
        ASSERT_TRUE(RIG_WaitFor([](TapeRecorder* r) { return (RECORDER_GetState(r) & RECSTATE_ERROR) != 0; },
                                rig.recorder, 10000));
        EXPECT_STREQ("Error: disk full", rig.recorder->errorText);
        EXPECT_GE(calls, 2);
        const int64_t written = rig.recorder->mixFile.info.frames;
        // The engine side goes on taking buffers; the writer drops them.
        for (int i = 0; i < 1500; i++) ASSERT_EQ(0, rig.Feed()) << i;
        EXPECT_EQ(written, rig.recorder->mixFile.info.frames);
        EXPECT_GT(written, 0);
        rig.Stop();
        std::vector<std::filesystem::path> files = FilesIn(dir.native / "full");
        ASSERT_EQ(1u, files.size()) << std::filesystem::path(std::u16string(rig.recorder->options.currentPath)).string();
        // The size must match the frame count exactly, at 4 bytes per frame, so no partial write
        // may follow the last counted frame.
        EXPECT_EQ(static_cast<uintmax_t>(44 + written * 4), std::filesystem::file_size(files[0]));
#if !SDX_WIN32
        if (TEST_HaveTool("sox"))
            EXPECT_EQ(static_cast<size_t>(written) * 2, TEST_SoxFloats(files[0].string()).size());
#endif
        // The next block needs real free-space answers, and TearDown runs only after the whole
        // test.
        g_recorderSys.freeBytes = saved;
    }
    {
        WavFileLimits limits = g_wavFileLimits;
        // The limit is 384144 bytes, and the spare 100 bytes would hold 25 more frames. The size
        // expected below is still exactly two seconds, 384044 bytes: the write that would cross
        // the limit is left out whole, not cut to fit.
        g_wavFileLimits.plainMax = 44 + 48000 * 4 * 2 + 100;  // two seconds and a little
        RIG_RecorderOptions(dir.In(u"big"), AUDFILE_TYPE_WAVE, 2, 2, RECMODE_BUS, 0x10000);
        RecorderRig rig(48000, 480, dir.path);
        ASSERT_TRUE(rig.Start());
        for (int i = 0; i < 800; i++) rig.Feed();
        rig.Stop();
        g_wavFileLimits = limits;
        // The text is read after Stop, so stopping must not clear the error.
        EXPECT_STREQ("Error: file size too big", rig.recorder->errorText);
        std::vector<std::filesystem::path> files = FilesIn(dir.native / "big");
        ASSERT_EQ(1u, files.size());
        EXPECT_EQ(44u + 48000u * 4u * 2u, std::filesystem::file_size(files[0]));
    }
}

#if !SDX_WIN32
// The process that records is killed without warning: the file on disk still opens, with the
// frames of its last header update, and they are the frames that were fed.
TEST_F(RecorderTest, KilledWriterLeavesAFileThatOpensWithItsFrames)
{
    if (!TEST_HaveTool("sox")) GTEST_SKIP() << "sox is not installed (tools/install-deps.sh)";
    for (int32_t type : {AUDFILE_TYPE_BWF, AUDFILE_TYPE_AIFF}) {
        std::u16string sub = dir.In(type == AUDFILE_TYPE_BWF ? u"bwf" : u"aif");
        std::filesystem::path native = dir.native / (type == AUDFILE_TYPE_BWF ? "bwf" : "aif");
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child must never return from this branch, or it would run the rest of the test
        // program a second time. It leaves through _exit or by being killed.
        if (child == 0) {
            RIG_RecorderOptions(sub, type, 2, 2, RECMODE_BUS, 0x10000);
            RecorderRig rig(48000, 480, sub);
            rig.Sine(34, 1000.0, 0.5);
            rig.Sine(35, 1000.0, 0.5);
            if (!rig.Start()) _exit(3);
            for (int i = 0;; i++) {
                rig.Feed();
                // Each 10 ms block is followed by a sleep of about 1 ms, so recording runs well
                // ahead of real time while the writer still gets time to drain.
                PLAT_Sleep(1);
                // 8 s fed: the writer has drained (and updated the header) at least twice.
                if (rig.recorder->framesRecorded >= 8 * 48000 && i % 100 == 0) {
                    char one = 1;
                    (void)!write(ready[1], &one, 1);
                }
            }
        }
        // The parent has to close its copy of the write end. If the child exits early, the read
        // below then sees end of file and fails the test; with this end open it would wait
        // forever.
        close(ready[1]);
        char one = 0;
        ASSERT_EQ(1, read(ready[0], &one, 1)) << "the recording child never got going";
        // SIGKILL can't be caught, so no destructor runs and no header is finished. Only what had
        // already been handed to the system survives.
        kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure the child is gone and the file no longer changes before it is
        // examined.
        waitpid(child, &status, 0);
        close(ready[0]);
        std::vector<std::filesystem::path> files = FilesIn(native);
        ASSERT_EQ(1u, files.size());
        std::string info = TEST_Shell("sox --i '" + files[0].string() + "'");
        std::smatch m;
        std::regex samples(R"(= (\d+) samples)");
        ASSERT_TRUE(std::regex_search(info, m, samples)) << info;
        // This count comes from the file's header; the decoded sample count below must agree with
        // it.
        const long frames = std::stol(m[1]);
        EXPECT_GE(frames, 3 * 48000);
        EXPECT_EQ(0, frames % 48000) << "header updates come at whole seconds here";
        std::vector<float> x = TEST_SoxFloats(files[0].string());
        ASSERT_EQ(static_cast<size_t>(frames) * 2, x.size());
        std::vector<float> left(frames);
        for (long i = 0; i < frames; i++) left[i] = x[2 * i];
        TestSineFit fit = TEST_FitSine(left, 48000, 1000.0, 0, static_cast<size_t>(frames));
        EXPECT_NEAR(1000.0, fit.frequency, 0.001);
        // One 16-bit step is about 3e-5, so rounding stays under this limit, while a gap, a
        // repeated block or stale data anywhere in the file would exceed it.
        EXPECT_LT(fit.residualRms, 1e-4);
    }
}
#endif

}  // namespace
