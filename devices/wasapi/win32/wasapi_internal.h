// What the WASAPI back-end's files share among themselves.
#pragma once

#include <windows.h>

#include <cstdint>

#include "devices/wasapi/win32/wasapi.h"
#include "settings/engine_options.h"

// The engine options word that steers share modes and fast mode.
int32_t WASAPI_EngineMode();
// The endpoint of a list entry, from the device lists.
int WASAPI_DefaultEndpoint(const AudioDeviceDesc* entry, int capture, IMMDevice** endpoint);
// Joins the platform's MMCSS task, or "Audio" when its name is empty or cannot be joined;
// null when the platform has no MMCSS.
HANDLE WASAPI_JoinTask();
void WASAPI_LeaveTask(HANDLE task);
