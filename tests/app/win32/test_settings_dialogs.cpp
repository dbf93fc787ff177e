// The save and load commands behind their dialogs: the dialog answers are scripted, the files
// are real (a folder whose name holds a dot, the overwrite question answered both ways).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <process.h>
#include <memory>
#include <string>

#include "app/shell.h"
#include "app/win32/main_window.h"
#include "engine/mixer_params.h"
#include "foundation/byte_buffer.h"
#include "settings/engine_options.h"

namespace {

std::u16string g_chosen;
int g_asked = 0;   // overwrite questions
int g_replace = 0; // their answer
std::u16string g_prefill;
int g_saveFlag = -1;

int32_t AskFile(void*, int32_t save, char16_t* name, int32_t chars)
{
    g_prefill = name;
    g_saveFlag = save;
    if (g_chosen.empty() || static_cast<int32_t>(g_chosen.size()) >= chars)
        return 0;
    std::memcpy(name, g_chosen.c_str(), (g_chosen.size() + 1) * sizeof(char16_t));
    return 1;
}
int32_t AskReplace(void*)
{
    ++g_asked;
    return g_replace;
}
const MwSettingsDialogs kScripted = {AskFile, AskReplace};

struct Quiet {
    static uint32_t Tick() { return 0; }
    static int32_t Start(AppContext*, int32_t) { return 0; }
    static int32_t Stop(AppContext*) { return 0; }
    static void Sleep(int32_t) {}
};
const MainWindowSys kQuiet = {Quiet::Tick, nullptr, Quiet::Start, Quiet::Stop, Quiet::Sleep, nullptr};

class SettingsDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps the tests of this program apart when they run side by side.
        dir = std::filesystem::temp_directory_path() / ("sdx.cmd.dir." + std::to_string(_getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        app.reset(new AppContext);
        std::memset(static_cast<void*>(app.get()), 0, sizeof(AppContext));
        DSPP_DefaultParams(&app->engine, &app->params);
        EOPT_SetDefaults(&g_engineOptions);
        MWCMD_SetSettingsDialogs(&kScripted);
        MW_SetSys(&kQuiet);
        g_asked = g_replace = 0;
        g_chosen.clear();
    }
    void TearDown() override
    {
        BUF_Free(&app->settings.workText); // the program frees it at its end
        MWCMD_SetSettingsDialogs(nullptr);
        MW_SetSys(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::unique_ptr<AppContext> app;
};

TEST_F(SettingsDialogs, SaveAsCutsTheExtensionAndAsksBeforeReplacing)
{
    g_chosen = (dir / "live.set").u16string();
    app->params.strips[1].dblevel = -12.0f;
    MWCMD_SaveSettingsAs(app.get());
    EXPECT_EQ(g_saveFlag, 1);
    EXPECT_TRUE(g_prefill == u"*.xml");
    const auto saved = dir / "live.xml";
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_FALSE(std::filesystem::exists(dir / "live.set"));
    EXPECT_EQ(g_asked, 0);
    const auto size = std::filesystem::file_size(saved);
    // Answer No: the file keeps its content.
    app->params.strips[1].dblevel = -3.0f;
    std::filesystem::resize_file(saved, 10);
    g_chosen = (dir / "live").u16string();
    MWCMD_SaveSettingsAs(app.get());
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(std::filesystem::file_size(saved), 10u);
    // Answer Yes: replaced.
    g_replace = 1;
    MWCMD_SaveSettingsAs(app.get());
    EXPECT_EQ(g_asked, 2);
    EXPECT_EQ(std::filesystem::file_size(saved), size - 1); // "-3.00" in place of "-12.00"
    // Cancelled: nothing is written.
    g_chosen.clear();
    std::filesystem::remove(saved);
    MWCMD_SaveSettingsAs(app.get());
    EXPECT_FALSE(std::filesystem::exists(saved));
}

TEST_F(SettingsDialogs, LoadAppliesTheChosenFile)
{
    app->params.strips[4].dblevel = -9.0f;
    g_chosen = (dir / "a.xml").u16string();
    MWCMD_SaveSettingsAs(app.get());
    app->params.strips[4].dblevel = 0.0f;
    MWCMD_LoadSettingsAs(app.get());
    EXPECT_EQ(g_saveFlag, 0);
    EXPECT_EQ(app->params.strips[4].dblevel, -9.0f);
    g_chosen.clear(); // cancelled
    app->params.strips[4].dblevel = 1.0f;
    MWCMD_LoadSettingsAs(app.get());
    EXPECT_EQ(app->params.strips[4].dblevel, 1.0f);
}

} // namespace
