// Identifiers and texts of the device menu of a device slot, and the hot-key groups.
#pragma once

#include <cstdint>

enum {
    MENU_DEVICE_FIRST = 1024,
    MENU_DEVICE_REMOVE = 1280,       // "- remove device selection -"; items stay below it
    MENU_ASIO_MAX_DRIVERS = 96,
    MENU_ASIO_EXCLUDED = 5,
};

// Class identifiers of ASIO drivers never offered for A1 (compared byte for byte).
extern const std::uint8_t MenuAsioExcluded[MENU_ASIO_EXCLUDED][16];

// The identifiers of a device menu in item order: deviceCount entries of the slot's list
// (1024 + k), then for A1 the ASIO drivers not excluded (1024 + deviceCount + j, j below 96),
// for the other slots the remove item. Identifiers that would reach the remove identifier are
// left out. asioClsids may be null when asioCount is 0. Returns the number written (at most
// capacity).
std::int32_t MENU_DeviceMenuIds(std::int32_t isInput, std::int32_t isA1, std::int32_t deviceCount,
                                const std::uint8_t (*asioClsids)[16], std::int32_t asioCount,
                                std::int32_t* ids, std::int32_t capacity);

// "MME: %s", "WDM: %s", "KS: %s" of the back-end type and the wide name; empty for other
// types. out holds capacity wide characters with the end.
void MENU_DeviceItemText(std::int32_t type, const char16_t* name, char16_t* out, std::int32_t capacity);

// The hot-key groups: volume keys, function keys, transport keys.
enum { MENU_HOTKEY_GROUPS = 3, MENU_HOTKEYS_PER_GROUP = 3 };
struct HotKeyRow {
    std::int32_t id;
    std::uint32_t modifiers;   // MOD_CONTROL = 2
    std::uint32_t key;         // virtual-key code
};
extern const HotKeyRow MenuHotKeys[MENU_HOTKEY_GROUPS][MENU_HOTKEYS_PER_GROUP];
// Whether the options ask for group g.
bool MENU_HotKeyGroupWanted(std::int32_t group, std::int32_t volA1, std::int32_t volI1, std::int32_t fA1,
                            std::int32_t fI1, std::int32_t transport);

// The virtual drivers' maximum-latency value names ("<hardware id>_Latency"); null for other
// driver numbers.
const char* MENU_CableLatencyValueName(std::int32_t driver);
