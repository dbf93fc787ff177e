#include "engine/mixer_params.h"
#include "engine/dsp/coefs.h"
#include "engine/engine_mix.h"

const std::uint32_t MIXER_BusBit[MIXER_BUSES] = {
    STRIP_BUSA, STRIP_BUSA2, STRIP_BUSA3, STRIP_BUSA4, STRIP_BUSA5,
    STRIP_BUSB, STRIP_BUSB2, STRIP_BUSB3,
};

// Stored value v (0-15) to the engine's mode code: 2 and 3 are swapped, 12-15 run as 0.
static const std::int32_t kBusModeCode[16] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0, 0, 0};

std::int32_t MIXER_BusModeCode(std::uint32_t busFlags)
{
    return kBusModeCode[(busFlags & BUS_MODE_MASK) >> BUS_MODE_SHIFT];
}

static const float kDefaultEqFreq[MIXER_EQ_CELLS] = {50.0f, 200.0f, 800.0f, 2000.0f, 8000.0f, 12000.0f};
static const std::int32_t kDefaultComposite[MIXER_COMPOSITE_CHANNELS] = {0, 0, 1, 3, 5, 11, 19, 20};

static void FillStrip(StripParams* s)
{
    *s = StripParams{};
    s->flags = STRIP_BUSA | STRIP_BUSB | (1u << STRIP_PANELTYPE_SHIFT);
    s->dblimit = MIXER_LIMIT_OFF_DB;
}

static void FillBus(BusParams* b)
{
    *b = BusParams{};
    for (BusEqChannel& ch : b->eq) {
        for (int c = 0; c < MIXER_EQ_CELLS; c++) {
            ch.cellFlags[c] = BUSEQ_CELL_ON | static_cast<std::uint32_t>(BUSEQ_PEAKING);
            ch.gain[c] = 0.0f;
            ch.freq[c] = kDefaultEqFreq[c];
            ch.q[c] = 3.0f;
        }
    }
}

void DSPP_DefaultParams(MixEngine* engine, MixerParams* params)
{
    if (!params)
        return;
    for (StripParams& s : params->strips)
        FillStrip(&s);
    for (BusParams& b : params->buses)
        FillBus(&b);
    params->K7BUSRoute = STRIP_BUSA4 | STRIP_BUSB3 | STRIP_BUSA5;
    params->K7dblevel = 0.0f;
    for (std::uint8_t& c : params->PatchInsert)
        c = 0;
    for (int k = 0; k < MIXER_COMPOSITE_CHANNELS; k++)
        params->PatchComposite[k] = kDefaultComposite[k];
    params->freverb = 0;
    params->fdelay = 0;
    // reserved and patchFlags are left as they are: a reset keeps the patch mode.

    // The reverb and multi-tap delay objects carry their own parameter blocks.
    if (engine)
        ENGINE_ResetEffectParams(engine);
}
