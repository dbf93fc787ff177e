// The scripted audio platform (see fake_platform.h).
#include "fake_platform.h"

#include <cstring>
#include <set>

namespace {

// Answers the audio library's platform calls from tables that a test fills in. Install makes one
// FakePlatform current and hands the library kFake, whose functions all find their data through
// g_fake. The tables are read at each call, so a test can change them between calls. The
// destructor detaches the library again if its object is still the current one.
FakePlatform* g_fake = nullptr;

// Copies at most chars - 1 units and always terminates, so chars must be at least 1. With 32, a
// name of 40 units keeps its first 31.
void CopyOut(char16_t* out, const std::u16string& s, int32_t chars)
{
    int32_t n = 0;
    for (; n < chars - 1 && n < (int32_t)s.size(); ++n)
        out[n] = s[n];
    out[n] = 0;
}

void Start(AudDevPlatform* p) { p->wasapiAvailable = g_fake->wasapi ? 1 : 0; }
void End(AudDevPlatform*) {}
int32_t MmeCount(int capture) { return (int32_t)(capture ? g_fake->mmeIn : g_fake->mmeOut).size(); }
int MmeCaps(int capture, int32_t id, char16_t* name, int32_t* channels)
{
    // A negative id asks for the sound mapper, which exists only if the test switched it on.
    if (id < 0) {
        if (!g_fake->mapper)
            return 0;
        CopyOut(name, u"Microsoft Sound Mapper", 32);
        *channels = 2;
        return 1;
    }
    auto& v = capture ? g_fake->mmeIn : g_fake->mmeOut;
    if (id >= (int32_t)v.size())
        return 0;
    CopyOut(name, v[id].name, 32);  // MME names are cut to 31 characters
    *channels = v[id].channels;
    return 1;
}
int32_t EndpointCount(int capture) { return (int32_t)(capture ? g_fake->endpointsIn : g_fake->endpointsOut).size(); }
int EndpointNames(int capture, int32_t index, char16_t* name, char16_t* iface)
{
    auto& v = capture ? g_fake->endpointsIn : g_fake->endpointsOut;
    if (index < 0 || index >= (int32_t)v.size())
        return -1;
    // A nonzero namesResult plays a failing endpoint: it is returned as it is and both names stay
    // unwritten.
    if (v[index].namesResult)
        return v[index].namesResult;
    CopyOut(name, v[index].name, 256);
    CopyOut(iface, v[index].interfaceName, 256);
    return 0;
}
void* EndpointGet(int capture, int32_t index)
{
    auto& v = capture ? g_fake->endpointsIn : g_fake->endpointsOut;
    // The pointer leads into the test's own vector, so it goes stale if that vector grows.
    return index >= 0 && index < (int32_t)v.size() ? &v[index] : nullptr;
}
int RegReadText(const char16_t* key, const char16_t* value, char16_t* out, int32_t chars)
{
    auto k = g_fake->registry.find(key);
    if (k == g_fake->registry.end())
        return 0;
    auto v = k->second.values.find(value);
    if (v == k->second.values.end())
        return 0;
    CopyOut(out, v->second, chars);
    return 1;
}
// The registry is a flat map of full paths, so subkeys are worked out from the prefix. A key
// counts as existing even if only a deeper path names it. Returns -1 for no such key and 0 past
// the last subkey.
int RegSubkey(const char16_t* key, int32_t index, char16_t* name, int32_t chars)
{
    std::u16string prefix = std::u16string(key) + u"\\";
    std::set<std::u16string> subs;
    bool exists = g_fake->registry.count(key) > 0;
    for (auto& [path, k] : g_fake->registry) {
        if (path.compare(0, prefix.size(), prefix) == 0) {
            exists = true;
            std::u16string rest = path.substr(prefix.size());
            // Keeps the first part only: under key A, the path A\B\C gives B. The set drops
            // repeats and fixes the order that index refers to.
            subs.insert(rest.substr(0, rest.find(u'\\')));
        }
    }
    if (!exists)
        return -1;
    if (index >= (int32_t)subs.size())
        return 0;
    auto it = subs.begin();
    std::advance(it, index);
    CopyOut(name, *it, chars);
    return 1;
}
int32_t KsInterfaces(int capture, AudDevKsInterface* out, int32_t max)
{
    auto& v = capture ? g_fake->ksCapture : g_fake->ksRender;
    int32_t n = 0;
    for (; n < max && n < (int32_t)v.size(); ++n)
        out[n] = v[n];
    // Returns the full count even if max was smaller, so a caller can see that entries were left
    // out.
    return (int32_t)v.size();
}

// The entries are matched by position and must follow the field order of AudDevSys.
const AudDevSys kFake = {Start, End, MmeCount, MmeCaps, EndpointCount, EndpointNames, EndpointGet,
                         RegReadText, RegSubkey, KsInterfaces};

}  // namespace

FakePlatform::FakePlatform() {}

FakePlatform::~FakePlatform()
{
    if (g_fake == this) {
        // Runs while the table and g_fake are still in place, since the shutdown may call back
        // into them.
        AUDDEV_Exit();
        AUDDEV_SetSys(nullptr);
        g_fake = nullptr;
    }
}

void FakePlatform::Install()
{
    g_fake = this;
    AUDDEV_SetSys(&kFake);
}

void FakePlatform::SetValue(const std::u16string& key, const std::u16string& value, const std::u16string& text)
{
    registry[key].values[value] = text;
}

AudDevKsInterface FakePlatform::Interface(const char16_t* path, const char16_t* interfaceName,
                                          const char16_t* deviceName, const char* hardwareId)
{
    AudDevKsInterface k;
    // The zeroing also terminates hardwareId, because strncpy adds no terminator when it cuts a
    // long id.
    std::memset(&k, 0, sizeof k);
    CopyOut(k.path, path, 260);
    CopyOut(k.interfaceName, interfaceName, 256);
    CopyOut(k.deviceName, deviceName, 256);
    std::strncpy(k.hardwareId, hardwareId, sizeof k.hardwareId - 1);
    return k;
}
