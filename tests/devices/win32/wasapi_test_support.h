// Helpers of the WASAPI tests: process handle and thread counts, endpoints by name, and
// exclusive mode of an endpoint. Scripts of the test bed: common/win32/host_shell.h.
#pragma once

#include <cstdint>
#include <string>

#include "common/win32/host_shell.h"
#include "devices/device_desc.h"

// Open handles of this process, and its threads that run this program's own code.
int32_t TEST_ProcessHandleCount();
int32_t TEST_ProcessThreadCount();

// A copy of the WDM entry of the device lists whose wide name equals the text; id -1 and
// type 0 when there is none (the platform must be up).
AudioDeviceDesc TEST_WdmEntryByName(const char* name, int capture);

// Whether the entry's endpoint lets an application take it in exclusive mode (Wine without
// exclusive support answers AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED).
bool TEST_ExclusiveAllowed(const AudioDeviceDesc& entry, int capture);
