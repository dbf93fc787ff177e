// Whole-file and handle routines, positions past 4 GiB on sparse files, the directory-path
// creator, and the replace-by-rename of FILE_WriteAll (a failed write keeps the old file).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "scratch_dir.h"

namespace {

// Reads a small file back through the routines under test. A failure comes back as a marker
// string, so a failed comparison shows whether the size query or the read went wrong. Size 0 skips
// FILE_ReadAll, so an empty file gives an empty string.
std::string Content(const std::u16string& path)
{
    int64_t size = -1;
    if (!FILE_GetSizeByPath(path.c_str(), &size)) return "<missing>";
    std::string s(size_t(size), '\0');
    if (size && !FILE_ReadAll(path.c_str(), s.data(), int32_t(size))) return "<unreadable>";
    return s;
}

// A null size pointer asks only whether the query succeeds. A file held without sharing counts as
// absent too, because its size query fails.
bool Exists(const std::u16string& path)
{
    return FILE_GetSizeByPath(path.c_str(), nullptr) == 1;
}

TEST(FileRoutines, WholeFileWriteAndRead)
{
    ScratchDir d("file");
    std::u16string p = d.In(u"whole.xml");
    EXPECT_EQ(0, FILE_ReadAll(p.c_str(), nullptr, 0)) << "missing file";
    EXPECT_EQ(0, FILE_GetSizeByPath(p.c_str(), nullptr)) << "missing file";
    ASSERT_EQ(1, FILE_WriteAll(p.c_str(), "first version", 13));
    ASSERT_EQ(1, FILE_WriteAll(p.c_str(), "second", 6)) << "an existing file is replaced";
    EXPECT_EQ("second", Content(p));
    EXPECT_FALSE(Exists(p + u".tmp")) << "no temporary file left";
    // A count of zero is a valid write that leaves an empty file, while the negative count below
    // is refused.
    EXPECT_EQ(1, FILE_WriteAll(p.c_str(), "", 0));
    EXPECT_EQ("", Content(p));
    EXPECT_EQ(0, FILE_WriteAll(p.c_str(), "x", -1));
    EXPECT_EQ(0, FILE_WriteAll(nullptr, "x", 1));

    ASSERT_EQ(1, FILE_WriteAll(p.c_str(), "0123456789", 10));
    // Exactly the count asked for arrives, nothing past it; more than the file holds fails.
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(1, FILE_ReadAll(p.c_str(), buffer, 4));
    EXPECT_EQ(std::string("0123############"), std::string(buffer, 16));
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(0, FILE_ReadAll(p.c_str(), buffer, 11)) << "short read";
    // Index 10 is the first byte past the ten the file holds. Bytes 0 to 9 are not checked, since
    // a failed read may have filled them.
    EXPECT_EQ('#', buffer[10]) << "never written past what the file gave";
    EXPECT_EQ(0, FILE_ReadAll(p.c_str(), buffer, -1));
    int64_t size = -1;
    EXPECT_EQ(1, FILE_GetSizeByPath(p.c_str(), &size));
    EXPECT_EQ(10, size);
}

// The temporary file cannot be made or cannot be filled: the old file stays as it was.
TEST(FileRoutines, FailedWriteKeepsThePreviousFile)
{
    ScratchDir d("file");
    std::u16string p = d.In(u"settings.xml");
    ASSERT_EQ(1, FILE_WriteAll(p.c_str(), "<old/>", 6));
    // FILE_WriteAll puts its temporary file at the target path plus ".tmp". A directory of that
    // name makes creating the file fail, so the write stops before the rename.
    std::filesystem::create_directory(d.native / "settings.xml.tmp");
    EXPECT_EQ(0, FILE_WriteAll(p.c_str(), "<new/>", 6));
    EXPECT_EQ("<old/>", Content(p));
    std::filesystem::remove(d.native / "settings.xml.tmp");
}

#if SDX_POSIX
// A full disk: the temporary file is a link to /dev/full, where every write fails.
TEST(FileRoutines, FullDiskKeepsThePreviousFile)
{
    ScratchDir d("file");
    std::u16string p = d.In(u"settings.xml");
    ASSERT_EQ(1, FILE_WriteAll(p.c_str(), "<old/>", 6));
    // Opening through the link works, so here the failure comes from the write itself and not from
    // creating the temporary file.
    std::filesystem::create_symlink("/dev/full", d.native / "settings.xml.tmp");
    EXPECT_EQ(0, FILE_WriteAll(p.c_str(), "<new/>", 6));
    EXPECT_EQ("<old/>", Content(p));
    // symlink_status looks at the link itself. A query that follows links would report on
    // /dev/full instead.
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(d.native / "settings.xml.tmp")))
        << "the temporary file is removed";
}
#endif

