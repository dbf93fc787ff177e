#include "engine/dsp_params.h"

const std::int32_t DSPP_InternalToBus[8] = {0 /*A1*/, 5 /*B1*/, 1 /*A2*/, 2 /*A3*/, 6 /*B2*/, 3 /*A4*/, 4 /*A5*/, 7 /*B3*/};
const std::int32_t DSPP_BusToInternal[8] = {DSPP_IB_A1, DSPP_IB_A2, DSPP_IB_A3, DSPP_IB_A4, DSPP_IB_A5,
                                            DSPP_IB_B1, DSPP_IB_B2, DSPP_IB_B3};
