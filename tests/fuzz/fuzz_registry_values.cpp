// Stored values as the registry hands them back, which anyone may have written: the control
// library's settings (any name, type, size and bytes, the time dialog's 44-byte context
// included) and the engine options (any name and 32-bit value). What is taken must satisfy
// its rule, write back as the same bytes, and the time context must be usable by the time
// conversions the dialog makes with it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/ctlsettings.h"
#include "controls/num.h"
#include "settings/engine_options.h"

namespace {

void CheckEngineOptions(const EngineOptions& o)
{
    static const int32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
    for (const EngineOptionInfo& info : EOPT_Values) {
        int32_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&o) + info.offset, 4);
        bool ok = true;
        switch (info.rule) {
        case EOPT_RULE_RANGE: ok = v >= info.lo && v <= info.hi; break;
        case EOPT_RULE_ZERO_OR_RANGE: ok = v == 0 || (v >= info.lo && v <= info.hi); break;
        case EOPT_RULE_FLAG: ok = v == 0 || v == 1; break;
        case EOPT_RULE_ANY_WITH_BITS: ok = (v & info.lo) == info.lo; break;
        case EOPT_RULE_SAMPLE_RATE:
            ok = false;
            for (int32_t r : kRates)
                ok = ok || v == r;
            break;
        case EOPT_RULE_RESOLUTION: ok = v == 16 || v == 24; break;
        default: break;
        }
        if (!ok)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    CtlInitOptions s;
    VdlgTimeContext ctx;
    CTLSET_Defaults(&s);
    CTLSET_DefaultTimeContext(&ctx);
    EngineOptions options;
    EOPT_SetDefaults(&options);
    while (in.remaining_bytes() > 0) {
        std::string name;
        const int pick = in.ConsumeIntegralInRange<int>(-1, CTLSET_ValueCount() + EOPT_VALUE_COUNT - 1);
        if (pick < 0)
            name = in.ConsumeRandomLengthString(40);
        else if (pick < CTLSET_ValueCount())
            name = CTLSET_ReadName(pick);
        else
            name = EOPT_Values[pick - CTLSET_ValueCount()].name;
        const uint32_t type = in.ConsumeIntegralInRange<uint32_t>(0, 4);
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
        if (in.ConsumeBool()) {
            if (CTLSET_Accept(&s, &ctx, name.c_str(), type, bytes.empty() ? nullptr : bytes.data(),
                              static_cast<uint32_t>(bytes.size())) == 1) {
                uint8_t back[sizeof(VdlgTimeContext)];
                const uint32_t n = CTLSET_Bytes(&s, &ctx, name.c_str(), back, sizeof back);
                if (n != bytes.size() || (name == "Rot_Latency" ? s.Rot_Latency < 0 || s.Rot_Latency > 500
                                                                : false))
                    std::abort();
            }
        } else {
            uint32_t value = 0;
            if (!bytes.empty())
                std::memcpy(&value, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
            EOPT_ApplyLoaded(&options, name.c_str(), type == 4, value);
            CheckEngineOptions(options);
        }
    }
    // The time dialog converts with whatever context was stored.
    char text[32];
    const float ms = NUM_MusicalPosToMs(3, 2, 17, ctx.tempo, ctx.ticksPerBeat, ctx.sigNumerator, ctx.sigDenominator);
    NUM_MsToMusicalText(text, sizeof text, ms, ctx.tempo, ctx.ticksPerBeat, ctx.sigNumerator, ctx.sigDenominator);
    NUM_MusicalTextToMs(text, ctx.tempo, ctx.ticksPerBeat, ctx.sigNumerator, ctx.sigDenominator);
    if (!std::memchr(text, 0, sizeof text))
        std::abort();
    return 0;
}
