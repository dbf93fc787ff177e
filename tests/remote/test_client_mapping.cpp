// The client mapping on a plain byte block: the publication rules per slot, the active flag,
// the connected mask, the rings, the fillers of the published state, and a block whose words a
// client rewrites at will (run under ASan: nothing may be read or written outside the block).
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#if SDX_WIN32
#include <process.h>
#endif
#include <random>
#include <vector>

#include "app/app_context.h"
#include "app/shell_services.h"
#include "remote/client_interface.h"

namespace {

#if SDX_WIN32
// Test programs run side by side (and beside the program itself): each uses a block of its own.
const bool kOwnBlockName = [] {
    // Static, so the name stays valid after the lambda returns. The initialiser runs before main,
    // and so before a test can map the block.
    static wchar_t name[64];
    std::swprintf(name, 64, L"SdxClientTest-%d", _getpid());
    g_remoteMappingName = name;
    return true;
}();
#endif

ClientSlotDescriptor& Desc(std::uint8_t* block, std::uint32_t slot)
{
    return *reinterpret_cast<ClientSlotDescriptor*>(block + CLIMAP_DescriptorOffset(slot));
}

const RemoteStateSnapshot& StateBuffer(const std::uint8_t* block, std::uint32_t slot, std::uint32_t k)
{
    // State buffers lie back to back from the start of the slot's state area; k runs from 0 to 2,
    // and the reference points into the block itself.
    return *reinterpret_cast<const RemoteStateSnapshot*>(block + CLIMAP_SlotOffset(slot) + CLIMAP_SLOT_STATES +
                                                         k * REMOTE_STATE_BYTES);
}

const RemoteLevelRecord& LevelBuffer(const std::uint8_t* block, std::uint32_t slot, std::uint32_t k)
{
    return *reinterpret_cast<const RemoteLevelRecord*>(block + CLIMAP_SlotOffset(slot) + CLIMAP_SLOT_LEVELS +
                                                       k * CLIMAP_LEVEL_BYTES);
}

// A heap block of exactly the mapping size, so that ASan reports an access just past its end. It
// starts as zeros, which leaves every slot inactive after the layout.
struct Block {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(CLIMAP_BYTES);
    Block()
    {
        for (std::uint32_t i = 0; i < CLIMAP_SLOTS; i++)
            CLIMAP_LayOutSlot(bytes.data(), i);
    }
    std::uint8_t* data() { return bytes.data(); }
};

RemoteStateSnapshot* Numbered(std::uint32_t n)
{
    // One shared snapshot: the next call overwrites it, so publish it before asking for another.
    // The number travels in preferredSR and later tells which publication a buffer holds.
    static RemoteStateSnapshot s;
    std::memset(&s, 0, sizeof s);
    s.size = REMOTE_STATE_BYTES;
    s.preferredSR = (std::int32_t)n;
    return &s;
}

std::vector<std::uint32_t> Filled(std::uint8_t* block, std::uint32_t slot)
{
    const ClientStateChannel& c = Desc(block, slot).state;
    return {c.filled[0], c.filled[1], c.filled[2]};
}

// Offsets in a descriptor count from the header of their own channel, not from the block. The
// headers sit at 12, 40, 72 and 136 in the descriptor, hence the additions. The slot is packed
// without gaps: 3 states of 14992 bytes end at 44976, 2 level records of 576 at 46128, then come
// the request table and ring and the message table and ring, ending at 138288.
TEST(ClientMapping, LaysOutChannelsAndRingsRelativeToTheirOwnHeaders)
{
    Block b;
    for (std::uint32_t i = 0; i < CLIMAP_SLOTS; i++) {
        ClientSlotDescriptor& d = Desc(b.data(), i);
        const std::uint32_t at = CLIMAP_DescriptorOffset(i);
        EXPECT_EQ(at + 12 + d.state.dataOffset, CLIMAP_SlotOffset(i));
        EXPECT_EQ(d.state.bufferBytes, 14992u);
        EXPECT_EQ(at + 40 + d.level.dataOffset, CLIMAP_SlotOffset(i) + 44976);
        EXPECT_EQ(d.level.bufferBytes, 576u);
        EXPECT_EQ(at + 72 + d.request.entryTableOffset, CLIMAP_SlotOffset(i) + 46128);
        EXPECT_EQ(at + 72 + d.request.ringOffset, CLIMAP_SlotOffset(i) + 48176);
        EXPECT_EQ(d.request.entryCount, 256u);
        EXPECT_EQ(d.request.ringBytes, 65536u);
        EXPECT_EQ(at + 136 + d.message.entryTableOffset, CLIMAP_SlotOffset(i) + 113712);
        EXPECT_EQ(at + 136 + d.message.ringOffset, CLIMAP_SlotOffset(i) + 121904);
        EXPECT_EQ(d.message.entryCount, 1024u);
        EXPECT_EQ(d.message.ringBytes, 16384u);
        // Buffer 0 counts as filled from the start and the writer stands at 1, so the first
        // publication goes to buffer 1. The tests below build on this.
        EXPECT_EQ((std::vector<std::uint32_t>{d.state.filled[0], d.state.filled[1], d.state.filled[2], d.state.writer}),
                  (std::vector<std::uint32_t>{1, 0, 0, 1}));
    }
    EXPECT_EQ(reinterpret_cast<ClientMappingHeader*>(b.data())->slotBytes, 138288u);
    // Descriptor 3's tail overlaps slot 0's first word, which the layout leaves alone.
    EXPECT_EQ(b.bytes[CLIMAP_DATA_START], 0);
}

TEST(ClientMapping, StateOfAClientThatNeverReadsKeepsOverwritingTheNewest)
{
    Block b;
    std::uint8_t* m = b.data();
    // Not active: nothing moves.
    EXPECT_EQ(CLIMAP_PublishState(m, 0, Numbered(10)), 1);
    EXPECT_EQ(Filled(m, 0), (std::vector<std::uint32_t>{1, 0, 0}));
    Desc(m, 0).active = 1;
    // Initial buffer 0 filled, writer 1: buffer 1 then 2, then 2 is reused again and again.
    const std::uint32_t expectWriter[] = {1, 2, 2, 2};
    for (std::uint32_t n = 0; n < 4; n++) {
        // Returns 0 even with all three buffers unread: state gives up the newest unread copy
        // rather than refuse, where levels skip instead.
        ASSERT_EQ(CLIMAP_PublishState(m, 0, Numbered(100 + n)), 0);
        EXPECT_EQ(Desc(m, 0).state.writer, expectWriter[n]) << n;
        EXPECT_EQ(StateBuffer(m, 0, expectWriter[n]).preferredSR, (std::int32_t)(100 + n));
    }
    EXPECT_EQ(Filled(m, 0), (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_EQ(StateBuffer(m, 0, 1).preferredSR, 100); // older unread buffers stay
}

// The writer stays on its buffer while that one is free and otherwise moves to a free one. First
// round: buffer 1 is free and gets written, then the client clears 0. Second round: 1 is still
// filled, so 2 is taken, and the client clears 1. Third round: 2 is filled and 0 is free.
TEST(ClientMapping, StateOfAClientThatTakesTheOlderBufferRotatesAndOneThatKeepsUpStays)
{
    Block b;
    std::uint8_t* m = b.data();
    Desc(m, 1).active = 1;
    std::vector<std::uint32_t> used;
    std::uint32_t previous = 0; // the initial buffer
    for (std::uint32_t n = 0; n < 6; n++) {
        ASSERT_EQ(CLIMAP_PublishState(m, 1, Numbered(n)), 0);
        const std::uint32_t w = Desc(m, 1).state.writer;
        used.push_back(w);
        EXPECT_EQ(StateBuffer(m, 1, w).preferredSR, (std::int32_t)n);
        // Clears the buffer of the round before, which leaves only the one just written filled.
        Desc(m, 1).state.filled[previous] = 0; // the client is one buffer behind
        previous = w;
    }
    EXPECT_EQ(used, (std::vector<std::uint32_t>{1, 2, 0, 1, 2, 0}));
    // A client that takes every buffer as it comes keeps the writer where it is.
    Desc(m, 1).state.filled[0] = Desc(m, 1).state.filled[1] = Desc(m, 1).state.filled[2] = 0;
    for (std::uint32_t n = 0; n < 3; n++) {
        ASSERT_EQ(CLIMAP_PublishState(m, 1, Numbered(n)), 0);
        // The last round above ended on buffer 0. It is free again before each call, so there is
        // no reason to move.
        EXPECT_EQ(Desc(m, 1).state.writer, 0u);
        Desc(m, 1).state.filled[0] = 0;
    }
    // Other slots are untouched.
    EXPECT_EQ(Filled(m, 0), (std::vector<std::uint32_t>{1, 0, 0}));
}

// The result tells the cases apart: 0 is written, 1 is a slot that is inactive or switched off, 2
// is both buffers still unread.
TEST(ClientMapping, LevelsAlternateWhenTakenAndSkipASlotWhoseBuffersAreBothFilled)
{
    Block b;
    std::uint8_t* m = b.data();
    RemoteLevelRecord r{};
    EXPECT_EQ(CLIMAP_PublishLevels(m, 2, &r), 1); // not active
    EXPECT_EQ(Desc(m, 2).level.filled[1], 0u);
    Desc(m, 2).active = 1;
    r.inputs[0] = 1.0f;
    EXPECT_EQ(CLIMAP_PublishLevels(m, 2, &r), 0); // writer 1 free
    EXPECT_EQ(Desc(m, 2).level.writer, 1u);
    r.inputs[0] = 2.0f;
    EXPECT_EQ(CLIMAP_PublishLevels(m, 2, &r), 2); // 0 and 1 filled: skipped
    // The skipped record must leave no trace: the buffer still holds 1.0, not 2.0, and the writer
    // has not moved.
    EXPECT_EQ(LevelBuffer(m, 2, 1).inputs[0], 1.0f);
    EXPECT_EQ(Desc(m, 2).level.writer, 1u);
    // A client that takes the older buffer after each write sees them alternate.
    std::vector<std::uint32_t> used;
    for (int n = 0; n < 4; n++) {
        ClientLevelChannel& c = Desc(m, 2).level;
        // With two buffers, writer ^ 1 is the other one. Before the first round the writer is 1,
        // so 0 is freed and must be used next.
        c.filled[c.writer ^ 1] = 0;
        r.inputs[0] = 10.0f + n;
        ASSERT_EQ(CLIMAP_PublishLevels(m, 2, &r), 0);
        used.push_back(c.writer);
        EXPECT_EQ(LevelBuffer(m, 2, c.writer).inputs[0], 10.0f + n);
    }
    EXPECT_EQ(used, (std::vector<std::uint32_t>{0, 1, 0, 1}));
    // Switched off by the client (data offset 0): nothing written.
    Desc(m, 2).level.dataOffset = 0;
    // Both buffers are freed first, so that the refusal can only come from the zero offset and not
    // from unread data.
    Desc(m, 2).level.filled[0] = Desc(m, 2).level.filled[1] = 0;
    EXPECT_EQ(CLIMAP_PublishLevels(m, 2, &r), 1);
    EXPECT_EQ(Desc(m, 2).level.filled[0] + Desc(m, 2).level.filled[1], 0u);
}

TEST(ClientMapping, LevelRecordTakesPeaksAndStripWordsAndKeepsTheGapZero)
{
    static EngineLevels e;
    // Each word holds its own index plus one, so a value in the record names the engine word it
    // came from: 35 is word 34.
    for (int i = 0; i < 212; i++)
        reinterpret_cast<float*>(&e)[i] = (float)(i + 1);
    RemoteLevelRecord r;
    // Filled with ones first, so the zeros in the gap prove that the builder wrote them.
    std::memset(&r, 0xFF, sizeof r);
    REMOTE_BuildLevelRecord(&r, &e);
    const float* w = reinterpret_cast<const float*>(&r);
    for (int i = 0; i < 34; i++)
        EXPECT_EQ(w[i], (float)(34 + i + 1));
    for (int i = 34; i < 64; i++)
        EXPECT_EQ(w[i], 0.0f);
    for (int i = 64; i < 128; i++)
        EXPECT_EQ(w[i], (float)(132 + (i - 64) + 1));
    // The last 16 words, 196 to 211 of the source, are compared as raw bytes. Together with the
    // blocks before them they make up 144 words, the 576 bytes of a level buffer.
    EXPECT_EQ(std::memcmp(w + 128, reinterpret_cast<const float*>(&e) + 196, 64), 0);
}

class RemoteInterface : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Closes the interface before dropping the test's own view. A test that closes it itself
        // must set g_remoteApi to null, or it would be closed twice.
        if (g_remoteApi)
            REMOTE_Close(g_remoteApi);
        g_remoteApi = nullptr;
        if (ours)
            REMOTE_UnmapSharedMemory(ours, handle);
    }
    // Our own view of the named block, as a client has.
    std::uint8_t* Attach(bool create)
    {
        // The flag is passed by address because the mapping call takes it that way; the value that
        // comes back is not used here.
        std::int32_t c = create ? 1 : 0;
        ours = REMOTE_MapSharedMemory(CLIMAP_BYTES, &c, &handle);
        return ours;
    }
    std::uint8_t* ours = nullptr;
    void* handle = nullptr;
};

TEST_F(RemoteInterface, ActiveClientsGetStateMessagesAndTheMaskAndSeeTheWordsClearedAtClose)
{
    std::memset(&g_remoteState, 0, sizeof g_remoteState);
    g_remoteState.size = REMOTE_STATE_BYTES;
    g_remoteState.preferredSR = 44100;
    g_remoteApi = REMOTE_Create(CLIMAP_VERSION, &g_remoteState);
    ASSERT_NE(g_remoteApi, nullptr);
    std::uint8_t* m = Attach(false);
    ASSERT_NE(m, nullptr);
    auto* h = reinterpret_cast<ClientMappingHeader*>(m);
    EXPECT_EQ(h->version, 0x03000103u);
    EXPECT_EQ(h->edition, 3u);
    for (std::uint32_t i = 0; i < CLIMAP_SLOTS; i++)
        EXPECT_EQ(StateBuffer(m, i, 0).preferredSR, 44100);

    Desc(m, 1).active = 1;
    // A value other than 1 on purpose: nonzero is enough to count as active.
    Desc(m, 3).active = 7;
    RemoteLevelRecord r{};
    EXPECT_EQ(REMOTE_PushLevels(&r, g_remoteApi), 0);
    // Bits 1 and 3, one for each active slot. The check comes after REMOTE_PushLevels, the call
    // that has just looked at the active words.
    EXPECT_EQ(g_remoteConnected, 0b1010u);
    const std::uint8_t midi[3] = {0x90, 60, 100};
    EXPECT_EQ(REMOTE_PushMessage(g_remoteApi, midi, 3), 0);
    EXPECT_EQ(REMOTE_PushMessage(g_remoteApi, midi, 0), 1);
    for (std::uint32_t i = 0; i < CLIMAP_SLOTS; i++) {
        std::uint8_t got[8] = {};
        std::int32_t room = sizeof got;
        // The last argument is the number of bytes from the queue header to the end of the block,
        // which bounds what the queue's own offsets may reach; 136 is the place of the message
        // queue in the descriptor. Reading an empty queue also returns 0, with room set to 0.
        EXPECT_EQ(PKTQ_ReadShared(&Desc(m, i).message, got, &room,
                                  CLIMAP_BYTES - CLIMAP_DescriptorOffset(i) - 136), 0);
        EXPECT_EQ(room, (i == 1 || i == 3) ? 3 : 0) << i;
    }
    // A full message ring drops for its own client only: client 1 reads, client 3 does not.
    for (int n = 0; n < 1100; n++) {
        REMOTE_PushMessage(g_remoteApi, midi, 3);
        std::uint8_t got[8];
        std::int32_t room = sizeof got;
        PKTQ_ReadShared(&Desc(m, 1).message, got, &room, CLIMAP_BYTES - CLIMAP_DescriptorOffset(1) - 136);
    }
    EXPECT_EQ(Desc(m, 1).message.dropped, 0u);
    EXPECT_EQ(Desc(m, 3).message.dropped, 1100u - 1024u);

    // Requests of active clients are taken and counted.
    const std::uint32_t before = g_remoteRequestCount[1];
    const char req[] = "strip 1 mute on";
    ASSERT_EQ(PKTQ_WriteShared(&Desc(m, 1).request, req, sizeof req, CLIMAP_BYTES - CLIMAP_DescriptorOffset(1) - 72), 0);
    // The write itself works on an inactive slot; it is the pump that must pass it by.
    ASSERT_EQ(PKTQ_WriteShared(&Desc(m, 2).request, req, sizeof req, CLIMAP_BYTES - CLIMAP_DescriptorOffset(2) - 72), 0);
    EXPECT_EQ(REQ_PumpRemoteRequests(nullptr), 0);
    EXPECT_EQ(g_remoteRequestCount[1], before + 1);
    EXPECT_EQ(Desc(m, 2).request.readIndex, 0u); // inactive: not read

    EXPECT_EQ(REMOTE_PublishState(nullptr), -1);
    EXPECT_EQ(REMOTE_Close(g_remoteApi), 0);
    g_remoteApi = nullptr;
    // Still readable after the close, because the test holds a view of its own. The zeroed words
    // are how a client can see that the program has gone.
    EXPECT_EQ(h->version, 0u);
    EXPECT_EQ(h->edition, 0u);
}

// Everything in the block may have been written by someone else: a block found with another
// layout, and words rewritten between every call, never take an access outside it.
TEST_F(RemoteInterface, FoundBlockWithAnotherLayoutAndRewrittenWordsStayInside)
{
    // Mapped before REMOTE_Create, so that the interface finds an existing block full of random
    // words and not a fresh one.
    std::uint8_t* m = Attach(true);
    ASSERT_NE(m, nullptr);
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(29);
    for (std::uint32_t i = 0; i < CLIMAP_BYTES / 4; i++)
        reinterpret_cast<std::uint32_t*>(m)[i] = rng();
    std::memset(&g_remoteState, 0, sizeof g_remoteState);
    g_remoteState.size = REMOTE_STATE_BYTES;
    g_remoteApi = REMOTE_Create(CLIMAP_VERSION, &g_remoteState);
    ASSERT_NE(g_remoteApi, nullptr);
    // Our layout was written over the found one.
    EXPECT_EQ(reinterpret_cast<ClientMappingHeader*>(m)->slotBytes, CLIMAP_SLOT_BYTES);
    EXPECT_EQ(Desc(m, 2).state.bufferBytes, 14992u);

    // Limits that purely random words would hardly hit: the entry counts 256 and 1024 and their
    // neighbours, the ring sizes, the block size and the edges of the signed range. About half of
    // the rewrites draw from here.
    const std::uint32_t specials[] = {0, 1, 2, 3, 255, 256, 1023, 1024, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                                      CLIMAP_BYTES, CLIMAP_SLOT_BYTES, 65536, 16384};
    RemoteLevelRecord r{};
    const std::uint8_t bytes[40] = {1};
    for (int round = 0; round < 3000; round++) {
        const std::uint32_t slot = rng() % CLIMAP_SLOTS;
        auto* words = reinterpret_cast<std::uint32_t*>(&Desc(m, slot));
        // Rewrite a few descriptor words (never the overlapping tail of descriptor 3).
        for (int k = 0; k < 4; k++) {
            const std::uint32_t w = rng() % (slot == 3 ? 50 : 51);
            words[w] = (rng() & 1) ? specials[rng() % std::size(specials)] : rng();
        }
        // Set last, since the rewrites above may have hit word 0.
        words[0] = 1;
        // And some entry-table words of both rings.
        auto* tables = reinterpret_cast<std::uint32_t*>(m + CLIMAP_SlotOffset(slot) + CLIMAP_SLOT_REQUEST_TABLE);
        // The modulus is the table size in words: 256 request entries of two words here, 1024
        // message entries of two words below.
        tables[rng() % 512] = specials[rng() % std::size(specials)];
        auto* mt = reinterpret_cast<std::uint32_t*>(m + CLIMAP_SlotOffset(slot) + CLIMAP_SLOT_MESSAGE_TABLE);
        mt[rng() % 2048] = specials[rng() % std::size(specials)];
        REMOTE_PublishState(g_remoteApi);
        REMOTE_PushLevels(&r, g_remoteApi);
        // Lengths run from 1 to 40, so the source array is not overrun and an access outside can
        // only come from the rewritten words.
        REMOTE_PushMessage(g_remoteApi, bytes, 1 + (std::int32_t)(rng() % 40));
        REQ_PumpRemoteRequests(nullptr);
    }
    // Return values are ignored on purpose, since a damaged slot may be refused. The test passes
    // by getting here without a crash or a sanitizer report.
    SUCCEED();
}

TEST_F(RemoteInterface, FoundBlockSmallerThanOursIsNotUsed)
{
    std::int32_t create = 1;
    void* mapping = nullptr;
    std::uint8_t* small = REMOTE_MapSharedMemory(4096, &create, &mapping);
    ASSERT_NE(small, nullptr);
    // Confirms that this call made the block, so it really has the small size. It stays mapped
    // while REMOTE_Create runs, which then has to give up with null.
    EXPECT_EQ(create, 1);
    EXPECT_EQ(REMOTE_Create(CLIMAP_VERSION, &g_remoteState), nullptr);
    // Unmapped by hand, as the fixture only releases a view made through Attach.
    REMOTE_UnmapSharedMemory(small, mapping);
}

TEST(PublishedState, FillersTakeLabelsDevicesAndKeepPatchBytesWithoutAsio)
{
    static AppContext app;
    std::memset(static_cast<void*>(&app), 0, sizeof app);
    static RemoteStateSnapshot s;
    std::memset(&s, 0, sizeof s);
    const char16_t four[] = u"Four";
    // Physical strips take their label from the device slot and virtual ones from the settings.
    // Virtual strip 0 is expected as strip 5, and virtual bus 2 as bus 7, because five physical
    // ones come first.
    std::memcpy(app.host.slots[3].label, four, sizeof four);
    const char16_t six[] = u"Virtual six";
    std::memcpy(app.settings.virtualStripLabel[0], six, sizeof six);
    const char16_t bus[] = u"Main";
    std::memcpy(app.host.slots[AUDHOST_SLOT_A1].label, bus, sizeof bus);
    for (int k = 0; k < AUDHOST_LABEL_CHARS; k++)
        app.settings.virtualBusLabel[2][k] = u'x'; // no NUL: cut to 63 and terminated
    // Device kinds from the back-end type bits.
    const struct { std::int32_t type, kind; } kinds[] = {{0, 0}, {1, 1}, {4, 3}, {8, 4}, {0x100, 5}, {0x10C, 5}, {2, 0}};
    for (int i = 0; i < 5; i++) {
        // The name has to be set too: a slot without a device name is published as kind 0, as the
        // output check below shows.
        app.host.slots[i].deviceName[0] = u'D';
        app.host.slots[i].deviceType = kinds[i].type;
        app.host.slots[i].request.sampleRate = 44100 + i;
    }
    // With no ASIO driver selected, the 9 must not reach the snapshot and the 0x5A already there
    // must survive.
    app.host.slots[AUDHOST_SLOT_A1].asioDriverIndex = -1;
    app.host.slots[AUDHOST_SLOT_A1].patch[0] = 9;
    s.asioInPatch[0] = 0x5A;
    RSTATE_PublishAll(&app, &s, 0);
    EXPECT_EQ(s.size, (std::uint32_t)REMOTE_STATE_BYTES);
    EXPECT_EQ(std::u16string(s.strips[3].label), u"Four");
    EXPECT_EQ(std::u16string(s.strips[5].label), u"Virtual six");
    EXPECT_EQ(std::u16string(s.buses[0].label), u"Main");
    EXPECT_EQ(std::u16string(s.buses[7].label).size(), 63u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(s.inputs[i].kind, kinds[i].kind) << i;
        EXPECT_EQ(s.inputs[i].rate, 44100 + i);
    }
    EXPECT_EQ(s.outputs[0].kind, 0); // no device named
    EXPECT_EQ(s.asioInPatch[0], 0x5A);
    // The same patch is now published, because a driver is selected.
    app.host.slots[AUDHOST_SLOT_A1].asioDriverIndex = 0;
    app.host.slots[AUDHOST_SLOT_A1 + 4].pOut[7] = 0x133;
    RSTATE_PublishAssignments(&app, &s, 0);
    EXPECT_EQ(s.asioInPatch[0], 9);
    // Patch entries are cut to their low byte, 0x133 to 0x33. Row 3 belongs to the slot four after
    // A1, so the output rows start at the slot after A1.
    EXPECT_EQ(s.asioOutPatch[3][7], 0x33);
}

} // namespace
