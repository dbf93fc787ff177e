// The client block as the program sees it when clients may write any descriptor word, entry
// table word or filled flag between two calls (or leave a block laid out some other way). The
// block is allocated at exactly its size, so any access past it is caught.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "remote/client_mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static uint8_t* block = static_cast<uint8_t*>(std::malloc(CLIMAP_BYTES));
    static RemoteStateSnapshot state;
    std::memset(block, 0, CLIMAP_BYTES);
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        for (uint32_t i = 0; i < CLIMAP_SLOTS; i++)
            CLIMAP_LayOutSlot(block, i);
    RemoteLevelRecord levels{};
    std::vector<uint8_t> bytes;
    static uint8_t got[CLIMAP_REQUEST_BYTES];
    while (in.remaining_bytes() > 0) {
        const uint32_t slot = in.ConsumeIntegralInRange<uint32_t>(0, CLIMAP_SLOTS); // 4 is out of range
        const uint32_t s = slot % CLIMAP_SLOTS;
        switch (in.ConsumeIntegralInRange<int>(0, 8)) {
        case 0: { // a descriptor word (descriptor 3 stops before slot 0's data)
            const uint32_t w = in.ConsumeIntegralInRange<uint32_t>(0, s == 3 ? 49 : 50);
            const uint32_t v = in.ConsumeIntegral<uint32_t>();
            std::memcpy(block + CLIMAP_DescriptorOffset(s) + 4 * w, &v, 4);
            break;
        }
        case 1: { // an entry word of either ring
            const bool request = in.ConsumeBool();
            const uint32_t w = in.ConsumeIntegralInRange<uint32_t>(0, request ? 511 : 2047);
            const uint32_t v = in.ConsumeIntegral<uint32_t>();
            std::memcpy(block + CLIMAP_SlotOffset(s) + (request ? CLIMAP_SLOT_REQUEST_TABLE : CLIMAP_SLOT_MESSAGE_TABLE) +
                            4 * w,
                        &v, 4);
            break;
        }
        case 2:
            CLIMAP_PublishState(block, slot, &state);
            break;
        case 3:
            CLIMAP_PublishLevels(block, slot, &levels);
            break;
        case 4:
            bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 300));
            CLIMAP_PushMessage(block, slot, bytes.data(), (int32_t)bytes.size());
            break;
        case 5: {
            int32_t room = in.ConsumeIntegralInRange<int32_t>(0, (int32_t)sizeof got);
            CLIMAP_ReadRequest(block, slot, got, &room);
            break;
        }
        case 6:
            CLIMAP_ResetSlot(block, slot, in.ConsumeBool() ? &state : nullptr);
            break;
        case 7:
            CLIMAP_LayOutSlot(block, slot);
            break;
        default:
            CLIMAP_IsActive(block, slot);
            break;
        }
    }
    return 0;
}
