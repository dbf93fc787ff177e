// The check of a stored skin picture on arbitrary bytes, plain and after either unscrambling:
// whatever it accepts, every pixel row it promises lies inside the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/skin_scramble.h"

namespace {

void CheckAndTouch(const std::vector<std::uint8_t>& image)
{
    SkinBmpInfo info;
    if (SKIN_CheckBmpImage(image.data(), (std::uint32_t)image.size(), &info) != SKIN_BMP_OK)
        return;
    if (info.width <= 0 || info.height == 0 || info.stride < (std::uint32_t)info.width * 3)
        std::abort();
    std::uint32_t rows = (std::uint32_t)(info.height < 0 ? -info.height : info.height);
    volatile std::uint32_t sum = 0;
    const std::uint8_t* p = image.data() + info.pixelOffset;
    for (std::uint64_t i = 0; i < (std::uint64_t)info.stride * rows; i++)
        sum = sum + p[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<std::uint8_t> image(data, data + size);
    CheckAndTouch(image);
    std::vector<std::uint8_t> work = image;
    SKIN_UnscrambleSeedOnly(SKIN_FIRST_SEED, work.data(), (std::uint32_t)work.size());
    CheckAndTouch(work);
    std::uint8_t table[16] = {};
    if (size >= 16)
        std::memcpy(table, data, 16);
    work = image;
    SKIN_UnscrambleWithTable(SKIN_CHAIN_CONSTANT, work.data(), (std::uint32_t)work.size(), table);
    CheckAndTouch(work);
    return 0;
}
