// The shell's logic without a window: command-line switches, option rules, the tick
// schedule, the delayed-start countdown and the watchdog under an injected clock, the gain
// steps and the device choice against a scripted device list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell.h"
#include "devices/device_desc.h"
#include "devices/host/host_sys.h"
#include "engine/dsp_params.h"
#include "settings/engine_options.h"

namespace {

// Shared by the tests below. Each group that uses it zeroes it first, so no test depends on what
// an earlier one left behind.
AppContext g_ctx;

// Starts from zeroed switches, so whatever the text does not mention reads as 0 or as an empty
// name.
StartupSwitches Parse(const std::string& text)
{
    StartupSwitches sw = {};
    START_ParseCommandLine(&sw, text.c_str());
    return sw;
}

// A switch is a dash or slash followed by a letter in either case. Unknown switches and loose
// words are passed over: in "x -q -m" only the last one counts. In "-mh" the h has no mark of its
// own, so hideMode stays 0.
TEST(CommandLine, FirstInstanceSwitches)
{
    struct Case {
        const char* text;
        int minimised, hide;
        const char* file;
    } cases[] = {
        {"-m", 1, 0, ""},
        {"/M", 1, 0, ""},
        {"-h", 0, 1, ""},
        {"-mh", 1, 0, ""}, // the scan resumes after the letter; no second mark
        {"-m -h", 1, 1, ""},
        {"-l\"C:\\a b.xml\"", 0, 0, "C:\\a b.xml"},
        {"/L\"x.xml\" -m", 1, 0, "x.xml"},
        {"-la.xml", 0, 0, ""}, // an unquoted name stores nothing
        {"-l\"open", 0, 0, "open"}, // the end of the text ends the name
        {"-l", 0, 0, ""},
        {"-", 0, 0, ""},
        {"m", 0, 0, ""},
        {"x -q -m", 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StartupSwitches sw = Parse(c.text);
        EXPECT_EQ(sw.minimised, c.minimised);
        EXPECT_EQ(sw.hideMode, c.hide);
        EXPECT_STREQ(sw.startupFile, c.file);
        EXPECT_EQ(sw.restartRequest, 0);
    }
    // A null command line is accepted and leaves the switches as they were.
    StartupSwitches sw = {};
    START_ParseCommandLine(&sw, nullptr);
    EXPECT_EQ(sw.minimised, 0);
}

// The name has 1100 characters and 1021 are kept: the first 1020 and then the very last one. The
// final -m must still be seen, so the parser has to read on to the closing quote even when the
// buffer is full.
TEST(CommandLine, LongFileNameKeepsItsHeadAndItsLastCharacter)
{
    std::string name(1100, 'a');
    // The letters cycle so that positions can be told apart. Index 1020 holds 'g' (1020 % 26 = 6)
    // and index 1099 holds 'h' (1099 % 26 = 7), so a plain cut after 1021 characters would end in
    // the wrong letter.
    for (size_t i = 0; i < name.size(); i++)
        name[i] = static_cast<char>('a' + i % 26);
    StartupSwitches sw = Parse("-l\"" + name + "\" -m");
    const std::string kept = sw.startupFile;
    ASSERT_EQ(kept.size(), 1021u);
    EXPECT_EQ(kept.substr(0, 1020), name.substr(0, 1020));
    EXPECT_EQ(kept.back(), name.back());
    EXPECT_EQ(sw.minimised, 1);
}

// The second parser takes only restart and hide from these texts: -m sets neither, and the file
// name stays empty. The rule of one mark for each letter holds here too, so "-rh" restarts without
// hiding.
TEST(CommandLine, SecondInstanceTakesRestartAndHide)
{
    struct Case {
        const char* text;
        int restart, hide;
    } cases[] = {{"-r", 1, 0}, {"/R", 1, 0}, {"-h -r", 1, 1}, {"-rh", 1, 0}, {"-m", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StartupSwitches sw = {};
        START_ParseCommandLineSecond(&sw, c.text);
        EXPECT_EQ(sw.restartRequest, c.restart);
        EXPECT_EQ(sw.hideMode, c.hide);
        EXPECT_STREQ(sw.startupFile, "");
    }
}

// The option is passed by address, and that address decides the rule. For ASIOdatamode 3 becomes 1
// but 2 becomes 0, so it is not a plain nonzero test. LimitRemoteGain also moves the remote gain
// ceiling: 0 dB when on, 12 dB when off.
TEST(ShellOptions, LoadRulesAndSwitches)
{
    std::memset(static_cast<void*>(&g_ctx), 0, sizeof g_ctx);
    SHOPT_ApplyLoaded(&g_ctx, &g_shellOptions.SysTray, 7);
    EXPECT_EQ(g_shellOptions.SysTray, 1);
    SHOPT_ApplyLoaded(&g_ctx, &g_shellOptions.ASIOdatamode, 3);
    EXPECT_EQ(g_shellOptions.ASIOdatamode, 1);
    SHOPT_ApplyLoaded(&g_ctx, &g_shellOptions.ASIOdatamode, 2);
    EXPECT_EQ(g_shellOptions.ASIOdatamode, 0);
    SHOPT_ApplyLoaded(&g_ctx, &g_shellOptions.LimitRemoteGain, 5);
    EXPECT_EQ(g_ctx.window.remoteGainCeiling, 0.0f);
    SHOPT_ApplyLoaded(&g_ctx, &g_shellOptions.LimitRemoteGain, 0);
    EXPECT_EQ(g_ctx.window.remoteGainCeiling, 12.0f);

    // The two toggles differ for values other than 0 and 1. The menu toggle turns everything but 1
    // into 1, while the auto-restart toggle turns everything but 0 into 0, so 2 and -1 give
    // opposite answers.
    const int32_t values[] = {0, 1, 2, -1};
    const int32_t menu[] = {1, 0, 1, 1};
    const int32_t autoRestart[] = {1, 0, 0, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(SHOPT_Toggle(values[i]), menu[i]) << values[i];
        EXPECT_EQ(SHOPT_ToggleAutoRestart(values[i]), autoRestart[i]) << values[i];
    }
}

// Stands in for a single 1920 by 1080 screen. The right and bottom edges are exclusive: x = 1919
// is on it, x = 1920 is not.
int OnScreen(int x, int y)
{
    return x >= 0 && y >= 0 && x < 1920 && y < 1080;
}

// The limits show where the second tested point lies: 822 to the right and 385 below the saved
// position. 1097 + 822 = 1919 is still visible and 1098 + 822 = 1920 is not; likewise 694 + 385 =
// 1079 against 695 + 385 = 1080.
TEST(ShellOptions, SavedPositionNeedsBothCornersOnScreen)
{
    struct Case {
        int32_t x, y, wantX, wantY;
    } cases[] = {
        {100, 50, 100, 50},
        {1097, 694, 1097, 694},
        {1098, 50, APP_NOT_PLACED, APP_NOT_PLACED}, // top-left visible, centre off-screen
        {100, 695, APP_NOT_PLACED, APP_NOT_PLACED},
        {-5, 10, APP_NOT_PLACED, APP_NOT_PLACED},
        {APP_NOT_PLACED, 10, APP_NOT_PLACED, APP_NOT_PLACED},
    };
    for (const Case& c : cases) {
        // The check writes through both pointers, so it works on copies. One bad coordinate voids
        // the pair: in the row with x = -5, the valid y = 10 is replaced as well.
        int32_t x = c.x, y = c.y;
        START_CheckPosition(&x, &y, OnScreen);
        EXPECT_EQ(x, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(y, c.wantY) << c.x << "," << c.y;
    }
}

// Each step joins at a power of two: levels at every 2nd tick, lists at the 4th, start at the 8th,
// status at the 16th, network at the 32nd and watchdog at the 64th. Tick 96 divides by 32 but not
// by 64, so it runs all but the watchdog. The last two rows cover the top of the counter's range.
TEST(Timer, TickSchedule)
{
    const uint32_t all = MWTICK_EVERY | MWTICK_LEVELS | MWTICK_LISTS | MWTICK_START | MWTICK_STATUS |
                         MWTICK_NETWORK | MWTICK_WATCHDOG;
    struct Case {
        uint32_t n, steps;
    } cases[] = {
        {1, MWTICK_EVERY},
        {2, MWTICK_EVERY | MWTICK_LEVELS},
        {4, MWTICK_EVERY | MWTICK_LEVELS | MWTICK_LISTS},
        {8, MWTICK_EVERY | MWTICK_LEVELS | MWTICK_LISTS | MWTICK_START},
        {16, all & ~(MWTICK_NETWORK | MWTICK_WATCHDOG)},
        {32, all & ~MWTICK_WATCHDOG},
        {64, all},
        {96, all & ~MWTICK_WATCHDOG},
        {0x80000000u, all},
        {0xFFFFFFFFu, MWTICK_EVERY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MW_TickSteps(c.n), c.steps) << c.n;
}

// The result is the negated delta divided by 120, cut towards zero: -121 gives 1 and -119 gives 0.
// The row with -32768 needs the negation in a type wider than 16 bits, where 32768 / 120 gives
// 273.
TEST(Timer, WheelNotchesTurnTowardsTheUserPositive)
{
    const struct {
        int16_t delta;
        int32_t notches;
    } cases[] = {{-240, 2}, {60, 0}, {-60, 0}, {120, -1}, {-119, 0}, {-121, 1}, {-32768, 273}, {32767, -273}};
    for (const auto& c : cases)
        EXPECT_EQ(MW_WheelNotches(c.delta), c.notches) << c.delta;
}

// The bar runs from 0 to 200 as elapsed * 200 / delay, rounded: 120 of 5000 ms is 4.8, shown as 5.
// The text rounds the seconds left, so 4400 ms left reads 4 s. The start needs elapsed to exceed
// the delay, so 5000 does not start but 5001 does. With no delay the bar stays at 0 and the text
// has no number.
TEST(Timer, CountdownBarAndText)
{
    struct Case {
        uint32_t delay, elapsed;
        int32_t bar;
        const char* text;
        int32_t start;
    } cases[] = {
        {5000, 0, 0, "Engine Start in 5 s", 0},
        {5000, 120, 5, "Engine Start in 5 s", 0},
        {5000, 600, 24, "Engine Start in 4 s", 0},
        {5000, 2500, 100, "Engine Start in 2 s", 0}, // 2.5 rounds to even
        {5000, 4400, 176, "Engine Start in 1 s", 0},
        {5000, 4960, 198, "Engine Start in 0 s", 0},
        {5000, 4999, 200, "", 0},                    // the full bar writes no text
        {5000, 5000, 200, "", 0},
        {5000, 5001, 200, "", 1},
        {0, 0, 0, "Engine Start", 0},
        {0, 1, 0, "Engine Start", 1},
        {1000, 0xFFFFFFF0u, 0, "Engine Start", 1}, // a clock that went back counts as long past
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << " " << c.elapsed);
        // Left uninitialised, so MW_CountdownStep has to write every field that is read below.
        MwCountdown s;
        MW_CountdownStep(c.delay, c.elapsed, &s);
        EXPECT_EQ(s.bar, c.bar);
        EXPECT_STREQ(s.text, c.text);
        EXPECT_EQ(s.showText, c.text[0] != 0);
        EXPECT_EQ(s.startNow, c.start);
    }
}

// An injected clock and engine for the timer logic.
struct FakeShell {
    static inline uint32_t now = 0;
    static inline int starts = 0, stops = 0;
    static inline std::vector<std::string> texts;
    static uint32_t Tick() { return now; }
    // A draw without text is stored as "-", so the step with the full bar still leaves an entry to
    // check.
    static void Draw(AppContext*, const MwCountdown* s) { texts.push_back(s->showText ? s->text : "-"); }
    static int32_t Start(AppContext* app, int32_t)
    {
        starts++;
        app->shell.delayedStart = 0;
        return 0;
    }
    static int32_t Stop(AppContext* app)
    {
        stops++;
        app->shell.delayedStart = 0;
        return 0;
    }
    static void Sleep(int32_t) {}
};
// Only five entries are given, so the remaining members of the table, the repaint among them, are
// null. Tests with this table must not reach a repaint.
const MainWindowSys kFakeSys = {FakeShell::Tick, FakeShell::Draw, FakeShell::Start, FakeShell::Stop,
                                FakeShell::Sleep};

class TimerLogic : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(static_cast<void*>(&g_ctx), 0, sizeof g_ctx);
        // The clock starts away from zero, so a watchTime or startedAt of 0 can only mean that
        // nothing has happened yet.
        FakeShell::now = 100000;
        FakeShell::starts = FakeShell::stops = 0;
        FakeShell::texts.clear();
        MW_SetSys(&kFakeSys);
        EOPT_SetDefaults(&g_engineOptions);
    }
    void TearDown() override
    {
        MW_SetSys(nullptr);
        EOPT_SetDefaults(&g_engineOptions);
    }
    // One 15 ms tick with the steps the timer runs for the countdown and the watchdog.
    void Tick()
    {
        // The clock and tickTime move on before any step runs, so the steps see the time of this
        // tick.
        FakeShell::now += 15;
        const uint32_t steps = MW_TickSteps(++g_ctx.window.tickCount);
        g_ctx.window.tickTime = FakeShell::now;
        if ((steps & MWTICK_START) && g_ctx.shell.delayedStart)
            MW_DelayedEngineStart(&g_ctx, nullptr);
        // The flag is read again after the countdown, so on a tick that divides by 64 the watchdog
        // can run right after a start that has just cleared it.
        if ((steps & MWTICK_WATCHDOG) && !g_ctx.shell.delayedStart)
            MW_EngineWatchdog(&g_ctx);
    }
};

// The countdown is looked at every 8 ticks, or 120 ms. The 41st look comes at 4920 ms, still too
// early, and the 42nd at 5040 ms starts the engine, within the limits checked below.
TEST_F(TimerLogic, DelayedStartCountsDownFiveSecondsThenStartsOnce)
{
    g_engineOptions.DelayedStartS = 5;
    MW_ArmDelayedStart(&g_ctx);
    EXPECT_EQ(g_ctx.shell.delayedStart, 1);
    const uint32_t armed = FakeShell::now;
    uint32_t startedAt = 0;
    // startedAt doubles as the end mark of the loop. The 1000 ticks cover 15 s, so a start that
    // never comes fails the ASSERT and does not hang the test.
    for (int i = 0; i < 1000 && !startedAt; i++) {
        Tick();
        if (FakeShell::starts)
            startedAt = FakeShell::now;
    }
    ASSERT_EQ(FakeShell::starts, 1);
    // The first eighth tick after 5000 ms.
    EXPECT_GT(startedAt - armed, 5000u);
    EXPECT_LE(startedAt - armed, 5000u + 8 * 15);
    // The text counts the seconds down from 5 to 1 (and 0 in the last half second).
    std::vector<std::string> distinct;
    // Drops repeated neighbours, since one second of countdown spans several draws. A text that
    // came back later would still show up as an extra entry.
    for (const std::string& t : FakeShell::texts)
        if (distinct.empty() || distinct.back() != t)
            distinct.push_back(t);
    const std::vector<std::string> want = {"Engine Start in 5 s", "Engine Start in 4 s", "Engine Start in 3 s",
                                           "Engine Start in 2 s", "Engine Start in 1 s", "Engine Start in 0 s",
                                           "-"};
    EXPECT_EQ(distinct, want);
    // The bar moves by 120 ms steps: one draw per eighth tick.
    EXPECT_EQ(FakeShell::texts.size(), static_cast<size_t>(g_ctx.window.tickCount / 8));
    // Another 3 s of ticks, with both countdown and watchdog steps among them, must not start the
    // engine a second time.
    for (int i = 0; i < 200; i++)
        Tick();
    EXPECT_EQ(FakeShell::starts, 1);
}

// The delay is 0, but the countdown step is first due at tick 8. By then 120 ms have passed, which
// is more than 0, so the engine starts on that look.
TEST_F(TimerLogic, NoDelayStartsAtTheFirstEighthTick)
{
    g_engineOptions.DelayedStartS = 0;
    MW_ArmDelayedStart(&g_ctx);
    for (int i = 0; i < 7; i++)
        Tick();
    EXPECT_EQ(FakeShell::starts, 0);
    Tick();
    EXPECT_EQ(FakeShell::starts, 1);
    EXPECT_EQ(g_ctx.shell.delayedStart, 0);
}

// The watchdog step comes every 960 ms, but a comparison needs at least 1500 ms since the last
// one, so it takes place at every second step, 1920 ms apart. Two equal readings in a row lead to
// the restart, which also puts stallCount back to 0.
TEST_F(TimerLogic, WatchdogRestartsAFrozenEngineAtTheThirdComparison)
{
    // A nonzero value marks an engine that has already run; with 0 the watchdog would leave it
    // alone.
    g_ctx.host.callbacksAfterFirst = 10;
    // The engine runs: its counter moves until the freeze.
    int comparisons = 0;
    uint32_t lastWatch = 0;
    for (int i = 0; i < 64 * 10; i++) {
        // The counter moves on every tick, so each of the ten watchdog steps in this loop finds
        // progress.
        g_ctx.host.callbackCount += 1;
        Tick();
    }
    EXPECT_EQ(FakeShell::starts, 0);
    // Taken at the moment of the freeze, so the comparisons made while the engine still ran are
    // not counted below.
    lastWatch = g_ctx.window.watchTime;
    // Frozen from here: count the comparisons until the restart.
    for (int i = 0; i < 64 * 20 && FakeShell::starts == 0; i++) {
        Tick();
        // watchTime changes once for each comparison, which makes it the marker for counting them
        // from outside.
        if (g_ctx.window.watchTime != lastWatch) {
            EXPECT_GE(g_ctx.window.watchTime - lastWatch, 1500u);
            lastWatch = g_ctx.window.watchTime;
            comparisons++;
        }
    }
    EXPECT_EQ(FakeShell::starts, 1);
    EXPECT_EQ(comparisons, 3); // the first sees the last movement, then two equal readings
    EXPECT_EQ(g_ctx.window.stallCount, 0u);
}

// A restart needs both an engine that has processed callbacks and a start that did not fail. Only
// the last row has both.
TEST_F(TimerLogic, WatchdogLeavesAFailedOrNeverRunEngineAlone)
{
    struct Case {
        int32_t processed, failed;
        int restarts;
    } cases[] = {{0, 0, 0}, {5, 1, 0}, {0, 1, 0}, {5, 0, 1}};
    for (const Case& c : cases) {
        // The framework calls SetUp once for each test, not for each row, so it is called by hand
        // to clear the context, the clock and the start count.
        SetUp();
        g_ctx.host.callbacksAfterFirst = c.processed;
        g_ctx.host.startFailed = c.failed;
        g_ctx.host.callbackCount = 7;
        // Eight watchdog steps leave time for one restart but not for a second, which the expected
        // 1 in the last row relies on.
        for (int i = 0; i < 64 * 8; i++)
            Tick();
        EXPECT_EQ(FakeShell::starts, c.restarts) << c.processed << " " << c.failed;
    }
}

// The delay of 999 s far outlasts the 9.6 s of ticks, so delayedStart stays set. A watchTime still
// at 0 shows that no comparison was made at all.
TEST_F(TimerLogic, WatchdogWaitsWhileAStartIsArmed)
{
    g_ctx.host.callbacksAfterFirst = 5;
    g_engineOptions.DelayedStartS = 999;
    MW_ArmDelayedStart(&g_ctx);
    for (int i = 0; i < 64 * 10; i++)
        Tick();
    EXPECT_EQ(FakeShell::starts, 0);
    EXPECT_EQ(g_ctx.window.watchTime, 0u);
}

// The engine is initialised before the defaults are filled in, because DSPP_DefaultParams receives
// it. A failed ASSERT in SetUp keeps the test body from running. The ceiling is set after the
// zeroing, which would otherwise cap gains at 0 dB.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(static_cast<void*>(&g_ctx), 0, sizeof g_ctx);
        std::memset(&g_shellOptions, 0, sizeof g_shellOptions);
        ASSERT_EQ(ENGINE_Init(&g_ctx.engine), 0);
        DSPP_DefaultParams(&g_ctx.engine, &g_ctx.params);
        g_ctx.window.remoteGainCeiling = 12.0f;
    }
    void TearDown() override
    {
        ENGINE_Free(&g_ctx.engine);
        std::memset(&g_shellOptions, 0, sizeof g_shellOptions);
    }
};

