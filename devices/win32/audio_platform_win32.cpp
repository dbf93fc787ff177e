// The system side of the device lists: library lookups, COM and the timer at start, MME
// capabilities, WASAPI endpoints and their names, machine registry reads and the
// kernel-streaming device interfaces found through SetupAPI.
#include <windows.h>
#include <mmsystem.h>
#include <mmdeviceapi.h>
#include <propidl.h>
#include <setupapi.h>

#include <cstring>

#include "devices/audio_platform_sys.h"
#include "devices/device_list.h"
#include "devices/ks/ks_defs.h"
#include "devices/ks/ks_sys.h"
#include "devices/wasapi/win32/wasapi.h"
#include "foundation/text.h"

namespace {

// Fills the table of system calls through which the device lists reach Windows. Start has to run
// first: it resolves optional functions into the platform record, loads the kernel-streaming side
// and initialises COM, which the endpoint functions need. End undoes this and belongs on the same
// thread, because COM initialisation is per thread. The query functions keep no state between
// calls: they open what they need, copy results into the caller's buffers and close it again,
// except that EndpointGet hands its caller a device reference to release.
HMODULE g_avrt = nullptr;
HMODULE g_psapi = nullptr;

const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
const PROPERTYKEY kInterfaceFriendlyName = {{0x026e516e, 0xb814, 0x414b, {0x83, 0xcd, 0x85, 0x6d, 0x6f, 0xef, 0x48, 0x22}}, 2};
const CLSID kMMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID kIMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};

GUID ToGuid(const KswaGuid& g)
{
    GUID r;
    std::memcpy(&r, &g, sizeof r);
    return r;
}

void* Proc(HMODULE m, const char* name)
{
    // A null module gives null, so Start can look names up in a library that failed to load and
    // record them as absent.
    return m ? reinterpret_cast<void*>(GetProcAddress(m, name)) : nullptr;
}

void Start(AudDevPlatform* s)
{
    if (s->options & AUDDEV_OPT_TIMER_1MS) {
        timeBeginPeriod(1);
        // Records that End owes a matching timeEndPeriod(1).
        s->timerBegun = 1;
    }
    KSWA_WASAPI_ClearCaptureTable();
    KSSYS_LoadSystem();
    HMODULE kernel = GetModuleHandleW(L"Kernel32.dll");
    s->enumProcessModules = Proc(kernel, "EnumProcessModules");
    s->getModuleBaseNameW = Proc(kernel, "GetModuleBaseNameW");
    s->getModuleFileNameExW = Proc(kernel, "GetModuleFileNameExW");
    // psapi.dll is loaded only when at least one name is missing from Kernel32, and it fills just
    // the gaps; otherwise g_psapi stays null.
    if (!s->enumProcessModules || !s->getModuleBaseNameW || !s->getModuleFileNameExW) {
        g_psapi = LoadLibraryW(L"psapi.dll");
        if (!s->enumProcessModules)
            s->enumProcessModules = Proc(g_psapi, "EnumProcessModules");
        if (!s->getModuleBaseNameW)
            s->getModuleBaseNameW = Proc(g_psapi, "GetModuleBaseNameW");
        if (!s->getModuleFileNameExW)
            s->getModuleFileNameExW = Proc(g_psapi, "GetModuleFileNameExW");
    }
    // The result is kept because End may balance only a successful call. S_FALSE, COM already
    // initialised on this thread, counts as success too.
    s->comResult = (int32_t)CoInitialize(nullptr);
    s->createEventExA = Proc(kernel, "CreateEventExA");
    // CreateEventExA exists from Windows Vista on, as WASAPI does, so its presence serves as the
    // availability test.
    s->wasapiAvailable = s->createEventExA ? 1 : 0;
    g_avrt = LoadLibraryW(L"Avrt.dll");
    s->avRevertMmThreadCharacteristics =
        reinterpret_cast<AudDevAvRevertMmThreadCharacteristicsFn>(Proc(g_avrt, "AvRevertMmThreadCharacteristics"));
    s->avSetMmThreadCharacteristics =
        reinterpret_cast<AudDevAvSetMmThreadCharacteristicsFn>(Proc(g_avrt, "AvSetMmThreadCharacteristicsA"));
}

void End(AudDevPlatform* s)
{
    if (s->timerBegun)
        timeEndPeriod(1);
    KSSYS_UnloadSystem();
    // From here on the function pointers taken from Avrt.dll and psapi.dll must not be called, as
    // their code may be unmapped.
    if (g_avrt)
        FreeLibrary(g_avrt);
    if (g_psapi)
        FreeLibrary(g_psapi);
    g_avrt = g_psapi = nullptr;
    if (s->comResult == S_OK || s->comResult == S_FALSE)
        CoUninitialize();
}

int32_t MmeCount(int capture) { return (int32_t)(capture ? waveInGetNumDevs() : waveOutGetNumDevs()); }

