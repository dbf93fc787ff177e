// Coefficient records of the strip and bus processors and the routines that compute them.
//
// The parameter compiler calls these on the publishing (GUI) thread while it fills a
// parameter set; the engine thread only reads the records. Nothing here allocates or fails.
// Every routine takes the engine sample rate in Hz (the only engine field the formulas read).
#pragma once

#include <cstddef>
#include <cstdint>

// Compressor of one hardware strip (eleven 32-bit words).
struct CompressorCoefs {
    float inputScale;       // input gain x 262143: samples in envelope units
    float attackFactor;     // envelope rise per update; 0 = jump straight to the peak
    float releaseFactor;    // envelope decay per update
    int32_t kneeStartIndex; // envelope index where the knee begins
    int32_t kneeEndIndex;   // envelope index where the compression line begins
    float threshold;        // T, linear
    float slope;            // l, slope of the compression line (linear domain)
    float kneeCurve;        // u, quadratic coefficient of the knee
    float inverseSlope;     // m = 1/l
    float kneeStart;        // o, knee start as a linear level
    float outputScale;      // output gain x make-up x 2^-18
};
static_assert(sizeof(CompressorCoefs) == 44, "CompressorCoefs is eleven words");

// Gate of one hardware strip (five 32-bit words).
struct GateCoefs {
    float lowLevel;       // a held gate re-triggers above this peak
    float highLevel;      // lowLevel + 10 dB; below it a gate out of hold closes
    int32_t holdSamples;  // samples the gate stays open after a trigger
    float releaseStep;    // gain decrease per sample while closing; 0 = never closes
    float dropDb;         // a block-peak fall larger than this re-triggers a held gate
};
static_assert(sizeof(GateCoefs) == 20, "GateCoefs is five words");

// Three peaking bands, already divided by a0. b1 equals a1.
// Run form: y = b0*x + b1*(x1 - y1) + b2*x2 + na2*y2.
struct PeakingEq3Coefs {
    double b0[3];
    double b1[3];
    double b2[3];
    double na2[3];
};
static_assert(sizeof(PeakingEq3Coefs) == 96, "PeakingEq3Coefs is twelve doubles");

// Karaoke low-pass (element 0) and high-pass (element 1); b2 equals b0 and is not stored.
// Element 2 carries the side gain (b0[2]), the band gain (b1[2]) and the mode (na1[2]).
struct KaraokeCoefs {
    double b0[3];
    double b1[3];
    double na1[3];
    double na2[3];
};
static_assert(sizeof(KaraokeCoefs) == 96, "KaraokeCoefs is twelve doubles");

enum { BUSEQ_CELLS = 6, BUSEQ_CHANNELS = 8 };

// Bus equaliser types (low byte of a cell's word); 7..255 are flat.
enum BusEqCellType {
    BUSEQ_PEAKING = 0,
    BUSEQ_NOTCH = 1,
    BUSEQ_BANDPASS = 2,
    BUSEQ_LOWPASS = 3,
    BUSEQ_HIGHPASS = 4,
    BUSEQ_LOWSHELF = 5,
    BUSEQ_HIGHSHELF = 6,
};

// The 48 cells of one bus, [cell][channel] so that the eight channels of a cell are adjacent,
// in double precision: single-precision coefficients move the poles of low, narrow cells far
// enough to wreck their responses (a 10 Hz cell at Q 100 loses most of its gain).
// Run form: y = b0*x + b1*x1 + b2*x2 + na1*y1 + na2*y2.
struct BusEqCoefs {
    int32_t eqOn;   // written by the compiler (bus EQ on bit)
    int32_t spare;
    // Bit 2*j + g is set when cell j is not flat on channel group g (channels 4g..4g+3);
    // the run skips the cells and groups whose bit is clear.
    uint32_t activeCells;
    int32_t reserved;
    double b0[BUSEQ_CELLS][BUSEQ_CHANNELS];
    double b1[BUSEQ_CELLS][BUSEQ_CHANNELS];
    double b2[BUSEQ_CELLS][BUSEQ_CHANNELS];
    double na1[BUSEQ_CELLS][BUSEQ_CHANNELS];
    double na2[BUSEQ_CELLS][BUSEQ_CHANNELS];
};
static_assert(sizeof(BusEqCoefs) == 16 + 5 * 48 * 8, "BusEqCoefs layout");
static_assert(offsetof(BusEqCoefs, b0) == 16, "BusEqCoefs layout");

// amount 0..30 (three times the strip's compressor setting): ratio 1 + 0.1 x amount.
void DSPP_CompressorCoefs(int32_t rate, CompressorCoefs* out, float amount);

// amount 0..10 (the strip's gate setting).
void DSPP_GateCoefs(int32_t rate, GateCoefs* out, float amount);

// One peaking band in its cut/boost form from the linear gain a, K = tan(pi f / rate) and the
// bandwidth term w: b0, b1 (= a1), b2 and a2, each divided by a0.
void DSPP_PeakingBand(double a, double k, double w, double out[4]);

// Three peaking bands (strip equaliser: the band's Q convention is q x 0.25).
void DSPP_PeakingEq3(int32_t rate, PeakingEq3Coefs* out, const float gainDb[3], const float freq[3],
                     const float q[3]);

// mode: the karaoke word of virtual strip 2.
void DSPP_KaraokeCoefs(int32_t rate, int32_t mode, KaraokeCoefs* out);

// One bus equaliser cell: word (bit 31 on, low byte type), gain in dB, frequency in Hz, Q.
// Writes b0, b1, b2, na1, na2. A flat cell (off, above 0.47 x rate, unknown type, a peaking or
// shelving cell at 0 dB) is written as exactly {1, 0, 0, 0, 0}.
void DSPP_BusEqCell(int32_t rate, uint32_t word, float gainDb, float freq, float q, double out[5]);

// True when the five coefficients are the flat cell {1, 0, 0, 0, 0}.
bool DSPP_BusEqCellIsFlat(const double k[5]);

// Stores cell j of channel c (b0, b1, b2, na1, na2); activeCells is not updated.
void DSPP_BusEqSetCell(BusEqCoefs* k, int j, int c, const double cell[5]);

// Sets activeCells from the five coefficient arrays.
void DSPP_BusEqMarkActive(BusEqCoefs* k);

// rows: the bus's eight equaliser rows, each 24 little-endian words: cell words[6], gain dB[6],
// frequency[6], Q[6] (floats). Writes the five coefficient arrays and activeCells; eqOn and
// spare are untouched.
void DSPP_BusEqCoefs(int32_t rate, BusEqCoefs* out, const void* rows);