// One step is 2 dB, then clamped: -79 - 2 = -81 becomes -80, and 11 + 2 = 13 becomes 12. With a
// ceiling of 0, a step up from 5 ends at 0, so the level drops. The return value names the target
// that was driven.
TEST_F(Commands, GainStepsCapAtTheCeilingAndFloorAtMinus80)
{
    g_shellOptions.VolumKeysA1 = 1;
    struct Case {
        float from;
        int up;
        float ceiling, want;
    } cases[] = {
        {-79.0f, 0, 12.0f, -80.0f}, {-80.0f, 0, 12.0f, -80.0f}, {-3.0f, 0, 12.0f, -5.0f},
        {11.0f, 1, 12.0f, 12.0f},   {11.0f, 1, 0.0f, 0.0f},     {5.0f, 1, 0.0f, 0.0f},
        {-10.0f, 1, 0.0f, -8.0f},   {12.0f, 1, 12.0f, 12.0f},
    };
    for (const Case& c : cases) {
        g_ctx.window.remoteGainCeiling = c.ceiling;
        g_ctx.params.buses[BUS_A1].dblevel = c.from;
        // The fades of the strips come first in the array, so a bus is found at MIXER_STRIPS plus
        // its number. A gain step must end a running fade, even when the level is already at its
        // limit, or the fade would go on moving the level.
        g_ctx.fades[MIXER_STRIPS + BUS_A1].durationMs = 500;
        EXPECT_EQ(MWCMD_GainStep(&g_ctx, MWCMD_GROUP_A, c.up), MWCMD_TARGET_BUS_A1);
        EXPECT_EQ(g_ctx.params.buses[BUS_A1].dblevel, c.want) << c.from << " " << c.up << " " << c.ceiling;
        EXPECT_EQ(g_ctx.fades[MIXER_STRIPS + BUS_A1].durationMs, 0);
    }
}

