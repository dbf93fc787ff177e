/*
 * Drives a recorder from a test thread with generated sines. The options are global state:
 * RIG_RecorderOptions replaces them, and Feed reads their mode again on each call to choose which
 * result to report. Start and Stop press the buttons, then poll until the files have opened or
 * closed.
 */
#include "recorder_rig.h"

#include <cmath>
#include <cstring>

#include "foundation/platform.h"
#include "common/audio_tools.h"

void RIG_RecorderOptions(const std::u16string& folder, std::int32_t fileType, std::int32_t bitDepthCode,
                         std::int32_t channels, std::uint32_t mode, std::uint32_t arm, std::int32_t targetRate)
{
    RECORDER_DefaultOptions();
    RecorderOptions o = g_recorderOptions;
    std::memset(o.directory, 0, sizeof o.directory);
    // Copies at most RECORDER_PATH_CHARS - 1 units, so the zeroed array keeps its terminator and a
    // longer path is cut.
    for (size_t i = 0; i < folder.size() && i < RECORDER_PATH_CHARS - 1; i++) o.directory[i] = folder[i];
    o.fileType = fileType;
    o.bitDepthCode = bitDepthCode;
    o.channels = channels;
    o.mode = mode;
    o.arm = arm;
    o.targetRate = targetRate;
    std::strcpy(o.bwfDescription, "rig take");
    RECORDER_SetOptions(nullptr, &o);
}

bool RIG_WaitFor(bool (*condition)(TapeRecorder*), TapeRecorder* r, int timeoutMs)
{
    for (int t = 0; t < timeoutMs; t += 5) {
        if (condition(r)) return true;
        PLAT_Sleep(5);
    }
    // One last check, since the condition may have come true during the final sleep.
    return condition(r);
}

RecorderRig::RecorderRig(std::int32_t rate_, std::int32_t block_, const std::u16string&) : rate(rate_), block(block_)
{
    AUDHOST_AllocChannelBuffers(&io, 98, block);
    RecorderSetup setup = {8, rate, block, 3};
    recorder = RECORDER_Create(&setup);
}

RecorderRig::~RecorderRig()
{
    RECORDER_Destroy(recorder);
    AUDHOST_FreeChannelBuffers(&io);
}

void RecorderRig::Sine(int engineChannel, double hz, double amplitude)
{
    tones.push_back({engineChannel, hz, amplitude});
}

std::int32_t RecorderRig::Feed()
{
    // The phase comes from the running frame position, so a sine continues without a jump across
    // blocks. For two tones on one channel, the later one overwrites the earlier.
    for (const Tone& t : tones)
        for (std::int32_t i = 0; i < block; i++)
            io.channel[t.channel][i] =
                static_cast<float>(t.amplitude * std::sin(2.0 * kTestPi * t.hz * static_cast<double>(position + i) / rate));
    std::int32_t result = 0;
    for (int kind : {1, 0}) {
        for (;;) {
            std::int32_t r = RECORDER_Feed(recorder, &io, kind);
            if (r != -20) {
                // In bus mode the kind 0 result stands, even a zero after a failed kind 1.
                // Otherwise kind 1 stands unless kind 0 returns nonzero.
                if (r != 0 || kind == ((g_recorderOptions.mode & RECMODE_BUS) ? 0 : 1)) result = r;
                break;
            }
            // The writer is behind: an engine thread would drop the buffer; the rig waits so
            // that the file holds a known signal.
            recorder->overflowCount--;
            PLAT_Sleep(2);
        }
    }
    position += block;
    return result;
}

bool RecorderRig::Start()
{
    RECORDER_RecordButton(recorder);
    RIG_WaitFor([](TapeRecorder* r) { return RECORDER_FilesOpen(r) == 1 || (RECORDER_GetState(r) & RECSTATE_ERROR); },
                recorder, 10000);
    // Asked again because the wait also ends on an error state or after ten seconds.
    return RECORDER_FilesOpen(recorder) == 1;
}

void RecorderRig::Stop()
{
    RECORDER_StopButton(recorder);
    RIG_WaitFor([](TapeRecorder* r) { return RECORDER_FilesOpen(r) == 0; }, recorder, 20000);
}
