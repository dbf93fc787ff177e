/*
 * Decides which entries the device menu offers and what they say, and holds the tables for hot
 * keys and latency value names. A menu id carries its position: devices count up from
 * MENU_DEVICE_FIRST and ASIO drivers follow directly after them, so a chosen id can be turned back
 * into an index if the device count is unchanged. The functions work only on their arguments and
 * constant tables.
 */
#include "app/mw_menu_ids.h"

#include <cstring>

// Our own list: drivers that wrap this program's outputs and would feed A1 back into itself.
const std::uint8_t MenuAsioExcluded[MENU_ASIO_EXCLUDED][16] = {
    {0x3d, 0x1c, 0x52, 0x7a, 0x90, 0x11, 0x4e, 0x2b, 0xa1, 0x63, 0x0f, 0x8e, 0x55, 0xd2, 0x19, 0x01},
    {0x3d, 0x1c, 0x52, 0x7a, 0x90, 0x11, 0x4e, 0x2b, 0xa1, 0x63, 0x0f, 0x8e, 0x55, 0xd2, 0x19, 0x02},
    {0x3d, 0x1c, 0x52, 0x7a, 0x90, 0x11, 0x4e, 0x2b, 0xa1, 0x63, 0x0f, 0x8e, 0x55, 0xd2, 0x19, 0x03},
    {0x3d, 0x1c, 0x52, 0x7a, 0x90, 0x11, 0x4e, 0x2b, 0xa1, 0x63, 0x0f, 0x8e, 0x55, 0xd2, 0x19, 0x04},
    {0x3d, 0x1c, 0x52, 0x7a, 0x90, 0x11, 0x4e, 0x2b, 0xa1, 0x63, 0x0f, 0x8e, 0x55, 0xd2, 0x19, 0x05},
};

namespace {

bool Excluded(const std::uint8_t* clsid)
{
    for (const auto& e : MenuAsioExcluded)
        if (std::memcmp(e, clsid, 16) == 0)
            return true;
    return false;
}

} // namespace

std::int32_t MENU_DeviceMenuIds(std::int32_t isInput, std::int32_t isA1, std::int32_t deviceCount,
                                const std::uint8_t (*asioClsids)[16], std::int32_t asioCount,
                                std::int32_t* ids, std::int32_t capacity)
{
    std::int32_t n = 0;
    // Ids that no longer fit are dropped silently, so n is the number written and never exceeds a
    // valid capacity.
    auto add = [&](std::int32_t id) {
        if (n < capacity)
            ids[n++] = id;
    };
    // The range ends below MENU_DEVICE_REMOVE, so a long device list cannot produce the id of the
    // remove command.
    for (std::int32_t k = 0; k < deviceCount && MENU_DEVICE_FIRST + k < MENU_DEVICE_REMOVE; k++)
        add(MENU_DEVICE_FIRST + k);
    if (!isInput && isA1) {
        const std::int32_t drivers = asioCount < MENU_ASIO_MAX_DRIVERS ? asioCount : MENU_ASIO_MAX_DRIVERS;
        for (std::int32_t j = 0; j < drivers && asioClsids; j++) {
            // The id uses the driver's place in the full list, so an excluded driver leaves a gap:
            // with 3 devices and driver 0 excluded, driver 1 still gets MENU_DEVICE_FIRST + 4.
            const std::int32_t id = MENU_DEVICE_FIRST + deviceCount + j;
            if (id >= MENU_DEVICE_REMOVE)
                break;
            if (!Excluded(asioClsids[j]))
                add(id);
        }
        // Output A1 returns here, so its list has no remove entry.
        return n;
    }
    add(MENU_DEVICE_REMOVE);
    return n;
}

void MENU_DeviceItemText(std::int32_t type, const char16_t* name, char16_t* out, std::int32_t capacity)
{
    // A type outside these three yields an empty text even when a name is given; type 1 with
    // "Line" gives "MME: Line".
    const char* prefix = type == 1 ? "MME: " : type == 4 ? "WDM: " : type == 8 ? "KS: " : nullptr;
    std::int32_t n = 0;
    if (prefix && capacity > 0) {
        for (; *prefix && n < capacity - 1; prefix++)
            out[n++] = static_cast<char16_t>(*prefix);
        for (; name && *name && n < capacity - 1; name++)
            out[n++] = *name;
    }
    if (capacity > 0)
        out[n] = 0;
}

// The row index is the group number that MENU_HotKeyGroupWanted takes, so the two must keep the
// same order.
const HotKeyRow MenuHotKeys[MENU_HOTKEY_GROUPS][MENU_HOTKEYS_PER_GROUP] = {
    {{92, 0, 0xAD}, {91, 0, 0xAE}, {90, 0, 0xAF}},  // volume mute, down, up
    {{95, 2, 0x79}, {94, 2, 0x7A}, {93, 2, 0x7B}},  // Ctrl+F10, F11, F12
    {{96, 0, 0x74}, {97, 0, 0x75}, {99, 0, 0x77}},  // F5, F6, F8
};

bool MENU_HotKeyGroupWanted(std::int32_t group, std::int32_t volA1, std::int32_t volI1, std::int32_t fA1,
                            std::int32_t fI1, std::int32_t transport)
{
    // An option counts only when it is exactly 1; for the first two groups either of the two
    // options is enough.
    switch (group) {
    case 0: return volA1 == 1 || volI1 == 1;
    case 1: return fA1 == 1 || fI1 == 1;
    case 2: return transport == 1;
    default: return false;
    }
}

const char* MENU_CableLatencyValueName(std::int32_t driver)
{
    static const char* const kNames[3] = {"CorvaneSXOstra_Latency", "CorvaneSXAUXOstra_Latency",
                                          "Corvane100SXOstra3_Latency"};
    // An index outside 0 to 2 gives null, including the -1 that menuLatencyDriver uses for none,
    // so callers must check the result.
    return driver >= 0 && driver < 3 ? kNames[driver] : nullptr;
}
