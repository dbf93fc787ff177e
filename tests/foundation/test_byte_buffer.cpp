// Growth of the byte buffer (steps, exact fits, a file of exactly the old capacity read in and
// scanned) and the text log's line ends, overflow notice and clear.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/byte_buffer.h"
#include "foundation/file.h"
#include "foundation/xml.h"
#include "scratch_dir.h"

namespace {

// Makes a buffer that is empty, zeroed and owns its storage. The storage comes from the heap
// because the buffer may replace it when it grows, and each test releases it with BUF_Free.
ByteBuffer Owned(uint32_t capacity, uint32_t step)
{
    ByteBuffer b{};
    b.data = static_cast<uint8_t*>(std::calloc(capacity, 1));
    b.capacity = b.free = capacity;
    b.growStep = step;
    return b;
}

// Checks up to the capacity and not just one terminator. With from equal to the capacity there is
// nothing to check and the result is true, as in the exact-fit cases.
bool ZeroFrom(const ByteBuffer& b, uint32_t from)
{
    for (uint32_t i = from; i < b.capacity; ++i)
        if (b.data[i]) return false;
    return true;
}

TEST(ByteBuffer, AppendGrowsInWholeSteps)
{
    // Once the free room is too small, the growth is count / step + 1 steps, taken from the count
    // and not from the shortfall. For 70000 bytes and a step of 32768 that is 2 + 1 = 3 steps. In
    // the last row one byte is lacking, yet 65537 / 16384 + 1 = 5 steps are added.
    struct Case {
        uint32_t capacity, step, used, count, grown;
    } cases[] = {
        {65536, 65536, 65500, 100, 131072},   // 100 / 64 KiB + 1 steps
        {65536, 65536, 65500, 36, 65536},     // fills the storage exactly: no growth
        {65536, 65536, 65500, 37, 131072},
        {262144, 32768, 262000, 70000, 262144 + 3 * 32768},
        {65536, 16384, 0, 65536, 65536},
        {65536, 16384, 0, 65537, 65536 + 5 * 16384},
    };
    for (const Case& c : cases) {
        ByteBuffer b = Owned(c.capacity, c.step);
        std::vector<uint8_t> fill(c.used, 'u'), more(c.count, 'm');
        // The data() of an empty vector may be null, so nothing is appended when the case starts
        // empty.
        if (c.used) {
            ASSERT_EQ(0, BUF_Append(&b, fill.data(), c.used));
        }
        ASSERT_EQ(0, BUF_Append(&b, more.data(), c.count));
        EXPECT_EQ(c.grown, b.capacity) << c.used << " + " << c.count;
        EXPECT_EQ(c.used + c.count, b.used);
        // Appending keeps the write position at the end of the bytes and free in step with the
        // capacity. A change to one of these fields must carry the others along.
        EXPECT_EQ(b.used, b.writePosition);
        EXPECT_EQ(b.capacity - b.used, b.free);
        EXPECT_EQ('m', b.data[b.used - 1]);
        EXPECT_TRUE(ZeroFrom(b, b.used)) << "the bytes after the text are zero";
        BUF_Free(&b);
    }
}

TEST(ByteBuffer, AppendFromNoStorageAndBadArguments)
{
    ByteBuffer b{};
    b.growStep = 1000;
    // A count of 0 succeeds and adds nothing.
    EXPECT_EQ(0, BUF_Append(&b, "abc", 0));
    EXPECT_EQ(0, BUF_AppendText(&b, "<a/>"));
    // The first append allocates the storage itself: 4 / 1000 + 1 is one step.
    EXPECT_EQ(1000u, b.capacity);
    EXPECT_EQ(4u, b.used);
    // Reading it as a C string works because the rest of the storage is zero.
    EXPECT_STREQ("<a/>", reinterpret_cast<char*>(b.data));
    // The refusals return -1. The buffer still has its storage afterwards, which BUF_Free then
    // releases and clears from the fields.
    EXPECT_EQ(-1, BUF_Append(&b, nullptr, 3));
    EXPECT_EQ(-1, BUF_Append(nullptr, "x", 1));
    BUF_Free(&b);
    EXPECT_EQ(nullptr, b.data);
    EXPECT_EQ(0u, b.capacity);
}

TEST(ByteBuffer, ResetReserveKeepsAZeroAfterTheBytes)
{
    // The capacity has to be greater than the requested bytes, not just equal: 65535 fits in 65536
    // with its zero, while 65536 needs another step.
    struct Case {
        uint32_t capacity, step, bytes, after;
    } cases[] = {
        {65536, 65536, 100000, 131072},
        {65536, 65536, 65535, 65536},
        {65536, 65536, 65536, 131072},   // exactly the capacity: one more step for the zero
        {262144, 32768, 262144, 294912},
        {262144, 32768, 1000, 262144},
    };
    for (const Case& c : cases) {
        ByteBuffer b = Owned(c.capacity, c.step);
        ASSERT_EQ(0, BUF_AppendText(&b, "old text"));
        // Moved away from 0 so that the check below shows that the reset rewinds it.
        b.readPosition = 3;
        ASSERT_EQ(0, BUF_ResetReserve(&b, c.bytes));
        EXPECT_EQ(c.after, b.capacity) << c.bytes;
        EXPECT_EQ(0u, b.used);
        EXPECT_EQ(0u, b.readPosition);
        EXPECT_EQ(0u, b.writePosition);
        EXPECT_EQ(b.capacity, b.free);
        // Storage that is kept may still hold the old text, so the zeros are expected only after
        // growth.
        if (c.after != c.capacity) {
            EXPECT_TRUE(ZeroFrom(b, 0)) << "new storage is zeroed";
        }
        BUF_Free(&b);
    }
    EXPECT_EQ(-1, BUF_ResetReserve(nullptr, 10));
    ByteBuffer none{};
    none.growStep = 16;
    // Unlike an append, a reset does not create the first storage, even though a step is set.
    EXPECT_EQ(-2, BUF_ResetReserve(&none, 10));
    // One step gives 0x80000010 bytes, too few for the request, and a second one passes 2^32. The
    // call fails and also gives up the old storage, so there is nothing left to free.
    ByteBuffer huge = Owned(16, 0x80000000u);
    EXPECT_EQ(-3, BUF_ResetReserve(&huge, 0xFFFFFFF0u)) << "does not fit 32 bits";
    EXPECT_EQ(nullptr, huge.data);
    EXPECT_EQ(0u, huge.capacity);
}

// A settings file of exactly the work buffer's size read into it and scanned: the scanner's
// byte past the end is the buffer's zero.
TEST(ByteBuffer, FileOfExactlyTheCapacityIsZeroTerminated)
{
    ScratchDir d("bytebuf");
    const uint32_t kSize = 262144;
    std::string text = "<Settings a=\"1\">";
    // 12 is the length of the closing tag with its line feed, so the text comes to exactly kSize.
    text += std::string(kSize - text.size() - 12, ' ');
    text += "</Settings>\n";
    ASSERT_EQ(kSize, text.size());
    std::u16string p = d.In(u"exact.xml");
    ASSERT_EQ(1, FILE_WriteAll(p.c_str(), text.data(), int32_t(text.size())));

    ByteBuffer b = Owned(kSize, 32768);
    int64_t size = 0;
    ASSERT_EQ(1, FILE_GetSizeByPath(p.c_str(), &size));
    // The size equals the capacity, so this adds a step of 32768 and leaves room for the zero
    // behind the text. Reading without it would fill the storage to its last byte.
    ASSERT_EQ(0, BUF_ResetReserve(&b, uint32_t(size)));
    ASSERT_GT(b.capacity, uint32_t(size));
    ASSERT_EQ(1, FILE_ReadAll(p.c_str(), b.data, int32_t(size)));
    // The file is read straight into the storage, past the append calls, so the length is set by
    // hand.
    b.used = uint32_t(size);
    EXPECT_EQ(0, b.data[size]);
    XmlCursor c{reinterpret_cast<const char*>(b.data), int32_t(size), 0, 0};
    char name[XML_NAME_BYTES], value[XML_VALUE_BYTES];
    ASSERT_EQ(0, XML_NextTag(&c, name, nullptr, 0));
    EXPECT_STREQ("Settings", name);
    EXPECT_EQ(0, XML_GetAttribute(&c, "a", value));
    EXPECT_STREQ("1", value);
    // The last tag of the text comes with 1 instead of 0, but its name is still delivered, with
    // the slash in front.
    EXPECT_EQ(1, XML_NextTag(&c, name, nullptr, 0));
    EXPECT_STREQ("/Settings", name);
    BUF_Free(&b);
}

// Gives each test a fresh log. The ASSERT in SetUp keeps a test from running when the storage
// could not be set up.
class TextLog : public ::testing::Test {
protected:
    TextLogBuffer log;
    void SetUp() override { ASSERT_EQ(0, TXTBUF_Init(&log)); }
    void TearDown() override { TXTBUF_Free(&log); }
};

TEST_F(TextLog, LineEnds)
{
    EXPECT_EQ(TXTBUF_CAPACITY, log.capacity);
    EXPECT_EQ(0, TXTBUF_AddLine(&log, "abc", "\r\n"));
    EXPECT_EQ(5, log.length.load());
    EXPECT_EQ(0, TXTBUF_AddLine(&log, "done\r\n", "\r\n"));
    // 5 + 6 bytes: the text brings its own line end and is stored as it is.
    EXPECT_EQ(11, log.length.load()) << "no second line end";
    EXPECT_EQ(0, TXTBUF_AddLine(&log, "unix\n", "\r\n"));
    EXPECT_EQ(0, TXTBUF_AddLine(&log, "cr\rx", "\r\n")) << "second-to-last byte is CR: no line end";
    EXPECT_STREQ("abc\r\ndone\r\nunix\ncr\rx", log.text);
    // Each successful call counts as a line, including the last one, which got no line end.
    EXPECT_EQ(4, log.lines);
    EXPECT_EQ(1, log.changed.load());
    EXPECT_EQ(0, TXTBUF_Clear(&log));
    EXPECT_EQ(0, log.length.load());
    EXPECT_EQ(0, log.changed.load());
    EXPECT_EQ(0, log.lines);
    EXPECT_EQ(0, log.text[0]);
}

// A full log refuses lines, writes its notice once where the next line would go, and takes a
// line that fits over the notice. The capacity and its spare bytes are never passed.
TEST_F(TextLog, OverflowNoticeOnceThenOverwritten)
{
    // With its line end a line takes 1002 bytes. The loop stops when less than that is left, which
    // is 484 bytes of the 1048576.
    std::string line(1000, 'x');
    while (log.length.load() + 1002 <= log.capacity) ASSERT_EQ(0, TXTBUF_AddLine(&log, line.c_str(), "\r\n"));
    // Leaves exactly 10 bytes: 484 - 10 = 474 characters, added without a line end because the
    // last argument is null.
    std::string filler(size_t(log.capacity - log.length.load() - 10), 'f');
    ASSERT_EQ(0, TXTBUF_AddLine(&log, filler.c_str(), nullptr));
    int32_t length = log.length.load();
    ASSERT_EQ(10, log.capacity - length);
    int32_t lines = log.lines;

    std::string twenty(20, 'z');
    // 20 characters and the line end need 22 bytes where 10 are left. Neither the length nor the
    // line count moves.
    EXPECT_EQ(-1, TXTBUF_AddLine(&log, twenty.c_str(), "\r\n"));
    EXPECT_EQ(length, log.length.load());
    EXPECT_EQ(lines, log.lines);
    std::string notice = "****** Not Enough Memory in TXT Buffer (" + std::to_string(length) + " char / 1048576 max)*******";
    // The notice sits behind the counted text and is longer than the 10 bytes left, so it runs
    // into the spare bytes after the capacity.
    EXPECT_EQ(notice, std::string(log.text + length));
    // A marker in the notice's first byte: writing the notice again would replace it with a star.
    log.text[length] = '!';
    EXPECT_EQ(-1, TXTBUF_AddLine(&log, twenty.c_str(), "\r\n"));
    EXPECT_EQ('!', log.text[length]) << "the notice is written once";
    log.text[length] = '*';

    EXPECT_EQ(0, TXTBUF_AddLine(&log, "12345678", "\r\n")) << "8 bytes and a line end fill it exactly";
    EXPECT_EQ(log.capacity, log.length.load());
    EXPECT_STREQ("12345678\r\n", log.text + length);
    // At full capacity even one character is refused, while the empty line below needs no room.
    EXPECT_EQ(-1, TXTBUF_AddLine(&log, "y", "\r\n"));
    EXPECT_EQ(0, TXTBUF_AddLine(&log, "", "")) << "an empty line still fits";
    // The very last spare byte is still zero, so neither the notice nor the lines ran to the end
    // of the storage.
    EXPECT_EQ(0, log.text[log.capacity + TXTBUF_SPARE - 1]);
}

// The codes tell two cases apart: -2 for a log without storage and -1 for a null pointer. Freeing
// a log that has no storage succeeds.
TEST(TextLogBuffer, CallsWithoutStorage)
{
    TextLogBuffer log{};
    EXPECT_EQ(-2, TXTBUF_AddLine(&log, "a", "\r\n"));
    EXPECT_EQ(-2, TXTBUF_Clear(&log));
    EXPECT_EQ(-1, TXTBUF_Clear(nullptr));
    EXPECT_EQ(0, TXTBUF_Free(&log));
    EXPECT_EQ(-1, TXTBUF_Free(nullptr));
    EXPECT_EQ(-1, TXTBUF_Init(nullptr));
}

}  // namespace