// Each option ties one target to one group: VolumKeysI1 puts strip 1 in group A, and VolumKeysFA1
// puts bus A1 in group F. After each step the other target is checked to be unmoved.
TEST_F(Commands, GroupsDriveTheirTargetsOnly)
{
    g_shellOptions.VolumKeysI1 = 1;
    g_shellOptions.VolumKeysFA1 = 1;
    g_ctx.params.strips[0].dblevel = 0.0f;
    g_ctx.params.buses[BUS_A1].dblevel = 0.0f;
    g_ctx.fades[0].durationMs = 300;
    EXPECT_EQ(MWCMD_GainStep(&g_ctx, MWCMD_GROUP_A, 0), MWCMD_TARGET_STRIP1);
    EXPECT_EQ(g_ctx.params.strips[0].dblevel, -2.0f);
    EXPECT_EQ(g_ctx.fades[0].durationMs, 0);
    for (float layer : g_ctx.params.strips[0].layer)
        EXPECT_EQ(layer, -2.0f); // the strip's per-bus levels follow
    EXPECT_EQ(g_ctx.params.buses[BUS_A1].dblevel, 0.0f);
    EXPECT_EQ(MWCMD_GainStep(&g_ctx, MWCMD_GROUP_F, 1), MWCMD_TARGET_BUS_A1);
    EXPECT_EQ(g_ctx.params.buses[BUS_A1].dblevel, 2.0f);
    EXPECT_EQ(g_ctx.params.strips[0].dblevel, -2.0f);

    // Saved before the switch; the XOR below then shows that STRIP_MUTE is the only strip flag
    // that changed.
    const uint32_t stripFlags = g_ctx.params.strips[0].flags, busFlags = g_ctx.params.buses[BUS_A1].flags;
    EXPECT_EQ(MWCMD_MuteSwitch(&g_ctx, MWCMD_GROUP_A), MWCMD_TARGET_STRIP1);
    EXPECT_EQ(g_ctx.params.strips[0].flags, stripFlags ^ STRIP_MUTE);
    EXPECT_EQ(g_ctx.params.buses[BUS_A1].flags, busFlags);
    // Only the value 1 enables a target.
    g_shellOptions.VolumKeysI1 = 2;
    EXPECT_EQ(MWCMD_GroupTargets(MWCMD_GROUP_A), 0);
}

