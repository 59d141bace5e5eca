// The "hh" length of the reader's formats stores one byte and nothing beside it.
#include "files_fixture.h"

#include <cstring>

class ScanfLengthTest : public FilesTest {};

TEST_F(ScanfLengthTest, HhStoresOneByte)
{
    VfsFile *f = open_text("300 -2 ff xyz");
    ASSERT_NE(f, nullptr);
    signed char bytes[8];
    memset(bytes, 0x55, sizeof bytes);
    EXPECT_EQ(vfs_scanf(f, "%hhd %hhd %hhx %hhn", &bytes[0], &bytes[2], &bytes[4], &bytes[6]), 3);
    EXPECT_EQ(bytes[0], 44);  // 300 modulo 256
    EXPECT_EQ(bytes[2], -2);
    EXPECT_EQ(bytes[4], -1);
    EXPECT_EQ(bytes[6], 10);
    for (int i : {1, 3, 5, 7})
        EXPECT_EQ(bytes[i], 0x55) << "byte " << i << " beside a stored one";
    vfs_close(f);
}
