// The tape player on sox-made sine files, rendered buffer by buffer as the engine thread
// does: pitch and level at any file rate, seeks and stops without clicks, the engine thread
// never waiting on the loader, and the states at the end of a file and when it vanishes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/planar_buffers.h"
#include "engine/tape_player.h"
#include "foundation/media_reader.h"
#include "foundation/platform.h"
#include "../foundation/media_test_tools.h"
#include "../foundation/scratch_dir.h"

namespace {

// Drives a TapePlayer from one thread that stands in for the engine: a Rig renders 480-frame
// blocks, keeps the first two output channels and pauses so that the loader can work between
// blocks. PLAYER_Render fills rig.status, so a change of state shows up only once another block
// has been rendered; the tests therefore wait by rendering. The samples gathered that way are then
// judged by Measure for pitch and level and by LargestStep for clicks. The sine files come from
// the fixture, through sox or from an earlier run's copies.
constexpr int kRate = 48000;
constexpr int kBlock = 480;
constexpr double kAmp = 0.5;

// out.channel points into this object's own store and the destructor frees player, so a Rig must
// not be copied: the copy would render into the first one's memory and destroy the same player
// again.
struct Rig {
    TapePlayer* player = PLAYER_Create(kRate, kBlock);
    std::vector<float> store = std::vector<float>(8 * kBlock);
    PlanarBufferSet out{};
    TapePlayerStatus status{};
    std::vector<float> left, right;
    Rig() {
        out.channels = 8;
        out.frames = kBlock;
        for (int c = 0; c < 8; ++c) out.channel[c] = store.data() + c * kBlock;
    }
    ~Rig() { PLAYER_Destroy(player); }
    // One engine buffer, then the time it stands for (the loader runs meanwhile).
    void Buffer() {
        static const int32_t routing[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // Cleared first so that samples the player leaves untouched read as silence and not as the
        // previous block.
        std::fill(store.begin(), store.end(), 0.0f);
        PLAYER_Render(&out, routing, &status, player);
        left.insert(left.end(), out.channel[0], out.channel[0] + kBlock);
        right.insert(right.end(), out.channel[1], out.channel[1] + kBlock);
        PLAT_Sleep(2);
    }
    // The condition is tested before a block is rendered, so one that already holds renders
    // nothing. It sees the status of the last block, which may predate the latest PLAYER_ call.
    // The default limit of 3000 blocks is 30 s of audio.
    bool BuffersUntil(const std::function<bool()>& done, int most = 3000) {
        for (int i = 0; i < most; ++i) {
            if (done()) return true;
            Buffer();
        }
        return done();
    }
};

// Frequency from the rising zero crossings (interpolated) and RMS of a stretch.
void Measure(const std::vector<float>& x, size_t from, size_t to, double* freq, double* rms) {
    // Minus one means no crossing yet; real crossing times are never negative. The range must hold
    // at least two samples, since the mean below divides by to - from - 1.
    double first = -1, last = -1, sum = 0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        sum += double(x[i]) * x[i];
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Places the crossing between the two samples by a straight line: with -0.1 before and
            // 0.3 after, -0.1 / -0.4 = 0.25, a quarter sample past i - 1.
            double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            // The first crossing just opens the span, so crossings counts whole periods between
            // first and last.
            if (first < 0) first = t;
            else ++crossings;
            last = t;
        }
    }
    *freq = crossings > 0 ? crossings * kRate / (last - first) : 0;
    *rms = std::sqrt(sum / double(to - from - 1));
}

// A click is a jump between neighbouring samples, while a 1 kHz sine of amplitude 0.5 moves by at
// most about 0.065 per sample at 48 kHz. A result of exactly 0 means the stretch is constant; an
// empty range gives 0 too.
double LargestStep(const std::vector<float>& x, size_t from, size_t to) {
    double big = 0;
    for (size_t i = from + 1; i < to && i < x.size(); ++i) big = std::max(big, double(std::fabs(x[i] - x[i - 1])));
    return big;
}

