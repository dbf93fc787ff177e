// The audio platform and the device lists: which back-ends are listed (options word), the
// order of the lists, the unique names of kernel-streaming filters, the MME name completion
// from the MMDevices registry and the hiding of the Ostra virtual devices.
#include "devices/device_list.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/audio_platform_sys.h"
#include "devices/ks/ks_filter.h"
#include "devices/ks/ks_sys.h"
#include "foundation/record_list.h"
#include "foundation/text.h"

namespace {

// The records are AudioDeviceDesc; AUDDEV_Init gives the lists that record size.
typedef RecordList DeviceList;

AudDevPlatform g_platform;
// Read when the platform starts, so a change while it runs leaves g_sys as it is until the next
// AUDDEV_Init.
const AudDevSys* g_override = nullptr;
const AudDevSys* g_sys = nullptr;  // the seam of the running platform
// True from AUDDEV_Init to AUDDEV_Exit. Entry points that reach Sys() test it first.
bool g_up = false;
// Holds both directions, told apart by the type field. The other two lists take their hardware ids
// from it, so it has to be built before them.
DeviceList g_ksInterfaces;
DeviceList g_inputs;
DeviceList g_outputs;


// ---- UTF-16 and ANSI text helpers -------------------------------------------------------

int32_t Len16(const char16_t* s)
{
    int32_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Copies at most maxChars characters and terminates (dst holds maxChars + 1 units).
void Copy16(char16_t* dst, const char16_t* src, int32_t maxChars)
{
    int32_t i = 0;
    for (; i < maxChars && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
}

// maxChars limits the whole text, not the part added: a buffer of 400 units is passed as 399 at
// every append. When dst is already full, nothing is added.
void Append16(char16_t* dst, const char16_t* src, int32_t maxChars)
{
    int32_t n = Len16(dst);
    Copy16(dst + n, src, maxChars - n > 0 ? maxChars - n : 0);
}

void Append16Ascii(char16_t* dst, const char* src, int32_t maxChars)
{
    int32_t n = Len16(dst);
    // The cast through unsigned char keeps bytes above 127 from being sign-extended into large
    // UTF-16 units.
    for (; n < maxChars && *src; ++n, ++src)
        dst[n] = (char16_t)(unsigned char)*src;
    dst[n] = 0;
}

bool Equal16(const char16_t* a, const char16_t* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // The loop stops at the first difference or at the end of a; the texts are equal only if both
    // end here.
    return *a == *b;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b)
{
    while (*a && LowerAscii(*a) == LowerAscii(*b)) {
        ++a;
        ++b;
    }
    return LowerAscii(*a) == LowerAscii(*b);
}

// Case-insensitive (ASCII letters) search of needle inside hay.
bool ContainsNoCase(const char* hay, const char* needle)
{
    // An empty needle is found in any text. The length test ends the search early when the needle
    // cannot fit.
    size_t n = std::strlen(needle), h = std::strlen(hay);
    if (n > h)
        return false;
    for (size_t i = 0; i + n <= h; ++i) {
        size_t k = 0;
        while (k < n && LowerAscii(hay[i + k]) == LowerAscii(needle[k]))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// Clears all of dst, so no old text remains behind the terminator in a fixed-size record. At most
// size - 1 characters are copied, and src must not lie inside dst.
void CopyAnsi(char* dst, const char* src, size_t size)
{
    std::memset(dst, 0, size);
    for (size_t i = 0; i + 1 < size && src[i]; ++i)
        dst[i] = src[i];
}

// ---- lists ----------------------------------------------------------------------------------

AudioDeviceDesc* Data(const DeviceList& l) { return static_cast<AudioDeviceDesc*>(l.data); }

void ListAdd(DeviceList& l, const AudioDeviceDesc& e)
{
    RECLIST_Add(&l, &e);  // a list that cannot grow leaves the entry out
}

// Valid only while the platform is up, since g_sys is null otherwise.
const AudDevSys& Sys() { return *g_sys; }

// An empty id matches nothing, on either side of the comparison. The index is written only on a
// match, so callers set it beforehand.
bool IsOstraId(const char* hardwareId, int* which)
{
    if (!hardwareId[0])
        return false;
    for (int i = 0; i < 3; ++i) {
        if (g_platform.ostraIds[i][0] && EqualNoCase(hardwareId, g_platform.ostraIds[i])) {
            if (which)
                *which = i;
            return true;
        }
    }
    return false;
}

AudioDeviceDesc BlankEntry()
{
    AudioDeviceDesc e;
    std::memset(&e, 0, sizeof e);
    return e;
}

// The ANSI name is made from the wide name after it was cut to 255 characters, so both hold the
// same text. A null longWide leaves the long names as they are; MME entries get theirs later in
// CompleteMmeNames.
void SetNames(AudioDeviceDesc& e, const char16_t* wide, const char16_t* longWide)
{
    Copy16(e.wideName, wide, 255);
    AUDDEV_WideToAnsi(e.name, e.wideName, sizeof e.name);
    if (longWide) {
        Copy16(e.longWideName, longWide, 255);
        AUDDEV_WideToAnsi(e.longName, e.longWideName, sizeof e.longName);
    }
}

// "DriverDesc" of a device's class key, empty when there is none.
void ReadDriverDesc(const char16_t* driverKey, char16_t* out, int32_t outChars)
{
    out[0] = 0;
    if (!driverKey[0])
        return;
    char16_t key[400] = {};
    Append16Ascii(key, "SYSTEM\\CurrentControlSet\\Control\\Class\\", 399);
    Append16(key, driverKey, 399);
    static const char16_t kDriverDesc[] = u"DriverDesc";
    if (AUDDEV_ReadMachineText(key, kDriverDesc, out, outChars) != 1)
        out[0] = 0;
}

// ---- kernel streaming ------------------------------------------------------------------------

// Every kernel-streaming interface of a direction: asked again with room for all of them when
// the system found more than there was room for (devices may come between two asks).
std::vector<AudDevKsInterface> ReadKsInterfaces(int capture)
{
    // If 70 interfaces are found with room for 64, the vector grows to 86 and the system is asked
    // again. The 16 extra places allow for devices that arrive in between.
    std::vector<AudDevKsInterface> found(64);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int32_t n = Sys().ksInterfaces(capture, found.data(), (int32_t)found.size());
        if (n < 0)
            n = 0;
        if ((size_t)n <= found.size()) {
            found.resize((size_t)n);
            return found;
        }
        found.resize((size_t)n + 16);
    }
    return found;
}

// Here the wide name is the device name, or the driver description if there is none, and the long
// name is the interface name. Filter entries in the device lists differ: they keep the interface
// path there.
void BuildKsInterfaceList()
{
    RECLIST_Clear(&g_ksInterfaces);
    for (int pass = 0; pass < 2; ++pass) {
        int capture = pass == 0;
        const std::vector<AudDevKsInterface> found = ReadKsInterfaces(capture);
        for (size_t i = 0; i < found.size(); ++i) {
            const AudDevKsInterface& k = found[i];
            AudioDeviceDesc e = BlankEntry();
            e.type = capture ? AUDDEV_TYPE_KS_CAPTURE_IFACE : 0;
            char16_t name[256];
            Copy16(name, k.deviceName, 255);
            if (!name[0])
                ReadDriverDesc(k.driverKey, name, 256);
            SetNames(e, name, k.interfaceName);
            CopyAnsi(e.hardwareId, k.hardwareId, 128);
            // The list serves to find hardware ids by name, so an interface without one is left
            // out.
            if (e.hardwareId[0])
                ListAdd(g_ksInterfaces, e);
        }
    }
}

// The lookup uses the filter's own name and must come before the name is made unique, because a
// suffix such as " [A]" would match no interface. Ostra filters and names with no free suffix are
// left out.
void AddKsFilter(KsFilter* filter, int capture, DeviceList& target)
{
    AudioDeviceDesc e = BlankEntry();
    e.type = AUDDEV_TYPE_KS;
    SetNames(e, filter->name, filter->path);
    if (const AudioDeviceDesc* k = AUDDEV_FindKsInterface(filter->name, capture)) {
        CopyAnsi(e.hardwareId, k->hardwareId, 128);
        if (IsOstraId(e.hardwareId, nullptr))
            return;
    }
    if (AUDDEV_MakeKsNameUnique(e.wideName, filter->name, Data(target), target.count) != 0)
        return;
    // The wide name may have gained a suffix, so the ANSI copy made by SetNames is renewed.
    AUDDEV_WideToAnsi(e.name, e.wideName, sizeof e.name);
    ListAdd(target, e);
}

// The name falls back from interface to device to driver description. AUDDEV_FindKsInterface
// compares both names of the interface list, so a filter named by any of the three can still be
// matched to its hardware id.
void EnumKsFilters(int capture, DeviceList& target)
{
    const std::vector<AudDevKsInterface> found = ReadKsInterfaces(capture);
    for (size_t i = 0; i < found.size(); ++i) {
        const AudDevKsInterface& k = found[i];
        char16_t name[256];
        Copy16(name, k.interfaceName, 255);
        if (!name[0])
            Copy16(name, k.deviceName, 255);
        if (!name[0])
            ReadDriverDesc(k.driverKey, name, 256);
        KsFilter* filter = KSFilter_Open(k.path, name);
        if (!filter)
            continue;
        // Only filters with at least one pin in this direction are listed. The filter is open just
        // for this check and for copying its names, and is closed on both outcomes.
        if (KSFilter_EnumPins(filter, capture) == 0 && filter->pinCount > 0)
            AddKsFilter(filter, capture, target);
        KSFilter_Close(filter);
    }
}

// ---- WASAPI -----------------------------------------------------------------------------------

int ReadEndpointEntry(int32_t index, AudioDeviceDesc* e, int capture)
{
    *e = BlankEntry();
    char16_t friendly[256] = {}, iface[256] = {};
    int r = Sys().endpointNames(capture, index, friendly, iface);
    // The seam's negative codes are passed on unchanged, with the entry still blank.
    if (r != 0)
        return r;
    friendly[255] = iface[255] = 0;
    SetNames(*e, friendly, iface);
    e->type = AUDDEV_TYPE_WDM;
    e->id = index;
    e->channels = 2;
    // The adapter name links an endpoint to its kernel-streaming interface. Without a match the
    // hardware id stays empty and the endpoint is still accepted.
    if (const AudioDeviceDesc* k = AUDDEV_FindKsInterface(e->longWideName, capture))
        CopyAnsi(e->hardwareId, k->hardwareId, 128);
    int which = -1;
    if (IsOstraId(e->hardwareId, &which))
        return which == 0 ? -10 : -11;
    return 0;
}

// Looks at render endpoints only and, unlike ReadEndpointEntry, does not refuse Ostra ids, so a
// hidden device can still be found by its id. A result of 0 with an empty id means that no
// interface matched.
int EndpointHardwareId(int32_t index, char* out /*128*/)
{
    std::memset(out, 0, 128);
    char16_t friendly[256] = {}, iface[256] = {};
    int r = Sys().endpointNames(0, index, friendly, iface);
    if (r != 0)
        return r;
    iface[255] = 0;
    if (const AudioDeviceDesc* k = AUDDEV_FindKsInterface(iface, 0))
        CopyAnsi(out, k->hardwareId, 128);
    return 0;
}

// ---- MME -----------------------------------------------------------------------------------

// Fills the long names and the hardware id of an MME device from the endpoint whose
// "description (interface name)" starts with the MME name. -1 when the key is missing.
int CompleteMmeNames(AudioDeviceDesc& e, const char* direction)
{
    char16_t root[200] = {};
    Append16Ascii(root, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\", 199);
    Append16Ascii(root, direction, 199);
    // Only this many characters are compared, because MME cuts names to 31: "Speakers (High
    // Definition Audio" has to match "Speakers (High Definition Audio Device)".
    const int32_t nameLen = Len16(e.wideName);
    for (int32_t i = 0;; ++i) {
        char16_t sub[256] = {};
        int r = Sys().regSubkey(root, i, sub, 256);
        // Failure on the first subkey means that the key is missing, and -1 sends EnumMme to the
        // class-key check. A later failure ends the search like a normal end, with the long names
        // and the id left empty.
        if (r < 0)
            return i == 0 ? -1 : 0;
        if (r == 0)
            return 0;
        char16_t props[520] = {};
        Copy16(props, root, 519);
        Append16Ascii(props, "\\", 519);
        Append16(props, sub, 519);
        Append16Ascii(props, "\\Properties", 519);
        char16_t desc[2048] = {}, iface[2048] = {};
        // A subkey without an interface name is skipped, while a missing description only leaves
        // that part of the composed name empty.
        if (!AUDDEV_ReadMachineText(props, u"{b3f8fa53-0004-438e-9003-51a46e139bfc},6", iface, 2048))
            continue;
        if (!AUDDEV_ReadMachineText(props, u"{a45c254e-df1c-4efd-8020-67d146a850e0},2", desc, 2048))
            desc[0] = 0;
        // Two texts of up to 2,047 characters and the three added ones make 4,097, so the composed
        // name is not cut.
        char16_t composed[4200] = {};
        Copy16(composed, desc, 4199);
        Append16Ascii(composed, " (", 4199);
        Append16(composed, iface, 4199);
        Append16Ascii(composed, ")", 4199);
        if (Len16(composed) < nameLen ||
            std::memcmp(composed, e.wideName, (size_t)nameLen * sizeof(char16_t)) != 0)
            continue;
        Copy16(e.longWideName, iface, 255);
        AUDDEV_WideToAnsi(e.longName, e.longWideName, sizeof e.longName);
        char16_t id[2048] = {};
        if (AUDDEV_ReadMachineText(props, u"{83da6326-97a6-4088-9453-a1923f573b29},3", id, 2048)) {
            // Keeps what follows the last colon: "a:b:c" gives "c", and a text without a colon is
            // used whole.
            const char16_t* tail = id;
            for (const char16_t* p = id; *p; ++p)
                if (*p == u':')
                    tail = p + 1;
            AUDDEV_WideToAnsi(e.hardwareId, tail, sizeof e.hardwareId);
        }
        // The first matching endpoint ends the search, even if it had no id to read.
        return 0;
    }
}

// The class-key fall-back when the MMDevices key is missing.
int IsOstraDevice(AudioDeviceDesc& e)
{
    static const char16_t kClass[] =
        u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96C-E325-11CE-BFC1-08002BE10318}";
    for (int32_t i = 0;; ++i) {
        char16_t sub[256] = {};
        // Both the end of the subkeys and a key that cannot be opened end the search with "not an
        // Ostra device".
        if (Sys().regSubkey(kClass, i, sub, 256) != 1)
            return 0;
        char16_t key[400] = {};
        Copy16(key, kClass, 399);
        Append16Ascii(key, "\\", 399);
        Append16(key, sub, 399);
        char16_t matching[2025] = {}, driverDesc[2025] = {};
        if (!AUDDEV_ReadMachineText(key, u"MatchingDeviceId", matching, 2025) ||
            !AUDDEV_ReadMachineText(key, u"DriverDesc", driverDesc, 2025))
            continue;
        char matchingA[2048], descA[4096];
        AUDDEV_WideToAnsi(matchingA, matching, sizeof matchingA);
        AUDDEV_WideToAnsi(descA, driverDesc, sizeof descA);
        // The id alone is not enough, since the class key lists every device of the class; the
        // driver description must also contain the MME name, in any letter case.
        if (IsOstraId(matchingA, nullptr) && ContainsNoCase(descA, e.name)) {
            CopyAnsi(e.hardwareId, matchingA, 128);
            return 1;
        }
    }
}

// Entries are completed before they are judged, because the hardware id that tells an Ostra device
// comes from the registry and not from the capabilities.
void EnumMme(int capture, DeviceList& target)
{
    const char* direction = capture ? "Capture" : "Render";
    if (!(g_platform.options & AUDDEV_OPT_NO_WAVE_MAPPER)) {
        AudioDeviceDesc e = BlankEntry();
        char16_t caps[256] = {};
        int32_t channels = 0;
        // The capabilities decide whether the mapper is listed and give its channels; the name
        // they return is replaced by a fixed one.
        if (Sys().mmeCaps(capture, -1, caps, &channels) == 1) {
            SetNames(e, u"Windows Wave Mapper", nullptr);
            e.id = -1;
            e.channels = channels;
            e.type = AUDDEV_TYPE_MME;
            ListAdd(target, e);
        }
    }
    int32_t n = Sys().mmeCount(capture);
    for (int32_t id = 0; id < n; ++id) {
        AudioDeviceDesc e = BlankEntry();
        char16_t caps[256] = {};
        int32_t channels = 0;
        if (Sys().mmeCaps(capture, id, caps, &channels) != 1)
            continue;
        caps[255] = 0;
        SetNames(e, caps, nullptr);
        e.id = id;
        e.channels = channels;
        e.type = AUDDEV_TYPE_MME;
        int completed = CompleteMmeNames(e, direction);
        // The class key is searched only when the MMDevices key was missing. A device that was
        // simply not matched there has an empty id and is listed.
        bool ostra = completed == 0 ? IsOstraId(e.hardwareId, nullptr) : IsOstraDevice(e) == 1;
        if (!ostra)
            ListAdd(target, e);
    }
}

// Adds the back-ends in the order WASAPI, kernel streaming, MME. With
// AUDDEV_OPT_FIRST_BACKEND_ONLY the first one that leaves an entry in the list ends the work, so
// an enabled back-end without devices lets the next one try.
void BuildDirection(int capture, DeviceList& target)
{
    const uint32_t o = g_platform.options;
    bool skipKs = false;
    if (g_platform.wasapiAvailable) {
        // With a null endpoint this call appends to g_inputs or g_outputs by itself, so target
        // must be the list of the same direction.
        if (o & AUDDEV_OPT_WASAPI)
            AUDDEV_EnumEndpoints(0, nullptr, capture);
        if ((o & AUDDEV_OPT_FIRST_BACKEND_ONLY) && target.count > 0)
            return;
        // Depends on WASAPI being available, not on its being listed: kernel streaming is skipped
        // even if the WASAPI option is off or no endpoint was found.
        if (o & AUDDEV_OPT_NO_KS_WITH_WASAPI)
            skipKs = true;
    }
    if (g_platform.ksAvailable && !skipKs) {
        if (o & AUDDEV_OPT_KS)
            EnumKsFilters(capture, target);
        if ((o & AUDDEV_OPT_FIRST_BACKEND_ONLY) && target.count > 0)
            return;
    }
    if (o & AUDDEV_OPT_MME)
        EnumMme(capture, target);
}

const AudioDeviceDesc* At(const DeviceList& l, int32_t i)
{
    // The pointer leads into the list's own storage, so it must not be kept across a rebuild or
    // AUDDEV_Exit.
    return (i >= 0 && i < l.count) ? &Data(l)[i] : nullptr;
}

const AudioDeviceDesc* FindWdm(const DeviceList& l, const AudioDeviceDesc* entry)
{
    if (!entry)
        return nullptr;
    // The match is by exact wide name and type, so an entry of another back-end finds an endpoint
    // only if both carry the same name.
    for (int32_t i = 0; i < l.count; ++i)
        if (Data(l)[i].type == AUDDEV_TYPE_WDM && Equal16(Data(l)[i].wideName, entry->wideName))
            return &Data(l)[i];
    return nullptr;
}

}  // namespace

// Keeps the pointer and not a copy, so the structure must live as long as it is installed or in
// use.
void AUDDEV_SetSys(const AudDevSys* sys) { g_override = sys; }

const AudDevSys* AUDDEV_GetSys()
{
    // A running platform answers with the seam it started with; otherwise the answer is the one
    // the next AUDDEV_Init would take.
    if (g_up && g_sys)
        return g_sys;
    return g_override ? g_override : AUDDEV_SystemSys();
}

// Starts over if already up. The platform record is cleared and given its options before the
// seam's start fills in the rest, and the lists get their record size before anything is added to
// them.
int AUDDEV_Init(void* moduleInstance, uint32_t options)
{
    if (g_up)
        AUDDEV_Exit();
    std::memset(&g_platform, 0, sizeof g_platform);
    g_sys = g_override ? g_override : AUDDEV_SystemSys();
    std::strcpy(g_platform.mmcssTaskName, "Pro Audio");
    g_platform.options = options;
    g_platform.moduleInstance = moduleInstance;
    g_sys->start(&g_platform);
    const KsSys* ks = KSSYS_Get();
    // Kernel streaming counts as available only if pins can be created.
    g_platform.ksAvailable = ks && ks->createPin ? 1 : 0;
    RECLIST_Init(&g_ksInterfaces, sizeof(AudioDeviceDesc));
    RECLIST_Init(&g_inputs, sizeof(AudioDeviceDesc));
    RECLIST_Init(&g_outputs, sizeof(AudioDeviceDesc));
    for (int i = 0; i < 3; ++i)
        CopyAnsi(g_platform.ostraIds[i], AUDDEV_OSTRA_IDS[i], sizeof g_platform.ostraIds[i]);
    // Must be set before the lists are built, as AUDDEV_BuildLists returns at once while it is
    // false.
    g_up = true;
    AUDDEV_BuildLists();
    return 0;
}

void AUDDEV_Exit()
{
    if (!g_up)
        return;
    // The seam's end receives the platform record as start left it, so it has to run before the
    // record is cleared.
    g_sys->end(&g_platform);
    RECLIST_Free(&g_ksInterfaces);
    RECLIST_Free(&g_inputs);
    RECLIST_Free(&g_outputs);
    std::memset(&g_platform, 0, sizeof g_platform);
    g_up = false;
    g_sys = nullptr;
}

// Entry pointers handed out earlier are no longer valid after this.
void AUDDEV_BuildLists()
{
    if (!g_up)
        return;
    RECLIST_Clear(&g_inputs);
    RECLIST_Clear(&g_outputs);
    BuildKsInterfaceList();
    BuildDirection(1, g_inputs);
    BuildDirection(0, g_outputs);
    // Sorting comes last, so the suffixes of equal filter names follow the order in which the
    // system reported them.
    RECLIST_Sort(&g_inputs, AUDDEV_CompareDevices, nullptr);
    RECLIST_Sort(&g_outputs, AUDDEV_CompareDevices, nullptr);
}

const AudDevPlatform* AUDDEV_GetPlatform() { return &g_platform; }

// Null gives an empty name. AUDDEV_Init sets the default again, so a name has to be set after it.
void AUDDEV_SetMmcssTaskName(const char* name)
{
    CopyAnsi(g_platform.mmcssTaskName, name ? name : "", sizeof g_platform.mmcssTaskName);
}

int32_t AUDDEV_InputCount() { return g_inputs.count; }
const AudioDeviceDesc* AUDDEV_Input(int32_t i) { return At(g_inputs, i); }
int32_t AUDDEV_OutputCount() { return g_outputs.count; }
const AudioDeviceDesc* AUDDEV_Output(int32_t i) { return At(g_outputs, i); }
int32_t AUDDEV_KsInterfaceCount() { return g_ksInterfaces.count; }
const AudioDeviceDesc* AUDDEV_KsInterface(int32_t i) { return At(g_ksInterfaces, i); }

// Returns 1 when a belongs behind b and 0 in all other cases, including when it belongs in front.
// WASAPI entries come first, then kernel streaming, then MME. Names compare by UTF-16 unit, so
// "Zoom" comes before "audio".
int32_t AUDDEV_CompareDevices(void* /*context*/, const void* pa, const void* pb)
{
    const AudioDeviceDesc* a = static_cast<const AudioDeviceDesc*>(pa);
    const AudioDeviceDesc* b = static_cast<const AudioDeviceDesc*>(pb);
    auto rank = [](int32_t type) { return type == AUDDEV_TYPE_KS ? 1 : (type == AUDDEV_TYPE_MME ? 2 : 0); };
    int ra = rank(a->type), rb = rank(b->type);
    if (ra != rb)
        return ra > rb ? 1 : 0;
    for (int i = 0; i < 256; ++i) {
        char16_t ca = a->wideName[i], cb = b->wideName[i];
        if (ca != cb)
            return ca > cb ? 1 : 0;  // a shorter prefix has 0 here and comes first
        if (!ca)
            break;
    }
    return 0;
}

// Two passes make a match on the interface name win over a match on the device name, wherever the
// two stand in the list. The text must match exactly, letter case included.
const AudioDeviceDesc* AUDDEV_FindKsInterface(const char16_t* text, int capture)
{
    if (!text)
        return nullptr;
    const int32_t type = capture ? AUDDEV_TYPE_KS_CAPTURE_IFACE : 0;
    for (int32_t i = 0; i < g_ksInterfaces.count; ++i)
        if (Data(g_ksInterfaces)[i].type == type && Equal16(Data(g_ksInterfaces)[i].longWideName, text))
            return &Data(g_ksInterfaces)[i];
    for (int32_t i = 0; i < g_ksInterfaces.count; ++i)
        if (Data(g_ksInterfaces)[i].type == type && Equal16(Data(g_ksInterfaces)[i].wideName, text))
            return &Data(g_ksInterfaces)[i];
    return nullptr;
}

const AudioDeviceDesc* AUDDEV_FindKsInterfaceByName(const char* hardwareId)
{
    if (!hardwareId)
        return nullptr;
    // The comparison is on the hardware id, ignoring letter case, and covers render interfaces
    // only (type 0).
    for (int32_t i = 0; i < g_ksInterfaces.count; ++i)
        if (Data(g_ksInterfaces)[i].type == 0 && EqualNoCase(Data(g_ksInterfaces)[i].hardwareId, hardwareId))
            return &Data(g_ksInterfaces)[i];
    return nullptr;
}

const AudioDeviceDesc* AUDDEV_FindWdmInput(const AudioDeviceDesc* entry) { return FindWdm(g_inputs, entry); }
const AudioDeviceDesc* AUDDEV_FindWdmOutput(const AudioDeviceDesc* entry) { return FindWdm(g_outputs, entry); }

// Works in two ways. With a null endpoint it ignores the index, appends the visible endpoints of
// the direction to their list and returns 0. Otherwise it returns 1 and hands over the endpoint at
// that index, with a reference that the caller must release.
int AUDDEV_EnumEndpoints(int32_t index, void** endpoint, int capture)
{
    if (!g_up)
        return endpoint ? 0 : 0;
    if (!endpoint) {
        DeviceList& target = capture ? g_inputs : g_outputs;
        // The count is -1 when the endpoints cannot be enumerated, and the loop then does not run.
        int32_t n = Sys().endpointCount(capture);
        for (int32_t i = 0; i < n; ++i) {
            AudioDeviceDesc e;
            if (ReadEndpointEntry(i, &e, capture) == 0)
                ListAdd(target, e);
        }
        return 0;
    }
    *endpoint = nullptr;
    AudioDeviceDesc e;
    // The entry is read only for its result: an endpoint with unreadable names or an Ostra id is
    // not handed out.
    if (index < 0 || ReadEndpointEntry(index, &e, capture) != 0)
        return 0;
    *endpoint = Sys().endpointGet(capture, index);
    return *endpoint ? 1 : 0;
}

int AUDDEV_ReadEndpoint(int32_t index, AudioDeviceDesc* entry, int capture)
{
    if (!g_up || !entry)
        return -1;
    // The entry may be filled although the result is not 0, as with the two Ostra codes.
    return ReadEndpointEntry(index, entry, capture);
}

int AUDDEV_GetEndpointHardwareId(int32_t index, char* hardwareId)
{
    if (!g_up || !hardwareId)
        return -1;
    return EndpointHardwareId(index, hardwareId);
}

int AUDDEV_FindEndpointByHardwareId(const char* hardwareId, void** endpoint)
{
    if (!endpoint)
        return 0;
    *endpoint = nullptr;
    if (!g_up || !hardwareId)
        return 0;
    int32_t n = Sys().endpointCount(0);
    for (int32_t i = 0; i < n; ++i) {
        char id[128];
        // This comparison is exact, unlike the other id comparisons here, and the empty id of an
        // unmatched endpoint is refused before it. The first render endpoint that matches is
        // taken.
        if (EndpointHardwareId(i, id) == 0 && id[0] && std::strcmp(id, hardwareId) == 0) {
            *endpoint = Sys().endpointGet(0, i);
            return *endpoint ? 1 : 0;
        }
    }
    return 0;
}

int AUDDEV_ReadMachineText(const char16_t* keyPath, const char16_t* valueName, char16_t* out,
                           int32_t outChars)
{
    if (!out || outChars <= 0)
        return 0;
    out[0] = 0;
    // Goes through AUDDEV_GetSys and not Sys(), so it also works while the platform is down. The
    // last unit is then set to 0, which keeps the text terminated whatever the seam wrote.
    int r = AUDDEV_GetSys()->regReadText(keyPath, valueName, out, outChars);
    out[outChars - 1] = 0;
    return r == 1 ? 1 : 0;
}

void AUDDEV_WideToAnsi(char* out, const char16_t* wide, int32_t size)
{
    if (!out || size <= 0)
        return;
    // Clearing the buffer first makes a null text give an empty one and leaves no old bytes behind
    // a short name.
    std::memset(out, 0, (size_t)size);
    if (wide)
        STR_WideToAnsi(out, wide, (uint32_t)size);
    out[size - 1] = 0;
}

int AUDDEV_MakeKsNameUnique(char16_t* wideName, const char16_t* filterName,
                            const AudioDeviceDesc* list, int32_t count)
{
    // Only kernel-streaming entries count, so a filter may share its name with an endpoint or an
    // MME device.
    auto taken = [&](const char16_t* name) {
        for (int32_t i = 0; i < count; ++i)
            if (list[i].type == AUDDEV_TYPE_KS && Equal16(list[i].wideName, name))
                return true;
        return false;
    };
    if (!taken(wideName))
        return 0;
    // Three filters called "Line" become "Line", "Line [A]" and "Line [B]". Each candidate starts
    // from the filter's name again, so suffixes do not pile up. With all 26 letters taken the
    // result is -1 and the wide name is unchanged.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        char16_t candidate[256];
        Copy16(candidate, filterName, 255);
        const char suffix[5] = {' ', '[', letter, ']', 0};
        Append16Ascii(candidate, suffix, 255);
        if (!taken(candidate)) {
            Copy16(wideName, candidate, 255);
            return 0;
        }
    }
    return -1;
}
