/*
 * Operates the four client slots of the shared block through the block pointer alone, keeping no
 * state of its own. A slot must be laid out with its offsets and sizes before it is used and can
 * be reset later. State snapshots and level records then go through small sets of buffers with
 * filled flags, while messages and requests go through packet rings. Addresses come from the
 * compile-time layout; an index read back from the block is range-checked before it picks a
 * buffer.
 */
#include "remote/client_mapping.h"

#include <atomic>
#include <cstring>

namespace {

// The cast is there because atomic_ref needs a non-const object; nothing is written. The acquire
// pairs with the release in Store, so bytes copied before a flag was stored are visible once that
// flag is read.
std::uint32_t Load(const std::uint32_t& w)
{
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(w)).load(std::memory_order_acquire);
}

void Store(std::uint32_t& w, std::uint32_t v)
{
    std::atomic_ref<std::uint32_t>(w).store(v, std::memory_order_release);
}

ClientSlotDescriptor* Descriptor(std::uint8_t* block, std::uint32_t slot)
{
    return reinterpret_cast<ClientSlotDescriptor*>(block + CLIMAP_DescriptorOffset(slot));
}

std::uint8_t* SlotData(std::uint8_t* block, std::uint32_t slot)
{
    return block + CLIMAP_SlotOffset(slot);
}

// Offset from a field of descriptor `slot` (at fieldOffset in the descriptor) to a byte of the
// slot's data.
std::uint32_t FromDescriptor(std::uint32_t slot, std::uint32_t fieldOffset, std::uint32_t dataOffset)
{
    // Descriptor fields lie before all slot data, so the unsigned subtraction cannot wrap. Slot
    // 0's state channel gives 832 + 0 - (20 + 12) = 800, its request table 832 + 46128 - (20 + 72)
    // = 46868.
    return CLIMAP_SlotOffset(slot) + dataOffset - (CLIMAP_DescriptorOffset(slot) + fieldOffset);
}

// Bytes from a ring header to the end of the block: the ring routines refuse anything beyond.
std::uint32_t BytesAfter(std::uint32_t slot, std::uint32_t fieldOffset)
{
    return CLIMAP_BYTES - (CLIMAP_DescriptorOffset(slot) + fieldOffset);
}

// The geometry words are stored again on each reset too, so whatever a client wrote into them is
// replaced.
void LayOutRing(SharedPacketQueue* q, std::uint32_t table, std::uint32_t entries, std::uint32_t ring,
                std::uint32_t ringBytes, std::uint32_t blockBytes)
{
    Store(q->entryTableOffset, table);
    Store(q->entryCount, entries);
    Store(q->ringOffset, ring);
    Store(q->ringBytes, ringBytes);
    PKTQ_ResetShared(q, blockBytes);
}

// Buffer 0 starts out filled with the reader on it, so the first publication goes to buffer 1.
// Data offsets are left alone: a channel switched off with offset 0 stays off through
// CLIMAP_ResetSlot.
void ResetChannels(ClientSlotDescriptor* d)
{
    Store(d->state.filled[0], 1);
    Store(d->state.filled[1], 0);
    Store(d->state.filled[2], 0);
    Store(d->state.writer, 1);
    Store(d->state.reader, 0);
    Store(d->level.filled[0], 1);
    Store(d->level.filled[1], 0);
    Store(d->level.writer, 1);
    Store(d->level.reader, 0);
}

void ResetRings(ClientSlotDescriptor* d, std::uint32_t slot)
{
    LayOutRing(&d->request, FromDescriptor(slot, offsetof(ClientSlotDescriptor, request), CLIMAP_SLOT_REQUEST_TABLE),
               CLIMAP_REQUEST_ENTRIES,
               FromDescriptor(slot, offsetof(ClientSlotDescriptor, request), CLIMAP_SLOT_REQUEST_DATA),
               CLIMAP_REQUEST_BYTES, BytesAfter(slot, offsetof(ClientSlotDescriptor, request)));
    LayOutRing(&d->message, FromDescriptor(slot, offsetof(ClientSlotDescriptor, message), CLIMAP_SLOT_MESSAGE_TABLE),
               CLIMAP_MESSAGE_ENTRIES,
               FromDescriptor(slot, offsetof(ClientSlotDescriptor, message), CLIMAP_SLOT_MESSAGE_DATA),
               CLIMAP_MESSAGE_BYTES, BytesAfter(slot, offsetof(ClientSlotDescriptor, message)));
}

// Buffer contents are ordered by the filled flag stored after them (release); a client that
// reads a buffer without its flag only sees its own torn copy.
void CopyOut(std::uint8_t* to, const void* from, std::uint32_t bytes)
{
    std::memcpy(to, from, bytes);
}

} // namespace