// Decoders are loaded once for the whole suite, while the scratch directory is new for each test.
class TapePlayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { MEDIAREAD_LoadDecoders(); }
    static void TearDownTestSuite() { MEDIAREAD_UnloadDecoders(); }
    void SetUp() override {
        sox_ = MT_HaveTool("sox");
        const char* s = std::getenv("SDX_MEDIA_FIXTURES");
        shared_ = s ? s : "";
        // Without sox, the presence of tape_seek.wav stands for the whole set of copied files.
        // Skipping here keeps the test body from running.
        if (!sox_ && (shared_.empty() || MT_ReadFile(MT_HostPath(shared_ + "/tape_seek.wav")).empty()))
            GTEST_SKIP() << "sox is not reachable (inside Wine the host's tools cannot run) and SDX_MEDIA_FIXTURES "
                            "holds no files from the host tree's run";
    }
    ScratchDir dir{"tape_player"};
    bool sox_ = false;
    std::string shared_;
    // A 1 kHz sine made by sox here, or taken from the host tree's run.
    std::u16string Sine(const char* name, int rate, int channels, double seconds) {
        // The shell gets the Unix form of the path; the player gets the UTF-16 form returned at
        // the end.
        std::string file = dir.unixPath + "/" + name;
        if (sox_) {
            bool ok = false;
            MT_Run("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" + file +
                       "' synth " + std::to_string(seconds) + " sine 1000 vol " + std::to_string(kAmp),
                   &ok);
            EXPECT_TRUE(ok);
            // A run with sox leaves its files under the tape_ prefix, where the branch below finds
            // them when sox is out of reach.
            if (!shared_.empty()) {
                MT_Run("mkdir -p '" + shared_ + "'");
                MT_WriteFile(shared_ + "/tape_" + name, MT_ReadFile(file));
            }
        } else {
            MT_WriteFile((dir.native / name).string(), MT_ReadFile(MT_HostPath(shared_ + "/tape_" + name)));
        }
        // Widens the name one char at a time, which is right for ASCII names only.
        return dir.In(std::u16string(name, name + std::strlen(name)));
    }
};

TEST_F(TapePlayerTest, PlaysAtTheFilesOwnPitchAndLevelAtAnyRate) {
    // Rates below, at and above the engine's. A player that ignored the file rate would turn the
    // 44100 file's tone into 1000 * 48000 / 44100 = 1088 Hz.
    for (int fileRate : {44100, 48000, 96000, 22050}) {
        SCOPED_TRACE(fileRate);
        Rig rig;
        ASSERT_NE(rig.player, nullptr);
        std::u16string path = Sine(("sine" + std::to_string(fileRate) + ".wav").c_str(), fileRate, 2, 4.0);
        EXPECT_EQ(PLAYER_Play(rig.player, path.c_str(), 1), 0);
        ASSERT_TRUE(rig.BuffersUntil([&] { return rig.status.playing == 1; }));
        // Of these 1.5 s the last 100 blocks, one second or about 1000 periods, are measured,
        // which keeps the start of playback out. The 4 s file does not run out meanwhile.
        for (int i = 0; i < 150; ++i) rig.Buffer();
        double f, rms;
        size_t end = rig.left.size();
        Measure(rig.left, end - 100 * kBlock, end, &f, &rms);
        EXPECT_NEAR(f, 1000.0, 0.5);
        EXPECT_NEAR(rms, kAmp / std::sqrt(2.0), 0.01);
        Measure(rig.right, end - 100 * kBlock, end, &f, &rms);
        EXPECT_NEAR(f, 1000.0, 0.5);
        EXPECT_EQ(rig.player->lateBuffers, 0) << "the engine thread found the loader behind";
    }
}

