/*
 * Tries the values from -3 to 9 and expects only -1, 0, 1, 6 and 7 to be valid.
 */
#include <gtest/gtest.h>

#include "core/downloadpriority.h"

TEST(DownloadPriority, OnlyTheNamedValuesAreValid)
{
    for (int value = -3; value <= 9; ++value)
    {
        const bool named = (value == -1) || (value == 0) || (value == 1) || (value == 6) || (value == 7);
        EXPECT_EQ(BitTorrent::isValidDownloadPriority(static_cast<BitTorrent::DownloadPriority>(value)), named) << value;
    }
}