// Patches are numbered from 1 up to the number of ASIO inputs, and the rest become 0. With 2
// inputs the map is 1, 2, 0, 0 and so on. An input count of 0 sets no limit, and 64 is held to the
// ten patches.
TEST_F(Commands, ChannelMapResetIsBoundByTheAsioInputs)
{
    struct Case {
        int32_t inputs, filled;
    } cases[] = {{0, 10}, {2, 2}, {8, 8}, {10, 10}, {64, 10}};
    for (const Case& c : cases) {
        DeviceSlot& slot = g_ctx.host.slots[AUDHOST_SLOT_A1];
        // The value 33 is never an expected result, so an entry that the reset skipped would show.
        for (int32_t& p : slot.patch)
            p = 33;
        g_ctx.host.asioInputs = c.inputs;
        START_ResetChannelMap(&g_ctx, &slot);
        for (int i = 0; i < AUDHOST_ASIO_PATCHES; i++)
            EXPECT_EQ(slot.patch[i], i < c.filled ? i + 1 : 0) << c.inputs << " " << i;
    }
}

// A device list behind the engine host's platform table.
struct FakeLists {
    static inline std::vector<AudioDeviceDesc> outputs, inputs;
    static void Add(std::vector<AudioDeviceDesc>& list, const char16_t* name, int32_t type)
    {
        AudioDeviceDesc d = {};
        // The descriptor is zeroed, so the copied name is already terminated. The caller keeps it
        // shorter than wideName.
        for (int i = 0; name[i]; i++)
            d.wideName[i] = name[i];
        d.type = type;
        list.push_back(d);
    }
    static int32_t OutCount() { return static_cast<int32_t>(outputs.size()); }
    static const AudioDeviceDesc* Out(int32_t i) { return &outputs[i]; }
    static int32_t InCount() { return static_cast<int32_t>(inputs.size()); }
    static const AudioDeviceDesc* In(int32_t i) { return &inputs[i]; }
};

