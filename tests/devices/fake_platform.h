// A scripted audio platform behind the AudDevSys seam: MME devices, WASAPI endpoints,
// machine registry keys and kernel-streaming device interfaces, all made up by the test.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "devices/audio_platform_sys.h"
#include "devices/device_list.h"

struct FakeMme {
    std::u16string name;
    int32_t channels = 2;
};

struct FakeEndpoint {
    std::u16string name, interfaceName;
    int namesResult = 0;  // non-zero: the names cannot be read
};

struct FakeRegistryKey {
    std::map<std::u16string, std::u16string> values;
};

struct FakePlatform {
    FakePlatform();
    ~FakePlatform();
    void Install();  // the seam of the next AUDDEV_Init

    bool wasapi = true;
    bool mapper = true;
    std::vector<FakeMme> mmeIn, mmeOut;
    std::vector<FakeEndpoint> endpointsIn, endpointsOut;
    std::vector<AudDevKsInterface> ksCapture, ksRender;
    // Full key path -> values; subkeys are found by prefix.
    std::map<std::u16string, FakeRegistryKey> registry;
    void SetValue(const std::u16string& key, const std::u16string& value, const std::u16string& text);

    static AudDevKsInterface Interface(const char16_t* path, const char16_t* interfaceName,
                                       const char16_t* deviceName, const char* hardwareId);
};
