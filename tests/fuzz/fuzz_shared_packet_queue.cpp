// The shared packet queue as the reading and writing side see it when the other process may
// write any header word, entry or ring byte between two calls. The block is allocated at
// exactly the size we pass, so any access past it is caught.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/packet_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint32_t blockBytes = in.ConsumeIntegralInRange<uint32_t>(0, 8192);
    uint8_t* block = static_cast<uint8_t*>(std::malloc(blockBytes ? blockBytes : 1));
    std::memset(block, 0, blockBytes ? blockBytes : 1);
    auto* header = reinterpret_cast<SharedPacketQueue*>(block);
    if (in.ConsumeBool() && blockBytes >= sizeof(SharedPacketQueue)) {
        // A queue laid out the way the owner lays it out, to start from a working state.
        header->entryTableOffset = sizeof(SharedPacketQueue);
        header->entryCount = in.ConsumeIntegralInRange<uint32_t>(1, 64);
        header->ringOffset = header->entryTableOffset + header->entryCount * sizeof(PacketEntry);
        header->ringBytes = header->ringOffset < blockBytes ? blockBytes - header->ringOffset : 0;
        PKTQ_ResetShared(header, blockBytes);
    }
    std::vector<uint8_t> packet;
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:  // the other side rewrites one header word
            if (blockBytes >= sizeof(SharedPacketQueue)) {
                uint32_t value = in.ConsumeIntegral<uint32_t>();
                std::memcpy(block + 4 * in.ConsumeIntegralInRange<uint32_t>(0, 9), &value, 4);
            }
            break;
        case 1: {  // the other side writes bytes anywhere in the block
            if (blockBytes == 0)
                break;
            const uint32_t at = in.ConsumeIntegralInRange<uint32_t>(0, blockBytes - 1);
            std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<uint32_t>(0, 16));
            const size_t n = bytes.size() < blockBytes - at ? bytes.size() : blockBytes - at;
            if (n)
                std::memcpy(block + at, bytes.data(), n);
            break;
        }
        case 2: {  // we write a packet
            const int32_t n = in.ConsumeIntegralInRange<int32_t>(-1, 600);
            packet.assign(n > 0 ? n : 1, 0x5a);
            const int32_t r = PKTQ_WriteShared(header, packet.data(), n, blockBytes);
            if (r != 0 && r != 1 && r != 2 && r != -1 && r != -2)
                std::abort();
            break;
        }
        case 3: {  // we read one, into a destination exactly as big as the room we give
            const int32_t room = in.ConsumeIntegralInRange<int32_t>(0, 600);
            uint8_t* destination = static_cast<uint8_t*>(std::malloc(room ? room : 1));
            int32_t got = room;
            const int32_t r = PKTQ_ReadShared(header, destination, &got, blockBytes);
            if (r == 0 && (got < 0 || got > room))
                std::abort();
            if (r != 0 && r != 16 && r != -1 && r != -2)
                std::abort();
            std::free(destination);
            break;
        }
        }
    }
    std::free(block);
    return 0;
}
