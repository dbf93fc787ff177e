// Checks the build itself: fixed-width types and text units are what shared records assume.
#include <gtest/gtest.h>
#include <cstdint>

TEST(BuildBed, FixedWidthTypes)
{
    EXPECT_EQ(sizeof(char16_t), 2u);
    EXPECT_EQ(sizeof(std::int32_t), 4u);
    EXPECT_EQ(sizeof(void*), 8u);
}
