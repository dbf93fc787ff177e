// Helpers of the WASAPI tests: process handle and thread counts, endpoints by name, and
// shell scripts run on the host side of the test bed.
#pragma once

#include <cstdint>
#include <string>

#include "devices/device_desc.h"

// Open handles of this process, and its threads that run this program's own code.
int32_t TEST_ProcessHandleCount();
int32_t TEST_ProcessThreadCount();

// A copy of the WDM entry of the device lists whose wide name equals the text; id -1 and
// type 0 when there is none (the platform must be up).
AudioDeviceDesc TEST_WdmEntryByName(const char* name, int capture);

// The test bed's host folder (Unix path) and the same folder as this process opens it.
std::string TEST_HostDir();
std::string TEST_HostPathForWindows(const std::string& unixPath);
// Runs a bash script on the host, without waiting for it.
bool TEST_StartHostScript(const std::string& name, const std::string& body);
// Waits until the host file exists (polling), at most timeoutMs.
bool TEST_WaitForHostFile(const std::string& unixPath, int timeoutMs);
std::string TEST_ReadHostFile(const std::string& unixPath);
int64_t TEST_HostFileSize(const std::string& unixPath);

// Whether the entry's endpoint lets an application take it in exclusive mode (Wine without
// exclusive support answers AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED).
bool TEST_ExclusiveAllowed(const AudioDeviceDesc& entry, int capture);