#if SDX_WIN32
// Another handle holds the file without sharing: reads, size queries and writes fail, and the
// file is whole afterwards. Share modes exist only on Windows.
TEST(FileRoutines, LockedFileIsRefusedAndKept)
{
    ScratchDir d("file");
    std::u16string p = d.In(u"locked.xml");
    ASSERT_EQ(1, FILE_WriteAll(p.c_str(), "<kept/>", 7));
    PlatFile* holder = nullptr;
    ASSERT_EQ(1, FILE_Open(p.c_str(), FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_OPEN_EXISTING_ONLY, &holder,
                           FILE_ATTRIBUTES_NORMAL));
    char buffer[8];
    EXPECT_EQ(0, FILE_ReadAll(p.c_str(), buffer, 7));
    EXPECT_EQ(0, FILE_GetSizeByPath(p.c_str(), nullptr));
    EXPECT_EQ(0, FILE_WriteAll(p.c_str(), "<new/>", 6));
    // The handle must be closed before Content runs, or its size query would be refused and it
    // would return "<missing>".
    EXPECT_EQ(1, FILE_Close(&holder));
    EXPECT_EQ("<kept/>", Content(p));
    EXPECT_FALSE(Exists(p + u".tmp"));
}
#endif

TEST(FileRoutines, HandleRoutinesCountShortTransfersAsFailures)
{
    ScratchDir d("file");
    std::u16string p = d.In(u"handle.bin");
    PlatFile* f = nullptr;
    EXPECT_EQ(0, FILE_Open(p.c_str(), FILE_ACCESS_READ | FILE_OPEN_EXISTING_ONLY, &f, 0));
    EXPECT_EQ(nullptr, f);
    EXPECT_EQ(0, FILE_Open(p.c_str(), FILE_ACCESS_READ | FILE_CREATE_ALWAYS_NEW | FILE_OPEN_EXISTING_ONLY, &f, 0))
        << "two creation bits";
    // The first open showed that the file does not exist, so this one has to create it, with both
    // read and write access for the calls below.
    ASSERT_EQ(1, FILE_Open(p.c_str(), 0x103, &f, FILE_ATTRIBUTES_NORMAL | FILE_ATTRIBUTES_SEQUENTIAL_SCAN));
    EXPECT_EQ(1, FILE_Write(f, "abcdef", 6));
    EXPECT_EQ(0, FILE_Write(f, "abcdef", -1));
    EXPECT_EQ(1, FILE_SeekTo(f, 2));
    char buffer[8] = {};
    EXPECT_EQ(1, FILE_Read(f, buffer, 3));
    EXPECT_STREQ("cde", buffer);
    // The read starts at 5 in a six-byte file, so one of the two bytes is there. The call fails
    // but still consumes that byte: the position becomes 6, and the seek by -4 then lands on 2,
    // where "cdef" begins.
    EXPECT_EQ(0, FILE_Read(f, buffer, 2)) << "one byte left";
    EXPECT_EQ(1, FILE_SeekBy(f, -4));
    EXPECT_EQ(1, FILE_Read(f, buffer, 4));
    EXPECT_EQ(std::string("cdef"), std::string(buffer, 4));
    EXPECT_EQ(0, FILE_SeekBy(f, -100)) << "before the start";
    EXPECT_EQ(1, FILE_Close(&f));
    EXPECT_EQ(0, FILE_Read(nullptr, buffer, 1));
    EXPECT_EQ(0, FILE_Write(nullptr, buffer, 1));
    EXPECT_EQ(0, FILE_SeekTo(nullptr, 0));
    EXPECT_EQ(0, FILE_SeekBy(nullptr, 0));
    // Starts at 7 to show that a failed size query sets the result to 0 and does not leave it
    // untouched.
    int64_t size = 7;
    EXPECT_EQ(0, FILE_GetSize(nullptr, &size));
    EXPECT_EQ(0, size);
}

