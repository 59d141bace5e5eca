/*
 * Tests the utility layer one piece at a time: console ring, string pool, suffix replacement, heap
 * sort, random numbers, growing array, and the allocation and exit paths. Much of that code keeps
 * global state, so the tests set the globals, seeds or counters they depend on before acting.
 * Sorting and random numbers are compared with the standard library as reference. Cases that end
 * the process use death tests, which run the statement in a child process and check its exit code
 * and stderr.
 */
#include "platform/log.h"
#include "test_support.h"
#include "util/util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

// Gives each console test its own log file, an empty ring and a clock it can move by hand, so
// expiry is tested without waiting.
class ConsoleTest : public testing::Test {
protected:
    std::string log_path;
    double clock_ = 0;
    void SetUp() override
    {
        log_reset_for_test();
        log_path = test_make_dir("console") + "/log.txt";
        // Must be set before the first log line, so that the output lands in the file the tests
        // read back.
        setenv("TOVA_LOGFILE", log_path.c_str(), 1);
        log_printf("start\n");
        con_clear();
        g_console_next = 0;
        g_console_visible = 0;
        g_console_expiry = 0;
        clock_ = 100.0;
        g_console_clock = &clock_;
    }
    void TearDown() override
    {
        // The clock pointer refers to a member of this fixture and would dangle once the test
        // object is destroyed.
        g_console_clock = nullptr;
        log_reset_for_test();
        unsetenv("TOVA_LOGFILE");
    }
};

TEST_F(ConsoleTest, LongMessageLoggedWholeStoredCut)
{
    std::string text(200, 'x');
    con_print(text.c_str());
    // 127 characters and the terminator are kept of the 200; the log gets the full text.
    EXPECT_EQ(strlen(g_console_lines[0]), 127u);
    EXPECT_EQ(std::string(g_console_lines[0]), text.substr(0, 127));
    std::string log = test_read_file(log_path);
    EXPECT_NE(log.find("] " + text + "\n"), std::string::npos);
}

TEST_F(ConsoleTest, EmptyAndNewlineMessagesAreOneLogLineEach)
{
    con_print("");
    con_print("hello\n");
    EXPECT_STREQ(g_console_lines[0], "");
    EXPECT_STREQ(g_console_lines[1], "hello\n");
    std::string log = test_read_file(log_path);
    // A newline is added in the log only when the message lacks one, so an empty message still
    // ends its line and "hello\n" gets no second one.
    EXPECT_NE(log.find("] \n"), std::string::npos);
    EXPECT_NE(log.find("] hello\n"), std::string::npos);
    EXPECT_EQ(log.find("hello\n\n"), std::string::npos);
}

TEST_F(ConsoleTest, RingWrapsAndVisibleCountExpires)
{
    // Fills slots 0 to 998. g_console_next is the slot the next message goes to, so the thousandth
    // print uses 999 and sets it back to 0.
    for (int i = 0; i < 999; i++)
        con_print("m");
    EXPECT_EQ(g_console_next, 999);
    con_print("last slot");
    EXPECT_EQ(g_console_next, 0);
    EXPECT_STREQ(g_console_lines[999], "last slot");
    con_print("wrapped");
    EXPECT_STREQ(g_console_lines[0], "wrapped");
    // The visible count stops at 5 however many messages were printed; the expiry is the clock
    // plus 2, here 100 + 2.
    EXPECT_EQ(g_console_visible, 5);
    EXPECT_DOUBLE_EQ(g_console_expiry, 102.0);

    // Shown for 2 s after the last message, then one line fewer every 5 s.
    clock_ = 101.9;
    con_update_visible();
    EXPECT_EQ(g_console_visible, 5);
    clock_ = 102.1;
    con_update_visible();
    EXPECT_EQ(g_console_visible, 4);
    // The new deadline counts from the time of the update, 102.1 + 5, and not from the old
    // deadline of 102. A second call at the same time therefore hides nothing more.
    EXPECT_DOUBLE_EQ(g_console_expiry, 107.1);
    con_update_visible();
    EXPECT_EQ(g_console_visible, 4);
}

TEST(StringPool, EqualTextsShareOneCopy)
{
    char a[] = "rider_body-blue";
    std::string b = "rider_body-blue";
    const char *p = str_pool_intern(a);
    a[0] = 'X';  // the pool keeps its own copy
    EXPECT_EQ(str_pool_intern(b.c_str()), p);
    EXPECT_STREQ(p, "rider_body-blue");
    EXPECT_NE(str_pool_intern("other"), p);
}