int MmeCaps(int capture, int32_t id, char16_t* name, int32_t* channels)
{
    // A negative id asks for the wave mapper instead of a numbered device. The name buffer needs
    // MAXPNAMELEN characters; on failure it is empty and channels is untouched.
    UINT_PTR device = id < 0 ? WAVE_MAPPER : (UINT_PTR)id;
    name[0] = 0;
    if (capture) {
        WAVEINCAPSW caps = {};
        if (waveInGetDevCapsW(device, &caps, sizeof caps) != MMSYSERR_NOERROR)
            return 0;
        std::memcpy(name, caps.szPname, sizeof caps.szPname);
        name[MAXPNAMELEN - 1] = 0;
        *channels = caps.wChannels;
    } else {
        WAVEOUTCAPSW caps = {};
        if (waveOutGetDevCapsW(device, &caps, sizeof caps) != MMSYSERR_NOERROR)
            return 0;
        std::memcpy(name, caps.szPname, sizeof caps.szPname);
        name[MAXPNAMELEN - 1] = 0;
        *channels = caps.wChannels;
    }
    return 1;
}

// The endpoints active at this moment, as a new reference the caller releases, or null on failure.
IMMDeviceCollection* Collection(int capture)
{
    IMMDeviceEnumerator* e = nullptr;
    if (FAILED(CoCreateInstance(kMMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                kIMMDeviceEnumerator, reinterpret_cast<void**>(&e))) || !e)
        return nullptr;
    IMMDeviceCollection* c = nullptr;
    if (FAILED(e->EnumAudioEndpoints(capture ? eCapture : eRender, DEVICE_STATE_ACTIVE, &c)))
        c = nullptr;
    e->Release();
    return c;
}

// Returns -1 when no collection could be obtained; 0 means no active endpoint or a failed count.
int32_t EndpointCount(int capture)
{
    IMMDeviceCollection* c = Collection(capture);
    if (!c)
        return -1;
    UINT n = 0;
    if (FAILED(c->GetCount(&n)))
        n = 0;
    c->Release();
    return (int32_t)n;
}

// Each call takes a fresh snapshot, so an index holds only while the set of active endpoints stays
// the same. The device outlives the released collection.
void* EndpointGet(int capture, int32_t index)
{
    IMMDeviceCollection* c = Collection(capture);
    if (!c)
        return nullptr;
    IMMDevice* d = nullptr;
    if (FAILED(c->Item((UINT)index, &d)))
        d = nullptr;
    c->Release();
    return d;
}

// The output needs 256 characters: at most 255 are copied, then the terminator. On false it is
// left unwritten.
bool ReadText(IPropertyStore* store, const PROPERTYKEY& key, char16_t* out)
{
    PROPVARIANT v;
    // Initialised so that PropVariantClear is valid even when GetValue fails. The clear frees the
    // string, so it has to follow the copy.
    PropVariantInit(&v);
    bool ok = SUCCEEDED(store->GetValue(key, &v)) && v.vt == VT_LPWSTR && v.pwszVal;
    if (ok) {
        int i = 0;
        for (; i < 255 && v.pwszVal[i]; ++i)
            out[i] = (char16_t)v.pwszVal[i];
        out[i] = 0;
    }
    PropVariantClear(&v);
    return ok;
}

int EndpointNames(int capture, int32_t index, char16_t* friendly, char16_t* iface)
{
    IMMDevice* d = static_cast<IMMDevice*>(EndpointGet(capture, index));
    if (!d)
        return -1;
    IPropertyStore* store = nullptr;
    if (FAILED(d->OpenPropertyStore(STGM_READ, &store)) || !store) {
        d->Release();
        return -3;
    }
    int r = 0;
    // Each step has its own code. With -5 the friendly name has already been written.
    if (!ReadText(store, kFriendlyName, friendly))
        r = -4;
    else if (!ReadText(store, kInterfaceFriendlyName, iface))
        r = -5;
    store->Release();
    d->Release();
    return r;
}

HKEY OpenMachineKey(const char16_t* key)
{
    HKEY h = nullptr;
    const wchar_t* k = reinterpret_cast<const wchar_t*>(key);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, k, 0, KEY_READ, &h) == ERROR_SUCCESS)
        return h;
    // A 32-bit process sees a redirected view of parts of this hive; the second attempt looks in
    // the 64-bit view.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, k, 0, KEY_READ | KEY_WOW64_64KEY, &h) == ERROR_SUCCESS)
        return h;
    return nullptr;
}