std::u16string Name(const DeviceSlot& s)
{
    return s.deviceName;
}

void SetName(DeviceSlot& s, const char16_t* name)
{
    std::u16string n = name;
    std::memcpy(s.deviceName, n.c_str(), (n.size() + 1) * 2);
}

// The zone picks the slot, and the menu id minus MWCMD_DEVICE_FIRST picks the entry in the device
// list. Among inputs, and among outputs other than A1, the newest choice takes the device and
// empties its former slot.
TEST_F(Commands, DeviceChoiceMovesInputsAndKeepsA1)
{
    // Copies the current table and replaces only the four list functions, so the other entries
    // keep working. The copy is local, so the previous table must be put back before the test
    // returns; the checks are EXPECT, which lets a failed one carry on to that call.
    AudioHostSys sys = *AUDHOST_Sys();
    sys.outputCount = FakeLists::OutCount;
    sys.output = FakeLists::Out;
    sys.inputCount = FakeLists::InCount;
    sys.input = FakeLists::In;
    const AudioHostSys* previous = AUDHOST_SetSys(&sys);
    FakeLists::outputs.clear();
    FakeLists::inputs.clear();
    FakeLists::Add(FakeLists::outputs, u"Speakers1", 4);
    FakeLists::Add(FakeLists::outputs, u"Speakers2", 1);
    FakeLists::Add(FakeLists::inputs, u"LineIn1", 4);
    FakeLists::Add(FakeLists::inputs, u"LineIn2", 8);
    DeviceSlot* slots = g_ctx.host.slots;

    // Input 3 takes input 1's device: input 1 is left empty.
    SetName(slots[0], u"LineIn1");
    // The old driver text is there to be cleared: once a listed device is chosen, the slot must no
    // longer name a driver.
    std::strcpy(slots[2].asioClsidText, "{X}");
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, MWZONE_INPUT_FIRST + 2, MWCMD_DEVICE_FIRST + 0), MWCHOICE_INPUT);
    EXPECT_EQ(Name(slots[2]), u"LineIn1");
    EXPECT_EQ(slots[2].deviceType, 4);
    EXPECT_EQ(slots[2].asioClsidText[0], 0);
    EXPECT_EQ(Name(slots[0]), u"");
    // An index past the list, or remove, empties the slot.
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, MWZONE_INPUT_FIRST + 2, MWCMD_DEVICE_FIRST + 9), MWCHOICE_INPUT);
    EXPECT_EQ(Name(slots[2]), u"");

    // A1 on Speakers1; A2 asking for it changes nothing; A2 on Speakers2 then A3 takes it.
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, MWZONE_OUTPUT_FIRST, MWCMD_DEVICE_FIRST + 0), MWCHOICE_OUTPUT);
    EXPECT_EQ(Name(slots[AUDHOST_SLOT_A1]), u"Speakers1");
    // The refused choice still returns MWCHOICE_OUTPUT, so the result tells which kind of zone was
    // hit, not whether anything changed.
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, MWZONE_OUTPUT_FIRST + 1, MWCMD_DEVICE_FIRST + 0), MWCHOICE_OUTPUT);
    EXPECT_EQ(Name(slots[AUDHOST_SLOT_A1 + 1]), u"");
    EXPECT_EQ(Name(slots[AUDHOST_SLOT_A1]), u"Speakers1");
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, MWZONE_OUTPUT_FIRST + 1, MWCMD_DEVICE_FIRST + 1), MWCHOICE_OUTPUT);
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, MWZONE_OUTPUT_FIRST + 2, MWCMD_DEVICE_FIRST + 1), MWCHOICE_OUTPUT);
    EXPECT_EQ(Name(slots[AUDHOST_SLOT_A1 + 2]), u"Speakers2");
    EXPECT_EQ(slots[AUDHOST_SLOT_A1 + 2].deviceType, 1);
    EXPECT_EQ(Name(slots[AUDHOST_SLOT_A1 + 1]), u"");
    // Remove on A1; an ASIO entry (past the outputs) clears the device and the driver text.
    std::strcpy(slots[AUDHOST_SLOT_A1].asioClsidText, "{Y}");
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, MWZONE_OUTPUT_FIRST, MWCMD_DEVICE_REMOVE), MWCHOICE_OUTPUT);
    EXPECT_EQ(Name(slots[AUDHOST_SLOT_A1]), u"");
    EXPECT_EQ(slots[AUDHOST_SLOT_A1].asioClsidText[0], 0);
    SetName(slots[AUDHOST_SLOT_A1], u"Speakers1");
    // There are two outputs, so index 2 is the first one past them. The slot also gets a fresh
    // channel map, numbered in full because asioInputs is 0.
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, MWZONE_OUTPUT_FIRST, MWCMD_DEVICE_FIRST + 2), MWCHOICE_OUTPUT);
    EXPECT_EQ(Name(slots[AUDHOST_SLOT_A1]), u"");
    for (int i = 0; i < AUDHOST_ASIO_PATCHES; i++)
        EXPECT_EQ(slots[AUDHOST_SLOT_A1].patch[i], i + 1);

    // Zones that name no slot, and ids outside the menu.
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, 0, MWCMD_DEVICE_FIRST), MWCHOICE_NONE);
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, 125, MWCMD_DEVICE_FIRST), MWCHOICE_NONE);
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, 145, MWCMD_DEVICE_FIRST), MWCHOICE_NONE);
    EXPECT_EQ(MWCMD_ChooseDevice(&g_ctx, MWZONE_OUTPUT_FIRST, MWCMD_DEVICE_REMOVE + 1), MWCHOICE_NONE);
    AUDHOST_SetSys(previous);
}

} // namespace

