// Bucket grids: ascending lists and their union queries.
#include "util/bucket.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Copies the elements out by value, so a whole list can be compared in one check. The cast holds
// only for arrays created with 4-byte elements.
std::vector<int> items(const GrowArray *a)
{
    const int32_t *p = (const int32_t *)a->items;
    return std::vector<int>(p, p + a->count);
}

TEST(BucketGrid, SortedListsAndTheirUnion)
{
    GrowArray grid[BUCKET_GRID_CELLS][BUCKET_GRID_CELLS] = {};
    GrowArray merge[2] = {};
    ASSERT_EQ(bucket_grid_create(grid), 1);
    ASSERT_TRUE(array_create(&merge[0], sizeof(int32_t)) && array_create(&merge[1], sizeof(int32_t)));
    for (int v : {5, 1, 9, 5, 3})
        bucket_insert_sorted(&grid[0][0], v);
    EXPECT_EQ(items(&grid[0][0]), (std::vector<int>{1, 3, 5, 5, 9}));
    // Only one of the two fives goes: 1, 3, 5, 5, 9 becomes 1, 3, 5, 9.
    bucket_remove(&grid[0][0], 5);
    bucket_remove(&grid[0][0], 42);  // absent: unchanged
    EXPECT_EQ(items(&grid[0][0]), (std::vector<int>{1, 3, 5, 9}));
    for (int v : {2, 3, 9})
        bucket_insert_sorted(&grid[0][1], v);
    for (int v : {0, 9, 11})
        bucket_insert_sorted(&grid[1][1], v);
    // One cell is itself; a block is the ascending union without duplicates.
    EXPECT_EQ(bucket_query(grid, merge, 1, 1, 0, 0), &grid[0][1]);
    // The first pair of bounds picks the second grid index, as the query above shows. Here 3 is in
    // two cells and 9 in three, yet each comes out once.
    EXPECT_EQ(items(bucket_query(grid, merge, 0, 1, 0, 1)), (std::vector<int>{0, 1, 2, 3, 5, 9, 11}));
    EXPECT_EQ(items(bucket_query(grid, merge, 2, 7, 2, 7)), std::vector<int>{});
    bucket_grid_clear(grid);
    EXPECT_EQ(grid[0][0].count, 0);
    EXPECT_NE(grid[0][0].items, nullptr);  // storage stays
    bucket_grid_release(grid);
    EXPECT_EQ(grid[0][0].items, nullptr);
    array_release(&merge[0]);
    array_release(&merge[1]);
}

}  // namespace
