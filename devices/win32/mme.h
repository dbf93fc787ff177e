// MME back-end: waveIn and waveOut streams with a ring of wave buffers. Capture is served by
// the wave-in callback on the system's wave thread; render has its own thread that hands one
// buffer at a time to the device. Called by the stream entry points for entries of type 1.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

struct AudioDeviceDesc;
struct AudioStreamRequest;
struct KswaStream;
struct PlanarBufferSet;

// The wave calls the back-end makes, so that tests can make any of them fail.
struct MmeSys {
    MMRESULT(WINAPI* inOpen)(LPHWAVEIN, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
    MMRESULT(WINAPI* inPrepare)(HWAVEIN, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* inUnprepare)(HWAVEIN, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* inAddBuffer)(HWAVEIN, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* inStart)(HWAVEIN);
    MMRESULT(WINAPI* inStop)(HWAVEIN);
    MMRESULT(WINAPI* inReset)(HWAVEIN);
    MMRESULT(WINAPI* inClose)(HWAVEIN);
    MMRESULT(WINAPI* inErrorText)(MMRESULT, LPSTR, UINT);
    MMRESULT(WINAPI* outOpen)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
    MMRESULT(WINAPI* outPrepare)(HWAVEOUT, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* outUnprepare)(HWAVEOUT, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* outWrite)(HWAVEOUT, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* outRestart)(HWAVEOUT);
    MMRESULT(WINAPI* outPause)(HWAVEOUT);
    MMRESULT(WINAPI* outReset)(HWAVEOUT);
    MMRESULT(WINAPI* outClose)(HWAVEOUT);
    MMRESULT(WINAPI* outErrorText)(MMRESULT, LPSTR, UINT);
};

// The system's wave calls.
const MmeSys* KSWA_MME_SystemSys();
// The calls in use; null puts the system's back.
void KSWA_MME_SetSys(const MmeSys* sys);
const MmeSys* KSWA_MME_Sys();

// Opening steps, run by the entry points between the record's set-up and its buffers:
// opens the device (0, or -1 with "Function wave...Open failed." and the system's text).
int KSWA_MME_OpenInput(KswaStream* stream);
int KSWA_MME_OpenOutput(KswaStream* stream);
// After the wave buffer ring exists: prepares the buffers, queues preQueued of them and starts
// the device. 0 when running; a negative code (the first failing call's text set) otherwise.
int KSWA_MME_StartInput(KswaStream* stream);
int KSWA_MME_StartOutput(KswaStream* stream);
// Stops, resets, unprepares and closes the device (the stop flag is already set).
void KSWA_MME_CloseInput(KswaStream* stream);
void KSWA_MME_CloseOutput(KswaStream* stream);
// Walks the request down to a format the device takes; request holds the last format tried.
void KSWA_MME_Probe(KswaStream* stream, AudioStreamRequest* request, int capture);

void CALLBACK KSWA_MME_WaveInProc(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                  DWORD_PTR param2);
void CALLBACK KSWA_MME_WaveOutProc(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                   DWORD_PTR param2);

// Hand one buffer to the render device: -1 invalid record, -2 not running, 1 not an MME
// stream, else 0 (also when a write failed: its text is in the error text).
int KSWA_MME_WriteFloat(KswaStream* stream, const PlanarBufferSet* set);
int KSWA_MME_WriteBytes(KswaStream* stream, const void* bytes);

// Thread procedure of a render stream with a callback; exit code 0.
DWORD WINAPI KSWA_MME_RenderThread(void* stream);