namespace {

// A separator is added only when the folder does not already end in one, and an empty folder still
// gets it. The return value is the length without the terminator.
TEST(StartupShortcut, PathJoinsFolderWithOneSeparator)
{
    struct Case {
        const char* folder;
        const char* path;
    } cases[] = {
        {"C:\\users\\me\\Start Menu\\Programs\\Startup", "C:\\users\\me\\Start Menu\\Programs\\Startup\\Sonderix (Corvane).LNK"},
        {"C:\\Startup\\", "C:\\Startup\\Sonderix (Corvane).LNK"},
        {"", "\\Sonderix (Corvane).LNK"},
    };
    for (const Case& c : cases) {
        char out[512];
        const int32_t n = START_ShortcutPath(c.folder, out, sizeof out);
        EXPECT_STREQ(out, c.path) << c.folder;
        EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.path)));
    }
    // Eight bytes hold seven characters and the terminator. The cut path returns 7, the length
    // written and not the length needed.
    char small[8];
    EXPECT_EQ(START_ShortcutPath("C:\\Startup", small, sizeof small), 7);
    EXPECT_STREQ(small, "C:\\Star");
}

// The path is cut at its last backslash, which is dropped too, so a program in the drive root
// gives "C:" alone. With no backslash the folder is empty.
TEST(StartupShortcut, WorkingFolderIsTheProgramFolder)
{
    struct Case {
        const char* program;
        const char* folder;
    } cases[] = {
        {"C:\\Program Files\\Sonderix\\Sonderix.exe", "C:\\Program Files\\Sonderix"},
        {"C:\\Sonderix.exe", "C:"},
        {"Sonderix.exe", ""},
    };
    for (const Case& c : cases) {
        char out[260];
        START_ProgramFolder(c.program, out, sizeof out);
        EXPECT_STREQ(out, c.folder) << c.program;
    }
    // The folder "C:\abc" does not fit in four bytes; three characters and the terminator are
    // kept.
    char small[4];
    START_ProgramFolder("C:\\abc\\x.exe", small, sizeof small);
    EXPECT_STREQ(small, "C:\\");
}

} // namespace

