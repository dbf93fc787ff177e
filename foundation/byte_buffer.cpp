/*
 * Manages two kinds of memory: a byte buffer that grows as data is appended, and a log text of
 * fixed size. Appends to the byte buffer first recompute its free count and write position from
 * used and capacity, then grow the storage if needed; when growing fails the storage is dropped,
 * and a later append can start afresh. The log text is allocated once by TXTBUF_Init and does not
 * grow. Its length is stored with release order after the bytes are in place, so a reader that
 * loads it with acquire order sees finished text.
 */
#include "foundation/byte_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t Step(const ByteBuffer* b)
{
    // Keeps RoundUp from dividing by zero.
    return b->growStep ? b->growStep : 1;
}

// (bytes / step + 1) x step, or 0 when that does not fit 32 bits.
uint32_t RoundUp(uint32_t bytes, uint32_t step)
{
    // One step is added even to an exact multiple, so spare room remains: with a step of 256, 1000
    // bytes give 1024 and 1024 bytes give 1280. The 64-bit sum makes an overflow visible.
    uint64_t n = (uint64_t(bytes) / step + 1) * step;
    return n > 0xFFFFFFFFu ? 0 : uint32_t(n);
}

void Empty(ByteBuffer* b)
{
    b->used = b->readPosition = b->writePosition = 0;
    b->free = b->capacity;
}

void DropStorage(ByteBuffer* b)
{
    std::free(b->data);
    b->data = nullptr;
    b->capacity = 0;
    Empty(b);
}

}  // namespace

int32_t BUF_ResetReserve(ByteBuffer* buffer, uint32_t bytes)
{
    if (!buffer) return -1;
    if (!buffer->data) {
        buffer->capacity = 0;
        Empty(buffer);
        return -2;
    }
    Empty(buffer);
    // Strictly greater, so that a byte is left beyond the requested count: a capacity of 1024 is
    // replaced when 1024 bytes are asked for.
    if (buffer->capacity > bytes) return 0;
    uint32_t size = RoundUp(bytes, Step(buffer));
    // The old block goes before the new one is allocated, so its contents are lost and the two are
    // not held together.
    DropStorage(buffer);
    if (!size) return -3;
    buffer->data = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!buffer->data) return -3;
    buffer->capacity = buffer->free = size;
    return 0;
}

// The bytes must not lie in the buffer's own storage, because growing may move or free it.
int32_t BUF_Append(ByteBuffer* buffer, const void* bytes, uint32_t count)
{
    if (!buffer) return -1;
    if (!count) return 0;
    if (!bytes) return -1;
    if (!buffer->data) buffer->capacity = 0;
    if (buffer->used > buffer->capacity) buffer->used = buffer->capacity;
    buffer->free = buffer->capacity - buffer->used;
    buffer->writePosition = buffer->used;
    if (buffer->free < count) {
        // With capacity 256, used 250 and a step of 256, appending 10 bytes adds 256: the capacity
        // becomes 512 and 252 bytes stay free.
        uint32_t more = RoundUp(count, Step(buffer));
        uint64_t size = uint64_t(buffer->capacity) + more;
        uint8_t* grown = nullptr;
        if (more && size <= 0xFFFFFFFFu) grown = static_cast<uint8_t*>(std::realloc(buffer->data, size_t(size)));
        if (!grown) {
            // A failed realloc leaves the old block allocated, so it is released here.
            DropStorage(buffer);
            return -1;
        }
        // realloc does not clear the added part, and the zero after the text depends on it.
        std::memset(grown + buffer->capacity, 0, more);
        buffer->data = grown;
        buffer->capacity = uint32_t(size);
        buffer->free += more;
    }
    std::memcpy(buffer->data + buffer->writePosition, bytes, count);
    buffer->used += count;
    buffer->writePosition = buffer->used;
    buffer->free -= count;
    return 0;
}

int32_t BUF_AppendText(ByteBuffer* buffer, const char* text)
{
    if (!text) return -1;
    return BUF_Append(buffer, text, uint32_t(std::strlen(text)));
}

void BUF_Free(ByteBuffer* buffer)
{
    if (!buffer) return;
    DropStorage(buffer);
}

// Overwrites the text pointer without freeing it, so call it on a new record or after TXTBUF_Free.
int32_t TXTBUF_Init(TextLogBuffer* log)
{
    if (!log) return -1;
    log->capacity = TXTBUF_CAPACITY;
    log->length = 0;
    log->changed = 0;
    log->lines = 0;
    log->overflowReported = 0;
    log->window = nullptr;
    log->text = static_cast<char*>(std::calloc(size_t(TXTBUF_CAPACITY) + TXTBUF_SPARE, 1));
    return log->text ? 0 : -1;
}

int32_t TXTBUF_AddLine(TextLogBuffer* log, const char* line, const char* lineEnd)
{
    if (!log || !log->text) return -2;
    if (!line) line = "";
    // The writer keeps its own copy of the length: a clear meanwhile can only shorten it.
    int32_t length = log->length.load(std::memory_order_acquire);
    if (length < 0 || length > log->capacity) length = 0;
    size_t n = std::strlen(line);
    if (n > size_t(log->capacity - length)) {
        if (!log->overflowReported) {
            // length is at most the capacity here, so the spare bytes always leave room for the
            // whole notice.
            std::snprintf(log->text + length, TXTBUF_SPARE, "****** Not Enough Memory in TXT Buffer (%i char / %i max)*******",
                          int(length), int(log->capacity));
            log->overflowReported = 1;
            log->changed.store(1, std::memory_order_release);
        }
        return -1;
    }
    log->lines++;
    std::memcpy(log->text + length, line, n);
    length += int32_t(n);
    log->text[length] = 0;
    // Looks at the whole text, not just the new line: an empty line added after a '\n' gets no
    // line end of its own.
    bool ended = (length >= 1 && log->text[length - 1] == '\n') || (length >= 2 && log->text[length - 2] == '\r');
    if (!ended && lineEnd) {
        // The spare bytes past the capacity take the line end.
        size_t e = std::strlen(lineEnd);
        if (e > 2) e = 2;
        std::memcpy(log->text + length, lineEnd, e);
        length += int32_t(e);
    }
    log->text[length] = 0;
    log->length.store(length, std::memory_order_release);
    log->changed.store(1, std::memory_order_release);
    return 0;
}

int32_t TXTBUF_Clear(TextLogBuffer* log)
{
    if (!log) return -1;
    if (!log->text) return -2;
    // The length drops first, so a reader that loads it from here on finds an empty text while the
    // bytes are wiped.
    log->length.store(0, std::memory_order_release);
    log->lines = 0;
    log->overflowReported = 0;
    std::memset(log->text, 0, size_t(log->capacity) + TXTBUF_SPARE);
    log->changed.store(0, std::memory_order_release);
    return 0;
}

int32_t TXTBUF_Free(TextLogBuffer* log)
{
    if (!log) return -1;
    // The window shows this text, so it has to be gone before the memory is freed.
    if (log->window) SYS_CloseWindowNow(log->window);
    if (log->text) {
        std::memset(log->text, 0, size_t(log->capacity) + TXTBUF_SPARE);
        std::free(log->text);
    }
    log->text = nullptr;
    log->capacity = 0;
    log->length = 0;
    log->changed = 0;
    log->lines = 0;
    log->overflowReported = 0;
    log->window = nullptr;
    return 0;
}
