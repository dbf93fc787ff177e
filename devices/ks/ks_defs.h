// The kernel-streaming records and constants the device layer speaks to audio filters,
// declared here with the layouts the drivers use on 64-bit Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/wave_format.h"

// Results, with the values of the system's HRESULTs.
typedef int32_t KsResult;
inline constexpr KsResult KSR_OK = 0;
inline constexpr KsResult KSR_FAIL = (KsResult)0x80004005u;
inline constexpr KsResult KSR_OUTOFMEMORY = (KsResult)0x8007000Eu;

inline constexpr uint32_t KSIOCTL_PROPERTY = 0x2F0003;      // FILE_DEVICE_KS, 0, NEITHER, ANY
inline constexpr uint32_t KSIOCTL_WRITE_STREAM = 0x2F8013;  // 4, NEITHER, WRITE
inline constexpr uint32_t KSIOCTL_READ_STREAM = 0x2F4017;   // 5, NEITHER, READ

inline constexpr uint32_t KSPROP_TYPE_GET = 1;
inline constexpr uint32_t KSPROP_TYPE_SET = 2;

// Pin property ids (KSPROPSETID_Pin).
enum : uint32_t {
    KSPROP_PIN_CINSTANCES = 0,
    KSPROP_PIN_CTYPES = 1,
    KSPROP_PIN_DATAFLOW = 2,
    KSPROP_PIN_DATARANGES = 3,
    KSPROP_PIN_INTERFACES = 5,
    KSPROP_PIN_MEDIUMS = 6,
    KSPROP_PIN_COMMUNICATION = 7,
    KSPROP_PIN_GLOBALCINSTANCES = 8,
    KSPROP_PIN_CATEGORY = 11,
    KSPROP_PIN_NAME = 12,
};
inline constexpr uint32_t KSPROP_CONNECTION_STATE = 0;  // KSPROPSETID_Connection

enum : int32_t { KSV_STATE_STOP = 0, KSV_STATE_ACQUIRE = 1, KSV_STATE_PAUSE = 2, KSV_STATE_RUN = 3 };
inline constexpr int32_t KSV_COMMUNICATION_SINK = 1;
inline constexpr int32_t KSV_DATAFLOW_IN = 1;
inline constexpr int32_t KSV_DATAFLOW_OUT = 2;
inline constexpr uint32_t KSV_PRIORITY_NORMAL = 0x40000000;
inline constexpr uint32_t KSV_INTERFACE_STANDARD_STREAMING = 0;
inline constexpr uint32_t KSV_MEDIUM_TYPE_ANYINSTANCE = 0;

extern const KswaGuid KSGUID_PROPSETID_PIN;
extern const KswaGuid KSGUID_PROPSETID_CONNECTION;
extern const KswaGuid KSGUID_INTERFACESETID_STANDARD;
extern const KswaGuid KSGUID_MEDIUMSETID_STANDARD;
extern const KswaGuid KSGUID_DATAFORMAT_TYPE_AUDIO;
extern const KswaGuid KSGUID_SPECIFIER_WAVEFORMATEX;
extern const KswaGuid KSGUID_CATEGORY_AUDIO;
extern const KswaGuid KSGUID_CATEGORY_RENDER;
extern const KswaGuid KSGUID_CATEGORY_CAPTURE;
extern const KswaGuid KSGUID_NULL;

// KSIDENTIFIER: a property, an interface or a medium.
struct KsIdentifier {
    KswaGuid set;
    uint32_t id;
    uint32_t flags;
};
static_assert(sizeof(KsIdentifier) == 24);

// KSP_PIN: a pin property request.
struct KsPinProperty {
    KsIdentifier property;
    uint32_t pinId;
    uint32_t reserved;
};
static_assert(sizeof(KsPinProperty) == 32);

struct KsMultipleItem {
    uint32_t size;   // bytes of the whole reply, this head included
    uint32_t count;  // items after the head
};
static_assert(sizeof(KsMultipleItem) == 8);

// KSDATARANGE and KSDATAFORMAT share this head.
struct alignas(8) KsDataRange {
    uint32_t formatSize;
    uint32_t flags;
    uint32_t sampleSize;
    uint32_t reserved;
    KswaGuid majorFormat;
    KswaGuid subFormat;
    KswaGuid specifier;
};
static_assert(sizeof(KsDataRange) == 64);

// KSDATARANGE_AUDIO: the head and the audio limits. Read the limits only when FormatSize
// covers them.
struct KsDataRangeAudio {
    KsDataRange range;
    uint32_t maximumChannels;
    uint32_t minimumBitsPerSample;
    uint32_t maximumBitsPerSample;
    uint32_t minimumSampleFrequency;
    uint32_t maximumSampleFrequency;
};
static_assert(offsetof(KsDataRangeAudio, maximumSampleFrequency) == 80);
inline constexpr uint32_t KS_DATARANGE_AUDIO_BYTES = 84;

struct KsPinCInstances {
    uint32_t possibleCount;
    uint32_t currentCount;
};

struct KsPinConnect {
    KsIdentifier interface_;
    KsIdentifier medium;
    uint32_t pinId;
    void* pinToHandle;
    uint32_t priorityClass;
    uint32_t prioritySubClass;
};
static_assert(sizeof(KsPinConnect) == 72);
static_assert(offsetof(KsPinConnect, pinToHandle) == 56);
// The pin-connect block: KSPIN_CONNECT, KSDATAFORMAT, then the wave format.
inline constexpr int32_t KS_PIN_CONNECT_WAVE_OFFSET = 72 + 64;
inline constexpr int32_t KS_PIN_CONNECT_BASE_BYTES = 72 + 64 + 18;  // + cbSize

// KSSTREAM_HEADER (64-bit layout).
struct KsStreamHeader {
    uint32_t size;
    uint32_t typeSpecificFlags;
    int64_t presentationTime;
    uint32_t presentationNumerator;
    uint32_t presentationDenominator;
    int64_t duration;
    uint32_t frameExtent;
    uint32_t dataUsed;
    void* data;
    uint32_t optionsFlags;
    uint32_t reserved;
};
static_assert(sizeof(KsStreamHeader) == 56);
static_assert(offsetof(KsStreamHeader, frameExtent) == 32);
static_assert(offsetof(KsStreamHeader, data) == 40);

// OVERLAPPED (64-bit layout).
struct KsOverlapped {
    uintptr_t internal;
    uintptr_t internalHigh;
    uint32_t offset;
    uint32_t offsetHigh;
    void* hEvent;
};
static_assert(sizeof(KsOverlapped) == 32);
