// Loading a settings file into the running program and the reset to the first-run state, with
// the engine's start and stop recorded by a fake shell.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/scratch_dir.h"
#include "app/shell.h"
#include "engine/dsp_params.h"
#include "engine/mixer_params.h"
#include "engine/recorder_options.h"
#include "foundation/byte_buffer.h"
#include "settings/engine_options.h"
#include "settings/settings_file.h"

namespace {

// Holds one token for each recorded fake call, each ended by a semicolon, so a test can check the
// whole call order with one string comparison. SetUp clears it.
std::string g_log;

// Start and Stop set engineRunning as well as logging, so a test can check the state the engine
// ends in. The digit after "start" shows whether reopenMidi was nonzero.
struct Fake {
    static uint32_t Tick() { return 0; }
    static int32_t Start(AppContext* app, int32_t reopenMidi)
    {
        g_log += reopenMidi ? "start1;" : "start0;";
        app->host.engineRunning = 1;
        return 0;
    }
    static int32_t Stop(AppContext* app)
    {
        g_log += "stop;";
        app->host.engineRunning = 0;
        return 0;
    }
    static void Sleep(int32_t) {}
    static void Repaint(AppContext*) { g_log += "repaint;"; }
};
// The entries are positional and must follow the field order of MainWindowSys. The second one is
// null, so a test here must not reach code that calls it.
const MainWindowSys kFake = {Fake::Tick, nullptr, Fake::Start, Fake::Stop, Fake::Sleep, Fake::Repaint};

// Copies the terminator too: u"Mic" moves 4 units, 8 bytes. There is no bound check, so the caller
// must pick a text that fits the target array.
void SetText(char16_t* to, const char16_t* text)
{
    std::u16string s = text;
    std::memcpy(to, s.c_str(), (s.size() + 1) * sizeof(char16_t));
}

std::u16string Path(const char* name)
{
    // The process id keeps runs of these tests in parallel programs and trees apart.
    return (std::filesystem::temp_directory_path() / (std::to_string(SCRATCH_ProcessId()) + "-" + name)).u16string();
}

// Turns the live state into its settings XML, so two states compare as whole strings without
// listing fields. The string is built from data and used before BUF_Free releases the buffer.
std::string Text(AppContext* app)
{
    ByteBuffer b = {};
    EXPECT_EQ(CFG_BuildSettingsXml(app, &b), 0);
    std::string s(reinterpret_cast<const char*>(b.data), b.used);
    BUF_Free(&b);
    return s;
}

class SettingsCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.reset(new AppContext);
        // The raw zeroing leaves texts empty and flags at 0. It has to come before
        // DSPP_DefaultParams, whose values it would otherwise wipe.
        std::memset(static_cast<void*>(app.get()), 0, sizeof(AppContext));
        DSPP_DefaultParams(&app->engine, &app->params);
        EOPT_SetDefaults(&g_engineOptions);
        std::memset(&g_recorderOptions, 0, sizeof g_recorderOptions);
        g_recorderOptions.channels = 2; // the reader keeps 1 or 2
        MW_SetSys(&kFake);
        g_log.clear();
    }
    void TearDown() override
    {
        BUF_Free(&app->settings.workText); // the program frees it at its end
        MW_SetSys(nullptr);
        EOPT_SetDefaults(&g_engineOptions);
        for (const char* n : {"sdx-cmd-a.xml", "sdx-cmd-default.xml"})
            std::filesystem::remove(std::filesystem::temp_directory_path() / n);
    }
    // A state away from the defaults in the parameters, labels, devices and engine options.
    void Customise()
    {
        app->params.strips[2].dblevel = -20.0f;
        app->params.buses[1].dblevel = -6.5f;
        SetText(app->host.slots[0].label, u"Mic");
        SetText(app->host.slots[5].deviceName, u"Speakers1");
        app->host.slots[5].deviceType = 1;
        SetText(app->settings.virtualStripLabel[1], u"Player");
        SetText(app->settings.virtualBusLabel[2], u"Stream");
        // The reset test expects 1024 and 44100 here, so 2048 and 96000 show whether a reset took
        // place.
        g_engineOptions.BufferingMME = 2048;
        g_engineOptions.preferredSR = 96000;
    }
    std::unique_ptr<AppContext> app;
};

TEST_F(SettingsCommands, SavedFileLoadsBackIntoARunningEngine)
{
    Customise();
    const std::u16string file = Path("sdx-cmd-a.xml");
    CFG_WriteSettingsXml(app.get(), file.c_str());
    const std::string saved = Text(app.get());
    // A copy by value, taken before the gain changes below; it is later compared with the engine's
    // own parameters.
    MixerParams savedParams = app->params;
    // Another state, then the file applied while the engine runs.
    app->params.strips[2].dblevel = 5.0f;
    // Gain, strip label and device name are all disturbed, so a load that did nothing could not
    // pass.
    app->settings.virtualStripLabel[1][0] = 0;
    app->host.slots[5].deviceName[0] = 0;
    app->host.engineRunning = 1;
    MWCMD_ApplySettingsFile(app.get(), file.c_str());
    EXPECT_EQ(g_log, "stop;repaint;start1;");
    EXPECT_EQ(Text(app.get()), saved);
    EXPECT_EQ(app->params.strips[2].dblevel, -20.0f);
    // The engine holds its own copy of the parameters, so loading into app->params alone would not
    // be enough.
    EXPECT_EQ(std::memcmp(&app->engine.params, &savedParams, sizeof savedParams), 0);
    EXPECT_TRUE(std::u16string(app->host.slots[5].deviceName) == u"Speakers1");
}