// A text value; REG_SZ only, at most 4050 bytes, always terminated.
bool QueryText(HKEY h, const wchar_t* value, char16_t* out, int32_t outChars)
{
    wchar_t buffer[2026];
    // 4050 bytes are 2025 characters, which leaves the last of the 2026 elements for a terminator,
    // as the registry does not guarantee one. A longer value fails the query rather than being
    // cut.
    DWORD type = 0, bytes = 4050;
    if (RegQueryValueExW(h, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    DWORD units = bytes / 2;
    if (units > 2025)
        units = 2025;
    buffer[units] = 0;
    int32_t i = 0;
    for (; i < outChars - 1 && buffer[i]; ++i)
        out[i] = (char16_t)buffer[i];
    out[i] = 0;
    return true;
}

int RegReadText(const char16_t* key, const char16_t* value, char16_t* out, int32_t outChars)
{
    HKEY h = OpenMachineKey(key);
    if (!h)
        return 0;
    bool ok = QueryText(h, reinterpret_cast<const wchar_t*>(value), out, outChars);
    RegCloseKey(h);
    return ok ? 1 : 0;
}

// Returns -1 when the key cannot be opened, and 0 when the index has no subkey or its name does
// not fit in nameChars, terminator included.
int RegSubkey(const char16_t* key, int32_t index, char16_t* name, int32_t nameChars)
{
    HKEY h = OpenMachineKey(key);
    if (!h)
        return -1;
    DWORD chars = (DWORD)nameChars;
    LONG r = RegEnumKeyExW(h, (DWORD)index, reinterpret_cast<wchar_t*>(name), &chars, nullptr, nullptr, nullptr,
                           nullptr);
    RegCloseKey(h);
    if (r != ERROR_SUCCESS)
        return 0;
    name[nameChars - 1] = 0;
    return 1;
}

void DeviceText(HDEVINFO set, SP_DEVINFO_DATA* info, DWORD property, char16_t* out, int32_t outChars)
{
    // Zeroed and offered to the call one character short, so text that fills it is still
    // terminated. The copy stops at the first zero, which picks the first entry of a multi-string
    // property.
    wchar_t buffer[1024] = {};
    DWORD type = 0;
    out[0] = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, info, property, &type, reinterpret_cast<BYTE*>(buffer),
                                           sizeof buffer - sizeof(wchar_t), nullptr))
        return;
    int32_t i = 0;
    for (; i < outChars - 1 && buffer[i]; ++i)
        out[i] = (char16_t)buffer[i];
    out[i] = 0;
}

int32_t KsInterfaces(int capture, AudDevKsInterface* out, int32_t max)
{
    GUID audio = ToGuid(KSGUID_CATEGORY_AUDIO);
    GUID alias = ToGuid(capture ? KSGUID_CATEGORY_CAPTURE : KSGUID_CATEGORY_RENDER);
    HDEVINFO set = SetupDiGetClassDevsW(&audio, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return 0;
    int32_t count = 0;  // found; only the first max are written
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA iface = {};
        iface.cbSize = sizeof iface;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &audio, i, &iface))
            break;
        alignas(8) BYTE detailBytes[sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 600 * sizeof(wchar_t)] = {};
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detailBytes);
        // SetupAPI wants the size of the fixed structure here; the size of the whole buffer goes
        // into the call. A path too long for the buffer makes that call fail, and the interface is
        // skipped.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA info = {};
        info.cbSize = sizeof info;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, sizeof detailBytes, nullptr, &info))
            continue;
        SP_DEVICE_INTERFACE_DATA aliasData = {};
        aliasData.cbSize = sizeof aliasData;
        // An audio interface counts only if it is also registered in the wanted capture or render
        // category, which is what the alias shows.
        if (!SetupDiGetDeviceInterfaceAlias(set, &iface, &alias, &aliasData) || aliasData.Flags == 0 ||
            (aliasData.Flags & SPINT_REMOVED))
            continue;
        // Counting goes on past max, so the result can exceed it: with max 2 and five matches it
        // is 5, but only out[0] and out[1] are filled.
        if (count >= max) {
            ++count;
            continue;
        }
        AudDevKsInterface& k = out[count];
        std::memset(&k, 0, sizeof k);
        for (int32_t c = 0; c < 259 && detail->DevicePath[c]; ++c)
            k.path[c] = (char16_t)detail->DevicePath[c];
        HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, &iface, 0, KEY_QUERY_VALUE);
        // This call reports failure as INVALID_HANDLE_VALUE, not null; interfaceName then stays
        // empty from the zeroing above.
        if (key != INVALID_HANDLE_VALUE) {
            QueryText(key, L"FriendlyName", k.interfaceName, 256);
            RegCloseKey(key);
        }
        DeviceText(set, &info, SPDRP_FRIENDLYNAME, k.deviceName, 256);
        DeviceText(set, &info, SPDRP_DRIVER, k.driverKey, 256);
        char16_t hardware[256];
        DeviceText(set, &info, SPDRP_HARDWAREID, hardware, 128);  // first string of the list
        STR_WideToAnsi(k.hardwareId, hardware, sizeof k.hardwareId);
        ++count;
    }
    SetupDiDestroyDeviceInfoList(set);
    return count;
}

// The order must follow the fields of AudDevSys. MmeCount and EndpointCount share a signature, so
// swapping them would still compile.
const AudDevSys kWin32Sys = {Start, End, MmeCount, MmeCaps, EndpointCount, EndpointNames,
                             EndpointGet, RegReadText, RegSubkey, KsInterfaces};

}  // namespace

const AudDevSys* AUDDEV_SystemSys() { return &kWin32Sys; }
