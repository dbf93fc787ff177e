// A scripted device layer behind the engine host's platform table: device lists, probes that
// answer what the test sets, streams that are real (signed) records, a log of every call and
// the commands posted to the main window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "devices/device_desc.h"
#include "devices/host/host_sys.h"

struct HostFakeProbe {
    int32_t result = 1;
    int32_t rate = 0;       // 0: keep the request's
    int32_t frames = 0;     // deviceFrames answered; 0: keep
    int32_t channels = 0;   // 0: keep
    int32_t bits = 0;       // 0: keep
};

struct HostFakeWorld {
    std::vector<AudioDeviceDesc> outputs, inputs;
    HostFakeProbe outputProbe, inputProbe;
    std::string failOpen;            // name of a device whose open leaves an error text
    std::vector<std::string> log;    // "build", "probeOut X", "openOut X", "closeOut X", ...
    std::vector<std::pair<int32_t, intptr_t>> posts;
    int32_t openStreams = 0;
    AppContext* app = nullptr;
    // What existed when A1's stream was opened.
    bool buffersAtA1Open = false;

    HostFakeWorld();
    ~HostFakeWorld();
    void AddOutput(const char16_t* name, int32_t type);
    void AddInput(const char16_t* name, int32_t type);
    int32_t Posts(int32_t id) const;
};

extern HostFakeWorld* g_hostWorld;

// Writes a UTF-16 text into a fixed field.
void HOSTTEST_SetName(char16_t* field, const char16_t* text);