// engineRunning is still 0 from SetUp, yet a stop and a start are both expected: the command
// restarts the engine whatever the flag says and even when the load fails.
TEST_F(SettingsCommands, UnreadableFileChangesNothingButRestartsTheEngine)
{
    Customise();
    const std::string before = Text(app.get());
    MWCMD_ApplySettingsFile(app.get(), Path("sdx-cmd-missing.xml").c_str());
    EXPECT_EQ(g_log, "stop;repaint;start1;");
    EXPECT_EQ(Text(app.get()), before);
}

TEST_F(SettingsCommands, ResetGivesTheFirstRunStateAndKeepsWhatItShould)
{
    // The first-run file, for comparison.
    const std::u16string def = Path("sdx-cmd-default.xml");
    // Must be set before the reset, which writes its state to this path; the load at the end of
    // the test reads that file.
    SetText(app->window.defaultSettingsPath, def.c_str());
    Customise();
    app->cvanRouting.masterOn = 1;
    SetText(app->shell.midiInName, u"Keys");
    app->shell.midiInIndex = 2;
    app->host.engineRunning = 1;
    // A reference to the global, so the reads through o after the reset see the new values.
    EngineOptions& o = g_engineOptions;
    o.BufferingWDM = 128;
    o.BufferingKS = 1024;
    o.msDelayA3 = 40;
    o.preferredResolution = 16;
    o.EngineMode = 0x301;
    o.BufferingASIO = 256;
    o.SRASIO = 1;
    o.DelayedStartS = 7;
    o.BufferModeComputing = 3;
    MWCMD_ResetSettings(app.get());
    EXPECT_EQ(g_log, "stop;repaint;"); // stays stopped
    EXPECT_EQ(app->host.engineRunning, 0);
    for (const DeviceSlot& s : app->host.slots) {
        EXPECT_EQ(s.label[0], 0);
        EXPECT_EQ(s.deviceName[0], 0);
        // SetUp left this field at 0, so -1 proves that the reset writes it.
        EXPECT_EQ(s.listIndex, -1);
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(app->settings.virtualStripLabel[k][0], 0);
        EXPECT_EQ(app->settings.virtualBusLabel[k][0], 0);
    }
    EXPECT_EQ(app->shell.midiInName[0], 0);
    EXPECT_EQ(app->shell.midiInIndex, 0);
    EXPECT_EQ(app->cvanRouting.masterOn, 0);
    // memcmp compares raw bytes, so the zero start gives a known value to any byte that
    // DSPP_DefaultParams leaves alone. The null engine means that only the parameters are filled.
    MixerParams defaults = {};
    DSPP_DefaultParams(nullptr, &defaults);
    EXPECT_EQ(std::memcmp(&app->params, &defaults, sizeof defaults), 0);
    EXPECT_EQ(std::memcmp(&app->engine.params, &defaults, sizeof defaults), 0);
    // The last four rows expect the values set above: the reset must leave the ASIO buffering,
    // SRASIO, the start delay and BufferModeComputing alone. The other rows expect defaults.
    struct {
        const char* name;
        int32_t got, want;
    } options[] = {
        {"BufferingMME", o.BufferingMME, 1024}, {"BufferingWDM", o.BufferingWDM, 512},
        {"BufferingKS", o.BufferingKS, 512},    {"msDelayA1", o.msDelayA1, 0},
        {"msDelayA3", o.msDelayA3, 0},          {"preferredSR", o.preferredSR, 44100},
        {"preferredResolution", o.preferredResolution, 24}, {"EngineMode", o.EngineMode, 0x200},
        {"BufferingASIO", o.BufferingASIO, 256}, {"SRASIO", o.SRASIO, 1},
        {"DelayedStartS", o.DelayedStartS, 7},   {"BufferModeComputing", o.BufferModeComputing, 3},
    };
    for (const auto& c : options)
        EXPECT_EQ(c.got, c.want) << c.name;
    // The default file now holds the reset state.
    const std::string now = Text(app.get());
    // Moves one gain away from the reset state, so the texts match again only if the load really
    // restores it.
    app->params.strips[0].dblevel = -3.0f;
    ASSERT_EQ(CFG_LoadSettingsXml(app.get(), def.c_str()), 0);
    EXPECT_EQ(Text(app.get()), now);
}

} // namespace