// Writes and reads past 4 GiB on a sparse file: only the written blocks take disk space.
TEST(FileRoutines, PositionsBeyondFourGiB)
{
    ScratchDir d("file");
    std::u16string p = d.In(u"sparse.bin");
    // These are 5 GiB and 4 GiB. Cut to 32 bits they would become 1 GiB and 0, so a position
    // narrowed on the way would land on the wrong bytes.
    const int64_t kFive = 5368709120LL;
    const int64_t kFour = 4294967296LL;
    PlatFile* f = nullptr;
    ASSERT_EQ(1, FILE_Open(p.c_str(), 0x103, &f, FILE_ATTRIBUTES_NORMAL));
    // Eight bytes written from here end exactly at kFive, which fixes the file size expected
    // below.
    ASSERT_EQ(1, FILE_SeekTo(f, kFive - 8));
    ASSERT_EQ(1, FILE_Write(f, "THE--END", 8));
    // Puts "acr" below the boundary and "oss" from it on.
    ASSERT_EQ(1, FILE_SeekTo(f, kFour - 3));
    ASSERT_EQ(1, FILE_Write(f, "across", 6)) << "a write over the 4 GiB boundary";
    int64_t size = 0;
    ASSERT_EQ(1, FILE_GetSize(f, &size));
    EXPECT_EQ(kFive, size);

    char buffer[16] = {};
    ASSERT_EQ(1, FILE_SeekTo(f, kFour - 3));
    ASSERT_EQ(1, FILE_Read(f, buffer, 6));
    EXPECT_EQ(std::string("across"), std::string(buffer, 6));
    ASSERT_EQ(1, FILE_SeekTo(f, 0));
    // The distance is above 2,147,483,647, so it would turn negative in a signed 32-bit value.
    ASSERT_EQ(1, FILE_SeekBy(f, 3000000000LL));
    ASSERT_EQ(1, FILE_Write(f, "0123456789abcdef", 16));
    // The 16-byte write left the position at 3,000,000,016. Going back 8 gives 3,000,000,008,
    // where "89abcdef" starts.
    ASSERT_EQ(1, FILE_SeekBy(f, -8));
    ASSERT_EQ(1, FILE_Read(f, buffer, 8));
    EXPECT_EQ(std::string("89abcdef"), std::string(buffer, 8));
    ASSERT_EQ(1, FILE_SeekTo(f, kFour + 1000));
    // The fill makes sure the zeros checked next come from the read and not from the buffer's
    // earlier contents.
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(1, FILE_Read(f, buffer, 16));
    EXPECT_EQ(std::string(16, '\0'), std::string(buffer, 16)) << "a hole reads as zeros";
    ASSERT_EQ(1, FILE_SeekTo(f, kFive - 8));
    ASSERT_EQ(1, FILE_Read(f, buffer, 8));
    EXPECT_EQ(std::string("THE--END"), std::string(buffer, 8));
    ASSERT_EQ(1, FILE_SeekTo(f, kFive - 4));
    EXPECT_EQ(0, FILE_Read(f, buffer, 8)) << "short read at the end";
    EXPECT_EQ(1, FILE_Close(&f));

    int64_t byPath = 0;
    EXPECT_EQ(1, FILE_GetSizeByPath(p.c_str(), &byPath));
    EXPECT_EQ(kFive, byPath);
    char head[4];
    // Only the count asked for has to fit the buffer and the 32-bit length, so the head of a 5 GiB
    // file can be read this way.
    EXPECT_EQ(1, FILE_ReadAll(p.c_str(), head, 4));
    EXPECT_EQ(0, FILE_SeekTo(f, kFive)) << "closed handle";
}

