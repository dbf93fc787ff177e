// The adapter table of the configuration window, from the system's adapter list.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "remote/cvan_engine.h"

namespace {

TEST(CvanAdapters, TableHoldsWellFormedEntries)
{
    ASSERT_EQ(CVAN_Init(), 0);
    ASSERT_EQ(CVAN_ListAdapters(), 0);
    ASSERT_GE(g_cvan.adapterCount, 0);
    ASSERT_LE(g_cvan.adapterCount, 4);
    for (int i = 0; i < g_cvan.adapterCount; i++) {
        const CvanAdapter& a = g_cvan.adapters[i];
        EXPECT_LT(std::strlen(a.name), sizeof a.name);
        // Two upper-case hex digits per byte, joined by dots.
        const size_t n = std::strlen(a.hardware);
        EXPECT_EQ(n % 3, 2u) << a.hardware;
        for (size_t k = 0; k < n; k++)
            EXPECT_TRUE(k % 3 == 2 ? a.hardware[k] == '.' : std::isxdigit(static_cast<unsigned char>(a.hardware[k])) &&
                                                                 !std::islower(static_cast<unsigned char>(a.hardware[k])))
                << a.hardware;
        EXPECT_TRUE(a.ip[0] == 0 || CVAN_ParseIPv4(a.ip) != 0 || std::strcmp(a.ip, "0.0.0.0") == 0) << a.ip;
    }
    // Unused entries stay empty.
    for (int i = g_cvan.adapterCount; i < 4; i++)
        EXPECT_EQ(g_cvan.adapters[i].name[0], 0);
    CVAN_Cleanup();
}

} // namespace
