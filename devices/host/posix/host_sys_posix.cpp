// The host build has no audio devices: the lists are the device layer's (empty), every probe
// and open answers "not available", and nothing is posted.
#include "devices/host/host_sys.h"

#include <chrono>
#include <thread>

#include "devices/device_list.h"

namespace {

int NoProbe(const AudioDeviceDesc*, AudioStreamRequest*, int32_t*) { return -1; }
KswaStream* NoOpen(const AudioDeviceDesc*, AudioStreamRequest*) { return nullptr; }
int NoClose(KswaStream*) { return -1; }
void NoPost(void*, int32_t, intptr_t) {}
void NoInvalidate(void*, int32_t) {}
void SleepMs(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
uint32_t TickMs()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
int64_t Counter()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

const AudioHostSys kPosixSys = {
    AUDDEV_BuildLists, AUDDEV_OutputCount, AUDDEV_Output, AUDDEV_InputCount, AUDDEV_Input,
    NoProbe, NoProbe, NoOpen, NoOpen, NoClose, NoClose,
    NoPost, NoInvalidate, SleepMs, TickMs, Counter,
};

} // namespace

const AudioHostSys* AUDHOST_SystemSys()
{
    return &kPosixSys;
}