// Shared between a test and the Record callback through the context pointer: the paths asked for,
// in order, and one path to refuse.
struct MadeDirs {
    std::vector<std::u16string> made;
    std::u16string refuse;  // fails for this path
};

// Takes the place of the real directory maker, so drive and share paths can be tested without
// touching the disk. The path is stored before the refusal is decided, so a refused path is
// counted in made as well.
int32_t Record(void* context, const char16_t* path)
{
    MadeDirs* m = static_cast<MadeDirs*>(context);
    m->made.push_back(path);
    return m->refuse == path ? -3 : 0;
}

TEST(FileRoutines, CreatePathWalksBelowTheRoot)
{
    // The root is never passed to the callback: the drive for "C:\", the server and share for a
    // network path. A bare share succeeds with nothing to make, while drive paths of three or four
    // characters give 0. A trailing separator adds no level, and doubled separators stay in the
    // path without producing an empty level.
    struct Case {
        const char16_t* path;
        int32_t result;
        std::vector<std::u16string> made;
    } cases[] = {
        {u"C:\\Rec\\2024\\Take", 1, {u"C:\\Rec", u"C:\\Rec\\2024", u"C:\\Rec\\2024\\Take"}},
        {u"C:\\Rec\\2024\\Take\\", 1, {u"C:\\Rec", u"C:\\Rec\\2024", u"C:\\Rec\\2024\\Take"}},
        {u"C:\\Rec\\", 1, {u"C:\\Rec"}},
        {u"C:\\", 0, {}},
        {u"C:\\a", 0, {}},
        {u"C:\\ab", 1, {u"C:\\ab"}},
        {u"C:\\\\x\\\\y", 1, {u"C:\\\\x", u"C:\\\\x\\\\y"}},
        {u"\\\\srv\\share\\dir", 1, {u"\\\\srv\\share\\dir"}},
        {u"\\\\srv\\share\\", 1, {}},
        {u"\\\\srv\\share", 1, {}},
    };
    for (const Case& c : cases) {
        MadeDirs m;
        EXPECT_EQ(c.result, FILE_CreatePathWith(c.path, Record, &m)) << std::filesystem::path(c.path).string();
        EXPECT_EQ(c.made, m.made) << std::filesystem::path(c.path).string();
    }
    MadeDirs m;
    m.refuse = u"C:\\Rec\\2024";
    EXPECT_EQ(0, FILE_CreatePathWith(u"C:\\Rec\\2024\\Take", Record, &m));
    EXPECT_EQ(2u, m.made.size()) << "stops at the failure";
    EXPECT_EQ(0, FILE_CreatePath(nullptr));

    // The work copy holds 1,023 characters; a longer path is refused without a write past it.
    std::u16string longest = u"C:\\" + std::u16string(1020, u'a');
    // A fresh value also clears the refused path set above. This path has 3 + 1020 = 1,023
    // characters, exactly the limit.
    m = MadeDirs{};
    EXPECT_EQ(1, FILE_CreatePathWith(longest.c_str(), Record, &m));
    EXPECT_EQ(1u, m.made.size());
    // With 1,500 characters the path is refused before the first callback, so not even a leading
    // part is created.
    std::u16string tooLong = u"C:\\" + std::u16string(1497, u'a');
    m = MadeDirs{};
    EXPECT_EQ(0, FILE_CreatePathWith(tooLong.c_str(), Record, &m));
    EXPECT_TRUE(m.made.empty());
}

TEST(FileRoutines, CreatePathOnTheDisk)
{
    ScratchDir d("file");
    std::u16string deep = d.In(u"Rec\\2024\\Take");
    ASSERT_EQ(1, FILE_CreatePath(deep.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(d.native / "Rec" / "2024" / "Take"));
    // Directories that already exist count as success, so the call can be repeated.
    EXPECT_EQ(1, FILE_CreatePath((deep + u"\\").c_str())) << "all there already";
    ASSERT_EQ(1, FILE_WriteAll(d.In(u"Rec\\file").c_str(), "x", 1));
    EXPECT_EQ(0, FILE_CreatePath(d.In(u"Rec\\file\\below").c_str())) << "a file where a folder should be";
}

}  // namespace