std::int32_t CLIMAP_LayOutSlot(std::uint8_t* block, std::uint32_t slot)
{
    if (!block || slot >= CLIMAP_SLOTS)
        return -1;
    ClientSlotDescriptor* d = Descriptor(block, slot);
    ResetChannels(d);
    Store(d->state.dataOffset, FromDescriptor(slot, offsetof(ClientSlotDescriptor, state), CLIMAP_SLOT_STATES));
    Store(d->state.bufferBytes, REMOTE_STATE_BYTES);
    Store(d->level.dataOffset, FromDescriptor(slot, offsetof(ClientSlotDescriptor, level), CLIMAP_SLOT_LEVELS));
    Store(d->level.bufferBytes, CLIMAP_LEVEL_BYTES);
    ResetRings(d, slot);
    Store(reinterpret_cast<ClientMappingHeader*>(block)->slotBytes, CLIMAP_SLOT_BYTES);
    return 0;
}

std::int32_t CLIMAP_ResetSlot(std::uint8_t* block, std::uint32_t slot, const RemoteStateSnapshot* initial)
{
    if (!block || slot >= CLIMAP_SLOTS)
        return -1;
    ClientSlotDescriptor* d = Descriptor(block, slot);
    ResetChannels(d);
    if (initial)
        CopyOut(SlotData(block, slot) + CLIMAP_SLOT_STATES, initial, REMOTE_STATE_BYTES);
    ResetRings(d, slot);
    return 0;
}

bool CLIMAP_IsActive(const std::uint8_t* block, std::uint32_t slot)
{
    if (!block || slot >= CLIMAP_SLOTS)
        return false;
    return Load(reinterpret_cast<const ClientSlotDescriptor*>(block + CLIMAP_DescriptorOffset(slot))->active) != 0;
}

std::int32_t CLIMAP_PublishState(std::uint8_t* block, std::uint32_t slot, const RemoteStateSnapshot* state)
{
    if (!block || slot >= CLIMAP_SLOTS || !state)
        return -1;
    ClientSlotDescriptor* d = Descriptor(block, slot);
    if (!Load(d->active) || !Load(d->state.dataOffset))
        return 1;
    // The writer index names the buffer written last, or buffer 1 after a reset. If the client
    // takes nothing, the flags go from {1,0,0} to {1,1,0} to {1,1,1}; buffer 2 is then rewritten
    // until buffer 0 is taken.
    std::uint32_t w = Load(d->state.writer);
    // The client can change this word, and w goes into the destination address below: 3 or more
    // would reach past the state buffers.
    if (w >= CLIMAP_STATE_BUFFERS)
        w = 0;
    if (Load(d->state.filled[w])) {
        const std::uint32_t n = (w + 1) % CLIMAP_STATE_BUFFERS;
        if (Load(d->state.filled[n]))
            Store(d->state.filled[w], 0); // the newest unread buffer is overwritten
        else
            w = n;
    }
    Store(d->state.writer, w);
    CopyOut(SlotData(block, slot) + CLIMAP_SLOT_STATES + w * REMOTE_STATE_BYTES, state, REMOTE_STATE_BYTES);
    Store(d->state.filled[w], 1);
    return 0;
}

std::int32_t CLIMAP_PublishLevels(std::uint8_t* block, std::uint32_t slot, const RemoteLevelRecord* levels)
{
    if (!block || slot >= CLIMAP_SLOTS || !levels)
        return -1;
    ClientSlotDescriptor* d = Descriptor(block, slot);
    if (!Load(d->active) || !Load(d->level.dataOffset))
        return 1;
    std::uint32_t c = Load(d->level.writer);
    if (c >= CLIMAP_LEVEL_BUFFERS)
        c = 0;
    // Unlike states, unread levels are not overwritten: with both buffers filled the record is
    // dropped and the writer index stays. After a reset, a second record finds room only once the
    // client has emptied a buffer.
    if (Load(d->level.filled[c])) {
        c ^= 1u;
        if (Load(d->level.filled[c]))
            return 2;
    }
    Store(d->level.writer, c);
    CopyOut(SlotData(block, slot) + CLIMAP_SLOT_LEVELS + c * CLIMAP_LEVEL_BYTES, levels, CLIMAP_LEVEL_BYTES);
    Store(d->level.filled[c], 1);
    return 0;
}

// The active flag is not looked at here; a caller that wants only attached clients must ask
// CLIMAP_IsActive first.
std::int32_t CLIMAP_PushMessage(std::uint8_t* block, std::uint32_t slot, const void* bytes, std::int32_t count)
{
    if (!block || slot >= CLIMAP_SLOTS)
        return -1;
    return PKTQ_WriteShared(&Descriptor(block, slot)->message, bytes, count,
                            BytesAfter(slot, offsetof(ClientSlotDescriptor, message)));
}

std::int32_t CLIMAP_ReadRequest(std::uint8_t* block, std::uint32_t slot, void* destination, std::int32_t* room)
{
    if (!block || slot >= CLIMAP_SLOTS) {
        if (room)
            *room = 0;
        return -1;
    }
    return PKTQ_ReadShared(&Descriptor(block, slot)->request, destination, room,
                           BytesAfter(slot, offsetof(ClientSlotDescriptor, request)));
}
