// The system paths of the stream record and of kernel streaming under Wine: the MME buffer
// ring in locked global memory, and the real kernel-streaming seam refusing what is not a
// filter without leaking a handle or a request.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <string>

#include "devices/audio_platform_sys.h"
#include "devices/device_list.h"
#include "devices/ks/ks_filter.h"
#include "devices/ks/ks_sys.h"
#include "devices/kswa_stream.h"
#include "devices/stream_entry.h"
#include "devices/win32/wasapi_test_support.h"
#include <cstring>

namespace {

DWORD HandleCount()
{
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return n;
}

TEST(KswaWaveBuffers, RingOfLockedBlocks)
{
    KswaStream* s = KSWA_NewStream();
    EXPECT_EQ(KSWA_AllocWaveBuffers(nullptr), -1);
    s->request.bufferCount = 4;
    s->request.bytesPerBuffer = 4096;
    ASSERT_EQ(KSWA_AllocWaveBuffers(s), 0);
    KswaWaveBuffer* ring = s->waveBuffers;
    ASSERT_NE(ring, nullptr);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(ring[i].header, nullptr);
        ASSERT_NE(ring[i].data, nullptr);
        EXPECT_EQ(ring[i].prepared, 0);
        EXPECT_EQ(GlobalSize(GlobalHandle(ring[i].data)), 4096u);
        EXPECT_GE(GlobalSize(GlobalHandle(ring[i].header)), sizeof(WAVEHDR));
        const unsigned char* d = static_cast<const unsigned char*>(ring[i].data);
        EXPECT_EQ(d[0] | d[4095], 0);
    }
    EXPECT_EQ(KSWA_AllocWaveBuffers(s), 0);  // there already
    EXPECT_EQ(s->waveBuffers, ring);
    KSWA_FreeWaveBuffers(s);
    EXPECT_EQ(s->waveBuffers, nullptr);
    KSWA_FreeWaveBuffers(s);  // nothing to free
    s->request.bufferCount = 0;
    EXPECT_EQ(KSWA_AllocWaveBuffers(s), -2);
    EXPECT_EQ(KSWA_FreeStream(s), 0);
}

TEST(KsSystem, RealSeamRefusesWhatIsNotAFilter)
{
    KSSYS_Set(nullptr);
    ASSERT_EQ(KSSYS_LoadSystem(), 1);  // Wine has KsCreatePin in ksuser.dll
    const KsSys* sys = KSSYS_Get();
    ASSERT_NE(sys, nullptr);
    EXPECT_NE(sys->createPin, nullptr);

    DWORD handlesBefore = HandleCount();
    KsFilter* missing = KSFilter_Open(u"\\\\?\\root#media#0000#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\sdx", u"None");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->handle, nullptr);
    EXPECT_EQ(KSFilter_EnumPins(missing, 0), -1);
    KSFilter_Close(missing);

    // An ordinary file opened as a filter: every property request fails.
    wchar_t dir[MAX_PATH], file[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"ks", 0, file);
    KsFilter* notKs = KSFilter_Open(reinterpret_cast<const char16_t*>(file), u"File");
    ASSERT_NE(notKs->handle, nullptr);
    EXPECT_EQ(KSFilter_EnumPins(notKs, 0), -1);
    int32_t v = 0;
    uint32_t got = 9;
    EXPECT_EQ(KSFilter_GetPinProperty(notKs->handle, 0, KSPROP_PIN_DATAFLOW, &v, 4, &got), KSR_FAIL);
    EXPECT_EQ(got, 0u);
    void* reply = reinterpret_cast<void*>(1);
    EXPECT_NE(KSFilter_GetPinPropertyMulti(notKs->handle, 0, KSPROP_PIN_DATARANGES, &reply, &got), KSR_OK);
    EXPECT_EQ(reply, nullptr);
    KSFilter_Close(notKs);
    DeleteFileW(file);
    EXPECT_EQ(HandleCount(), handlesBefore);
}

TEST(KsSystem, PlatformStartFindsTheLibraries)
{
    KSSYS_Set(nullptr);
    AUDDEV_SetSys(nullptr);
    AUDDEV_Init(GetModuleHandleW(nullptr), AUDDEV_OPT_APPLICATION);
    const AudDevPlatform* p = AUDDEV_GetPlatform();
    EXPECT_EQ(p->ksAvailable, 1);
    EXPECT_EQ(p->wasapiAvailable, 1);
    EXPECT_EQ(p->timerBegun, 1);
    EXPECT_NE(p->avSetMmThreadCharacteristics, nullptr);
    EXPECT_NE(p->avRevertMmThreadCharacteristics, nullptr);
    EXPECT_NE(p->enumProcessModules, nullptr);  // psapi.dll's, Kernel32 exports only K32*
    EXPECT_NE(p->getModuleBaseNameW, nullptr);
    EXPECT_NE(p->getModuleFileNameExW, nullptr);
    EXPECT_TRUE(p->comResult == S_OK || p->comResult == S_FALSE);
    EXPECT_STREQ(p->ostraIds[1], "CorvaneSXAUXOstra");
    AUDDEV_SetMmcssTaskName("Audio");
    EXPECT_STREQ(p->mmcssTaskName, "Audio");
    AUDDEV_Exit();
    EXPECT_EQ(AUDDEV_InputCount(), 0);
}

}  // namespace

// The system's kernel-streaming path finds no filter under Wine: an open fails with the
// start's text, starts no stream thread, and closes cleanly.
TEST(KswaSystem, KernelStreamingOpenOfAMissingFilterFailsCleanly)
{
    KSSYS_Set(nullptr);
    ASSERT_EQ(KSSYS_LoadSystem(), 1);
    AudioDeviceDesc e;
    std::memset(&e, 0, sizeof e);
    e.type = AUDDEV_TYPE_KS;
    const char16_t path[] = u"\\\\?\\no#such#filter";
    std::memcpy(e.longWideName, path, sizeof path);
    int32_t threads = 0, handles = 0;
    // The first round lets the system make what it keeps for good (its own worker threads).
    for (int round = 0; round < 3; round++) {
        if (round == 1) {
            threads = TEST_ProcessThreadCount();
            handles = TEST_ProcessHandleCount();
        }
        const int capture = round == 2;
        AudioStreamRequest r;
        std::memset(&r, 0, sizeof r);
        r.sampleRate = 48000;
        r.channels = 2;
        r.bitsPerSample = 16;
        r.framesPerBuffer = 480;
        KswaStream* s = capture ? KSWA_OpenInput(&e, &r) : KSWA_OpenOutput(&e, &r);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(KSWA_IsRunning(s), 0);
        std::string text;
        for (const char16_t* p = KSWA_GetErrorTextW(s); p && *p; p++)
            text += (char)*p;
        EXPECT_EQ(text.rfind("KSWA_KS_Start failed to ", 0), 0u) << text;
        EXPECT_EQ(capture ? KSWA_CloseInput(s) : KSWA_CloseOutput(s), 0);
    }
    EXPECT_EQ(TEST_ProcessThreadCount(), threads);
    EXPECT_EQ(TEST_ProcessHandleCount(), handles);
}