// A null want means the name does not end in the suffix. An empty suffix matches any name and so
// appends, while replacing the whole name with nothing gives an empty string, not null.
TEST(StrReplaceSuffix, Table)
{
    struct Case { const char *name, *suffix, *rep, *want; };
    const Case cases[] = {
        {"terrain.hf", ".hf", ".png", "terrain.png"},
        {"hf", "terrain.hf", ".png", nullptr},
        {"bike.png", "", "_norm", "bike.png_norm"},
        {"bike.seq", ".png", "_norm.png", nullptr},
        {".hf", ".hf", "", ""},
    };
    for (const Case &c : cases) {
        char *got = str_replace_suffix(c.name, c.suffix, c.rep);
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.name;
        } else {
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_STREQ(got, c.want);
        }
        // The result is a heap block owned by the caller; free accepts the null of a failed match.
        free(got);
    }
}

static int s_compare_calls;
// Orders elements by their leading int, so the key must be the first member. Comparing instead of
// subtracting avoids overflow for keys far apart.
template <typename T> static int compare_first(const void *a, const void *b)
{
    s_compare_calls++;
    int ka = *(const int *)a, kb = *(const int *)b;
    (void)sizeof(T);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

template <int N> struct Blob { int key; unsigned char pad[N]; };

// Keys run from 0 to 49, so the larger sizes are sure to hold duplicates. The padding is filled
// from the key, so an element moved only in part shows up as a mismatch.
template <int N> static void check_sort_matches_std(std::mt19937 &gen)
{
    for (int n : {0, 1, 2, 3, 7, 16, 100, 1001}) {
        std::vector<Blob<N>> v(n);
        for (auto &e : v) {
            e.key = (int)(gen() % 50);
            memset(e.pad, e.key & 0xff, N);
        }
        std::vector<int> want;
        for (auto &e : v)
            want.push_back(e.key);
        std::sort(want.begin(), want.end());
        util_heap_sort(v.data(), n, (int)sizeof(Blob<N>), compare_first<Blob<N>>);
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(v[i].key, want[i]) << "size " << sizeof(Blob<N>) << " n " << n;
            ASSERT_EQ(v[i].pad[N - 1], (unsigned char)(v[i].key & 0xff));  // moved whole
        }
    }
}

TEST(HeapSort, MatchesStdSortForSeveralElementSizes)
{
    std::mt19937 gen(7);
    check_sort_matches_std<1>(gen);
    check_sort_matches_std<4>(gen);
    check_sort_matches_std<13>(gen);
    check_sort_matches_std<60>(gen);
}

TEST(HeapSort, ZeroOrOneElementNeverCompares)
{
    int v[1] = {5};
    s_compare_calls = 0;
    util_heap_sort(v, 0, 4, compare_first<int>);
    util_heap_sort(v, 1, 4, compare_first<int>);
    EXPECT_EQ(s_compare_calls, 0);
    EXPECT_EQ(v[0], 5);
}

// Heap sort is not stable: the ids with key 1 start as 0, 2, 4 and end as 2, 4, 0. A change to the
// sift order can still sort correctly and fail here.
TEST(HeapSort, EqualKeysFollowTheFixedSiftOrder)
{
    // Pairs {key, id}; only keys are compared. The resulting id order is the
    // one the sift-down sequence gives, worked by hand.
    int v[][2] = {{1, 0}, {0, 1}, {1, 2}, {0, 3}, {1, 4}};
    util_heap_sort(v, 5, (int)sizeof v[0], compare_first<int>);
    int ids[5];
    for (int i = 0; i < 5; i++)
        ids[i] = v[i][1];
    // Worked by hand: build gives [1a 1e 1c 0d 0b]; the extractions leave
    // 1a last, then 1e, then 1c; the two zero keys end as 0b before 0d.
    const int want[5] = {1, 3, 2, 4, 0};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(ids[i], want[i]) << i;
}

TEST(Rng, ReferenceOutputsAndStdMt19937)
{
    // 5489 is the default seed of std::mt19937. The 2000 draws per seed below go well past the
    // 624-word state, so its regeneration is covered too.
    rng_seed(5489);
    EXPECT_EQ(rng_next(), 3499211612u);
    EXPECT_EQ(rng_next(), 581869302u);
    EXPECT_EQ(rng_next(), 3890346734u);
    for (uint32_t seed : {0u, 1u, 0xdeadbeefu}) {
        rng_seed(seed);
        std::mt19937 ref(seed);
        for (int i = 0; i < 2000; i++)
            ASSERT_EQ(rng_next(), ref()) << "seed " << seed << " i " << i;
    }
}

