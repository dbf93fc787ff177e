// A growable byte buffer in which XML files are built and read, and the 1 MiB text of
// CR LF lines that a log window shows.
#pragma once
#include <atomic>
#include <cstdint>

struct ByteBuffer {
    uint8_t* data;
    uint32_t capacity;
    uint32_t used;
    uint32_t free;           // capacity - used
    uint32_t readPosition;   // kept for readers; cleared by a reset
    uint32_t writePosition;  // where the next append goes (equals used)
    uint32_t growStep;       // storage grows in whole multiples of this (0 counts as 1)
};

// Empties the buffer and makes sure it holds bytes and a zero after them: when the storage is
// not larger than bytes it becomes (bytes / growStep + 1) x growStep zeroed bytes, so a file
// of exactly the old capacity read into it is still followed by a zero. 0 ok; -1 no buffer;
// -2 no storage (the owner gives the first one); -3 out of memory (the buffer is then left
// without storage, capacity 0).
int32_t BUF_ResetReserve(ByteBuffer* buffer, uint32_t bytes);
// Appends count bytes; when fewer than count bytes are free the storage grows by
// (count / growStep + 1) x growStep zeroed bytes, so the text is zero-terminated as long as
// used < capacity. Works from no storage. 0 ok (also for
// count 0); -1 no data or out of memory (the buffer is then left empty, without storage).
int32_t BUF_Append(ByteBuffer* buffer, const void* bytes, uint32_t count);
// Zero-terminated text without its zero.
int32_t BUF_AppendText(ByteBuffer* buffer, const char* text);
// Releases the storage and clears the record (the grow step is kept).
void BUF_Free(ByteBuffer* buffer);

enum : int32_t { TXTBUF_CAPACITY = 0x100000, TXTBUF_SPARE = 512 };

struct TextLogBuffer {
    int32_t capacity;                // characters of text
    char* text;                      // capacity + spare bytes, zeroed
    std::atomic<int32_t> length;     // bytes of text
    std::atomic<int32_t> changed;    // 1 after every change, 0 after a clear; read by the window
    int32_t lines;                   // lines added
    int32_t overflowReported;        // 1 once the overflow notice was written
    void* window;                    // the log window showing this buffer, or none
};

// 0 ok; -1 no record or no memory.
int32_t TXTBUF_Init(TextLogBuffer* log);
// Appends the line, and lineEnd unless the text then ends in '\n' or its second-to-last byte
// is '\r'. A line that does not fit returns -1 and writes a notice once where the next line
// would go (the length is kept, so a later line that fits overwrites it). 0 ok; -1 no room;
// -2 no storage.
int32_t TXTBUF_AddLine(TextLogBuffer* log, const char* line, const char* lineEnd);
// 0 ok; -1 no record; -2 no storage.
int32_t TXTBUF_Clear(TextLogBuffer* log);
// Closes the log window (synchronously) when one is open, then frees the text. 0; -1 no record.
int32_t TXTBUF_Free(TextLogBuffer* log);

// Closes a window and returns when it has handled the close (no-op off Windows).
void SYS_CloseWindowNow(void* window);
