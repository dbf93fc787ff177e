// A simulated kernel-streaming driver behind the KsSys seam: filters with pins, their
// property replies as multiple-item layouts, data ranges, pin creation that refuses formats
// outside the ranges, pending and timed-out requests, and malformed replies on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/ks/ks_defs.h"
#include "devices/ks/ks_sys.h"

struct SimRange {
    uint32_t maxChannels = 2;
    uint32_t minBits = 16, maxBits = 16;
    uint32_t minRate = 44100, maxRate = 44100;
    KswaGuid subFormat = KSWA_SUBTYPE_PCM;
    KswaGuid majorFormat = KSGUID_DATAFORMAT_TYPE_AUDIO;
    KswaGuid specifier = KSGUID_SPECIFIER_WAVEFORMATEX;
    uint32_t formatSize = 88;  // sizeof KSDATARANGE_AUDIO with its padding
};

// How one property of a pin is answered.
enum class SimReply {
    Normal,
    Fail,            // the request fails
    Pending,         // answered late: ERROR_IO_PENDING, then completed and signalled
    NeverComplete,   // pending, completes only when cancelled
    IgnoresCancel,   // pending, never completes, not even after a cancel
    ShortReply,      // fewer bytes than the value or the multiple-item head
    CountTooBig,     // multiple-item count beyond the reply
    SizeTooBig,      // multiple-item size beyond the bytes returned
    RangeSizeZero,   // a data range with FormatSize 0
    RangeSizeHuge,   // a data range reaching past the reply
    Truncates,       // a reply longer than the buffer is cut to it and reported as done
};

struct SimPin {
    int32_t communication = KSV_COMMUNICATION_SINK;
    int32_t dataFlow = KSV_DATAFLOW_IN;
    bool streamingInterface = true;
    bool standardMedium = true;
    std::vector<SimRange> ranges = {SimRange()};
    std::u16string name = u"Pin";
    std::map<uint32_t, SimReply> replies;  // by KSPROP_PIN_* id
    // Formats inside the ranges that the pin still refuses when this says no.
    std::function<bool(uint32_t rate, uint32_t channels, uint32_t bits)> accepts;
    int32_t createError = 0;               // non-zero: KsCreatePin answers this
    bool handleOnError = false;            // and still hands out a handle
};

struct SimFilter {
    std::u16string path;
    std::vector<SimPin> pins;
    bool openFails = false;
};

struct SimAttempt {
    int32_t pinId;
    uint32_t rate, channels, bits, validBits, mask;
    KswaGuid subFormat;
    uint32_t access;
    bool accepted;
};

// Streaming on a pin: submitted packets complete one at a time, in order, on the simulator's
// own clock (one packet per period). Render packets go to a sink, capture packets are filled
// from a source; faults on demand.
struct SimStreaming {
    int periodMs = 5;
    std::vector<uint8_t> sink;      // render: bytes of the completed packets, in completion order
    std::vector<uint8_t> source;    // capture: handed out in order, zeros past the end
    size_t sourceAt = 0;
    int refuseFrom = -1;            // submissions from this one on (0-based) fail
    int lateAt = -1;                // this completion (0-based) comes lateMs later
    int lateMs = 0;
    int shortAt = -1;               // capture: this completion fills only shortBytes
    uint32_t shortBytes = 0;
    int submissions = 0;
    int completions = 0;
    int maxOutstanding = 0;         // most packets the device held at once
    bool hold = false;              // the device keeps what it holds and completes nothing
    int eventsClosedWhileLent = 0;  // events closed while a request the device holds uses them
};

class KsSim {
public:
    KsSim();
    ~KsSim();
    void Install(bool withCreatePin = true);  // makes this the KsSys in use
    static KsSim* Current();

    SimFilter& AddFilter(const std::u16string& path);
    std::vector<SimFilter> filters;

    std::vector<SimAttempt> attempts;       // every KsCreatePin call
    std::vector<int32_t> pinStates;         // KSPROPERTY_CONNECTION_STATE sets
    int openHandles = 0;
    int liveEvents = 0;
    int ioctls = 0;
    int cancels = 0;
    // Requests the device still holds (IgnoresCancel), with the buffers it was lent.
    struct Held {
        void* out;
        uint32_t outSize;
        KsOverlapped* overlapped;
    };
    std::vector<Held> held;
    // Writes into every held buffer, as a late device would (memory checkers see misuse).
    void CompleteHeldLate();

    SimStreaming streaming;         // read and changed under Lock() while the clock runs
    std::mutex& Lock() { return lock_; }
    int Completions();
    int Outstanding();  // stream requests the device holds now
    // Stops the packet clock (the destructor does it too).
    void StopClock();
    // The sink as a WAV file, and a WAV file's data as the source; false when not possible.
    bool WriteSinkWav(const std::string& path, int rate, int channels, int bits);
    bool LoadSourceWav(const std::string& path);

    // Seam entry points.
    static void* Open(const char16_t* path);
    static void Close(void* handle);
    static int Ioctl(void* handle, uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned, KsOverlapped* overlapped);
    static int OverlappedResult(void* handle, KsOverlapped* overlapped, uint32_t* bytes);
    static void CancelIo(void* handle, KsOverlapped* overlapped);
    static void* CreateEvent(int manualReset);
    static void CloseEvent(void* event);
    static void SetEvent(void* event);
    static void ResetEvent(void* event);
    static int WaitEvent(void* event, uint32_t ms);
    static int WaitAny(void* const* events, int32_t count, uint32_t ms);
    static int32_t CreatePin(void* filter, const void* connect, uint32_t access, void** pin);

private:
    struct StreamRequest {
        void* pin;
        KsStreamHeader* header;
        KsOverlapped* overlapped;
        void* event;  // the request's event, as it was at submission
        bool read;
    };
    void ClockLoop();
    // A fixed ring: the submissions come from the stream thread, which must not allocate.
    StreamRequest streamPending_[16];
    int pendingHead_ = 0, pendingCount_ = 0;
    std::thread clock_;
    bool clockStop_ = false;
    std::mutex lock_;
    std::map<KsOverlapped*, std::pair<void*, uint32_t>> pending_;  // cancellable: event, bytes
    struct Handle;
    std::vector<Handle*> handles_;
};