TEST(GrowArray, GrowsByDoublingAndKeepsContents)
{
    GrowArray a;
    ASSERT_EQ(array_create(&a, (int)sizeof(int)), 1);
    EXPECT_EQ(a.capacity, 16);
    for (int i = 0; i < 33; i++) {
        ASSERT_EQ(array_append(&a, &i), 1);
        if (i == 15) {
            EXPECT_EQ(a.capacity, 16);
        }
        // The seventeenth append finds 16 slots full and doubles them; the thirty-third doubles 32
        // to 64.
        if (i == 16) {
            EXPECT_EQ(a.capacity, 32);
        }
    }
    EXPECT_EQ(a.capacity, 64);
    EXPECT_EQ(a.count, 33);
    for (int i = 0; i < 33; i++)
        EXPECT_EQ(*(int *)array_get(&a, i), i);
    EXPECT_EQ(array_get(&a, 33), nullptr);
    EXPECT_EQ(array_get(&a, -1), nullptr);

    // A null item appends a zeroed element, here at index 33.
    ASSERT_EQ(array_append(&a, nullptr), 1);
    EXPECT_EQ(*(int *)array_get(&a, 33), 0);
    // Later elements move down one place, so index 0 now holds 1 and the count drops from 34 to
    // 33.
    array_remove_at(&a, 0);
    EXPECT_EQ(*(int *)array_get(&a, 0), 1);
    EXPECT_EQ(a.count, 33);
    array_remove_last(&a);
    EXPECT_EQ(a.count, 32);
    EXPECT_EQ(a.capacity, 64);  // never shrinks
    array_release(&a);
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(a.count, 0);
}

TEST(GrowArray, FailedGrowthChangesNothing)
{
    // A full array whose doubled capacity cannot be represented: the append
    // must fail without touching the block or the fields.
    unsigned char storage[4] = {1, 2, 3, 4};
    // Doubling 0x40000000 gives 0x80000000, one past the largest signed 32-bit value. The block is
    // on the stack and far smaller than the count claims, so the append must fail before it writes
    // or reallocates.
    GrowArray a = {storage, 0x40000000, 0x40000000, 1};
    GrowArray before = a;
    EXPECT_EQ(array_append(&a, storage), 0);
    EXPECT_EQ(a.items, before.items);
    EXPECT_EQ(a.capacity, before.capacity);
    EXPECT_EQ(a.count, before.count);
    EXPECT_EQ(storage[0], 1);
}

TEST(Alloc, ZeroBytesIsAValidBlock)
{
    void *p = mem_alloc_or_die(0);
    // Plain malloc(0) may return null, which must not be taken for a failure here.
    EXPECT_NE(p, nullptr);
    free(p);
}

TEST(AllocDeathTest, OverflowingArrayTakesTheOutOfMemoryExit)
{
    EXPECT_EXIT(mem_alloc_array_or_die(SIZE_MAX / 2, 4), testing::ExitedWithCode(1),
                "Out of virtual memory");
}

TEST(AllocDeathTest, FailedNewTakesTheOutOfMemoryExit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's operator new never calls the new-handler";
#endif
    EXPECT_EXIT(
        {
            mem_install_new_handler();
            std::vector<char> *huge = new std::vector<char>();
            huge->reserve((size_t)1 << 62);
        },
        testing::ExitedWithCode(1), "Out of virtual memory");
}

TEST(Cpu, ProbeOnlySets)
{
    // Cleared first, so that the 1 can come only from the probe.
    g_cpu_has_mmx = 0;
    cpu_detect_mmx();
    EXPECT_EQ(g_cpu_has_mmx, 1);  // every x86-64 processor has MMX
}

static void marking_exit_steps()
{
    fputs("steps ran\n", stderr);
}

TEST(OutOfMemory, ExitRunsTheRegisteredStepsThenEnds)
{
    EXPECT_EXIT(
        {
            g_mem_exit_hook = nullptr;
            mem_alloc_array_or_die(SIZE_MAX / 2, 4);
            exit(2);
        },
        testing::ExitedWithCode(1), "Out of virtual memory");
    EXPECT_EXIT(
        {
            g_mem_exit_hook = marking_exit_steps;
            mem_out_of_memory_exit();
        },
        testing::ExitedWithCode(1), "steps ran");
}
