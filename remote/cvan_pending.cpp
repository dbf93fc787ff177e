// Stand-ins until the network engine is built: it is not available.
#include "remote/remote_services.h"

std::int32_t CVAN_Init()
{
    return -1;
}

std::int32_t CVAN_Cleanup()
{
    return 0;
}