namespace {

// Milliseconds are dropped, not rounded, so the extra 999 ms do not add a second. Hours run on
// past 24 and 99. The largest time is 4294967 s, which is 1193 h, 2 min and 47 s.
TEST(StatisticsWindow, EngineBoxShowsBuffersAndUnwrappedRunTime)
{
    struct Case {
        uint32_t buffers, ms;
        const char* text;
    } cases[] = {
        {0, 0, "0 / 00:00:00"},
        {1234, (2 * 3600 + 3 * 60 + 4) * 1000 + 999, "1234 / 02:03:04"},
        {7, 100u * 3600000u + 59 * 1000, "7 / 100:00:59"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, "-1 / 1193:02:47"}, // counters shown as signed, time unsigned
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(QOSW_FormatEngine(out, sizeof out, c.buffers, c.ms), static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_STREQ(out, c.text);
    }
}

} // namespace

namespace {

// Only a dot in the last path part counts as the start of an extension, so the dot in "C:\a.b" is
// left alone. Just the last extension is replaced: "x.tar.gz" keeps its ".tar". A name that starts
// with its only dot loses everything after it.
TEST(SettingsCommands, SavedNameEndsInXmlAndKeepsDottedFolders)
{
    struct Case {
        const char16_t* chosen;
        const char16_t* saved;
    } cases[] = {
        {u"live.set", u"live.xml"},
        {u"live", u"live.xml"},
        {u"live.xml", u"live.xml"},
        {u"C:\\a.b\\live", u"C:\\a.b\\live.xml"},
        {u"C:\\a.b\\live.set", u"C:\\a.b\\live.xml"},
        {u"x.tar.gz", u"x.tar.xml"},
        {u"C:\\music\\.hidden", u"C:\\music\\.xml"},
        {u"C:\\dir.\\", u"C:\\dir.\\.xml"},
    };
    for (const Case& c : cases) {
        // The zeroed array supplies the terminator, which std::copy does not bring along.
        char16_t name[64] = {};
        std::u16string in = c.chosen;
        std::copy(in.begin(), in.end(), name);
        EXPECT_EQ(MWCMD_SettingsFileName(name, 64), 0);
        EXPECT_TRUE(std::u16string(name) == c.saved) << std::string(in.begin(), in.end());
    }
    // No room for the extension: the name stays as it was.
    char16_t tight[8] = u"abcdefg";
    EXPECT_EQ(MWCMD_SettingsFileName(tight, 8), -1);
    EXPECT_TRUE(std::u16string(tight) == u"abcdefg");
    char16_t fits[9] = u"abc.defg";
    EXPECT_EQ(MWCMD_SettingsFileName(fits, 9), 0);
    EXPECT_TRUE(std::u16string(fits) == u"abc.xml");
}

} // namespace
