// The host tree has no audio platform: every back-end lists nothing, so the device lists
// build and their logic runs under fakes.
#include "devices/audio_platform_sys.h"

#include "devices/device_list.h"

namespace {

void Start(AudDevPlatform*) {}
void End(AudDevPlatform*) {}
int32_t MmeCount(int) { return 0; }
int MmeCaps(int, int32_t, char16_t*, int32_t*) { return 0; }
int32_t EndpointCount(int) { return 0; }
int EndpointNames(int, int32_t, char16_t*, char16_t*) { return -1; }
void* EndpointGet(int, int32_t) { return nullptr; }
int RegReadText(const char16_t*, const char16_t*, char16_t* out, int32_t outChars)
{
    if (out && outChars > 0)
        out[0] = 0;
    return 0;
}
int RegSubkey(const char16_t*, int32_t, char16_t*, int32_t) { return -1; }
int32_t KsInterfaces(int, AudDevKsInterface*, int32_t) { return 0; }

const AudDevSys kHostSys = {Start, End, MmeCount, MmeCaps, EndpointCount, EndpointNames,
                            EndpointGet, RegReadText, RegSubkey, KsInterfaces};

}  // namespace

const AudDevSys* AUDDEV_SystemSys() { return &kHostSys; }