TEST_F(TapePlayerTest, SeeksAndStopsFadeWithoutClicks) {
    Rig rig;
    std::u16string path = Sine("seek.wav", 44100, 2, 6.0);
    PLAYER_Play(rig.player, path.c_str(), 1);
    ASSERT_TRUE(rig.BuffersUntil([&] { return rig.status.playing == 1; }));
    for (int i = 0; i < 50; ++i) rig.Buffer();
    // The steady sine's own largest step over 200 ms, taken from the rendered output, is the
    // yardstick for both transitions below.
    const double own = LargestStep(rig.left, rig.left.size() - 20 * kBlock, rig.left.size());
    size_t mark = rig.left.size();
    PLAYER_Seek(rig.player, 3210);
    ASSERT_TRUE(rig.BuffersUntil([&] { return rig.status.positionMs >= 3210 && rig.status.positionMs < 3500; }));
    for (int i = 0; i < 60; ++i) rig.Buffer();
    // The old and the new position overlap while one fades out: at most both slopes at once.
    EXPECT_LE(LargestStep(rig.left, mark, rig.left.size()), 2.0 * own * 1.05);
    mark = rig.left.size();
    PLAYER_FadeOut(rig.player, 100.0f);
    ASSERT_TRUE(rig.BuffersUntil([&] { return rig.status.playing == 0; }));
    for (int i = 0; i < 20; ++i) rig.Buffer();
    // One position sounds during a stop, so the limit is a single slope plus 5 %, not two as for
    // the seek.
    EXPECT_LE(LargestStep(rig.left, mark, rig.left.size()), own * 1.05);
    // Compared with exact zero: the last 5 blocks must be flat, without a faint tail of the fade.
    EXPECT_EQ(LargestStep(rig.left, rig.left.size() - 5 * kBlock, rig.left.size()), 0.0);
    // Play resumes where the fade began.
    const int32_t stoppedAt = rig.status.positionMs;
    PLAYER_PlayCurrent(rig.player);
    ASSERT_TRUE(rig.BuffersUntil([&] { return rig.status.playing == 1; }));
    EXPECT_LE(std::abs(rig.status.positionMs - stoppedAt), 150);
    EXPECT_EQ(rig.player->lateBuffers, 0);
}

// One player takes all the files in turn, so each wait must name a state that the previous file
// has not already left in rig.status.
TEST_F(TapePlayerTest, EndOfFileVanishedFileAndRefusedFilesGiveTheirStates) {
    Rig rig;
    std::u16string shortFile = Sine("short.wav", 48000, 2, 1.5);
    PLAYER_Play(rig.player, shortFile.c_str(), 1);
    ASSERT_TRUE(rig.BuffersUntil([&] { return rig.status.playing == 1; }));
    ASSERT_TRUE(rig.BuffersUntil([&] { return rig.status.playing == 0; }));
    rig.Buffer();
    EXPECT_EQ(rig.status.lengthMs, 1500);
    EXPECT_EQ(rig.status.positionMs, 1500);
    EXPECT_EQ(rig.status.loadError, 0);

    // A file cut to nothing while it plays: what was decoded plays, then the slot starves
    // in silence without moving.
    std::u16string gone = Sine("gone.wav", 48000, 2, 8.0);
    PLAYER_Play(rig.player, gone.c_str(), 1);
    // The position alone would pass at once, as it still reads 1500 from the short file; playing
    // has to return to 1 as well.
    ASSERT_TRUE(rig.BuffersUntil([&] { return rig.status.playing == 1 && rig.status.positionMs > 100; }));
    std::error_code cut;
    // The error_code form does not throw, so a refusal can be checked for each platform below.
    std::filesystem::resize_file(dir.native / "gone.wav", 0, cut);
#if SDX_WIN32
    // Windows keeps a file the player holds open whole: it cannot be cut or removed.
    EXPECT_TRUE(cut);
#else
    ASSERT_FALSE(cut);
#endif
    if (!cut) {
        ASSERT_TRUE(rig.BuffersUntil([&] { return rig.player->lateBuffers > 0; }));
        const int32_t stuck = rig.status.positionMs;
        for (int i = 0; i < 20; ++i) rig.Buffer();
        EXPECT_EQ(rig.status.positionMs, stuck);
        // Below the file's 8000 ms, so playback halted for want of data and not at the end.
        EXPECT_LT(stuck, 8000);
        EXPECT_EQ(LargestStep(rig.left, rig.left.size() - 10 * kBlock, rig.left.size()), 0.0);
    }

    PLAYER_Play(rig.player, dir.In(u"missing.wav").c_str(), 1);
    ASSERT_TRUE(rig.BuffersUntil([&] { return rig.status.loadError == PLAYER_LOAD_OPEN; }));
    std::u16string ten = Sine("ten.wav", 48000, 10, 0.5);
    PLAYER_Play(rig.player, ten.c_str(), 1);
    // Waiting for this particular code keeps the error left by missing.wav from ending the wait
    // early.
    ASSERT_TRUE(rig.BuffersUntil([&] { return rig.status.loadError == PLAYER_LOAD_CHANNELS; }));
    EXPECT_EQ(rig.status.playing, 0);
}

}  // namespace
