// The event ring, the window consumers over it, and the clock they stamp with.
#include "platform/input.h"
#include "platform/time.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// One event with its time stamp, as input_queue_pop delivers it.
struct Popped {
    int code;
    int pressed;
    int32_t sec;
    int32_t usec;
};

// Pops until the queue reports that it is empty, so the result is in delivery order. The caller's
// queue is left with no events.
std::vector<Popped> drain(EventQueue *q)
{
    std::vector<Popped> out;
    Popped p;
    while (input_queue_pop(q, &p.code, &p.pressed, &p.sec, &p.usec))
        out.push_back(p);
    return out;
}

TEST(InputQueue, OverflowDropsThe257thAndKeepsOrder)
{
    EventQueue q = {};
    // Start away from slot 0 so the ring wraps.
    input_queue_push(&q, 1, 1, 0, 0);
    input_queue_push(&q, 2, 1, 0, 0);
    drain(&q);
    // Each field is derived from i, so a slot that mixes data of two events would be noticed. The
    // push with i = 256 finds the ring full.
    for (int i = 0; i < 257; i++)
        input_queue_push(&q, 0x1000 + i, i % 2, i, i * 10);
    // The newest event is refused and the oldest is not overwritten, as the codes checked below
    // start at i = 0.
    EXPECT_EQ(q.count, 256);
    std::vector<Popped> got = drain(&q);
    ASSERT_EQ(got.size(), 256u);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(got[i].code, 0x1000 + i);
        EXPECT_EQ(got[i].pressed, i % 2);
        EXPECT_EQ(got[i].sec, i);
        EXPECT_EQ(got[i].usec, i * 10);
    }
    EXPECT_EQ(q.count, 0);
    // Room again after draining.
    input_queue_push(&q, 7, 1, 0, 0);
    EXPECT_EQ(q.count, 1);
}

TEST(InputQueue, ReleaseBitAndEmptyQueue)
{
    EventQueue q = {};
    int code = -1, pressed = -1;
    EXPECT_EQ(input_queue_pop_code(&q, &code, &pressed), 0);
    // A pop that finds nothing leaves the output variables as they were.
    EXPECT_EQ(code, -1);
    EXPECT_EQ(input_queue_pop_before(&q, &code, &pressed, 100, 0), 0);

    input_queue_push(&q, 0x1010, 0, 1, 2);
    // The ring has no separate field for the press state: a release is the code with its top bit
    // set, and popping splits the two again.
    EXPECT_EQ(q.code[q.head], 0x1010u | EVENT_RELEASE_BIT);
    ASSERT_EQ(input_queue_pop_code(&q, &code, &pressed), 1);
    EXPECT_EQ(code, 0x1010);
    EXPECT_EQ(pressed, 0);

    // A code with bit 31 set by mistake cannot turn a press into a release.
    input_queue_push(&q, (int)(0x1011u | EVENT_RELEASE_BIT), 1, 1, 2);
    ASSERT_EQ(input_queue_pop_code(&q, &code, &pressed), 1);
    EXPECT_EQ(code, 0x1011);
    EXPECT_EQ(pressed, 1);
}

TEST(InputQueue, PopBeforeDecidesOnTheHeadAlone)
{
    // The limit in the call below is 10 s and 500000 µs, and it is inclusive. The {11, 0} case
    // fails if microseconds are compared without looking at the seconds first.
    struct Case {
        int32_t head_sec, head_usec;
        int taken;
    } cases[] = {
        {10, 500000, 1},  // exactly at the limit
        {10, 500001, 0},  // one microsecond later
        {10, 499999, 1},
        {9, 999999, 1},
        {11, 0, 0},  // later second, earlier microseconds
    };
    for (const Case &c : cases) {
        EventQueue q = {};
        input_queue_push(&q, 0x2000, 1, c.head_sec, c.head_usec);
        int code = 0, pressed = 0;
        EXPECT_EQ(input_queue_pop_before(&q, &code, &pressed, 10, 500000), c.taken)
            << c.head_sec << "." << c.head_usec;
        EXPECT_EQ(q.count, c.taken ? 0 : 1);
    }

    // An earlier event behind a later head waits.
    EventQueue q = {};
    input_queue_push(&q, 1, 1, 20, 0);
    input_queue_push(&q, 2, 1, 5, 0);
    int code, pressed;
    // The ring isn't sorted by time: the head at 20 s is over the limit of 10 s, so the event at 5
    // s behind it can't be reached either.
    EXPECT_EQ(input_queue_pop_before(&q, &code, &pressed, 10, 0), 0);
    EXPECT_EQ(q.count, 2);
}

// A window record without a system window: the consumers pump nothing and
// work on the ring and the devices.
class HeadlessWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The queue mutex guards the ring and has to exist before an event is pushed through the
        // window.
        w.frame_mutex = mutex_create();
        w.queue_mutex = mutex_create();
    }
    void TearDown() override
    {
        // The devices are closed while the window's mutexes still exist.
        input_close_devices(&w);
        mutex_close(w.frame_mutex);
        mutex_close(w.queue_mutex);
    }
    TovaWindow w{};
};

TEST_F(HeadlessWindow, NextEventBeforeAtAndJustBeforeTheStamp)
{
    input_push_event_at(&w, 0x101E, 1, 10, 500000);
    int code = 0, pressed = 0;
    // A refused call leaves the event in the ring, which is why the third call can still take it.
    EXPECT_EQ(input_next_event_before(&w, &code, &pressed, 10, 499999), 0);
    // 999999 µs is more than the stamp's 500000, but second 9 comes before second 10, so seconds
    // must weigh first.
    EXPECT_EQ(input_next_event_before(&w, &code, &pressed, 9, 999999), 0);
    ASSERT_EQ(input_next_event_before(&w, &code, &pressed, 10, 500000), 1);
    EXPECT_EQ(code, 0x101E);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(input_next_event(&w, &code, &pressed), 0);
}

TEST_F(HeadlessWindow, FullAndPlainConsumers)
{
    input_push_event_at(&w, 0x2001, 0, 3, 4);
    // This event is stamped with the current time, which the test can't predict, so it is read
    // back below without its stamp.
    input_push_event_now(&w, EVENT_CLOSE, 1);
    int code, pressed;
    int32_t sec, usec;
    ASSERT_EQ(input_next_event_full(&w, &code, &pressed, &sec, &usec), 1);
    EXPECT_EQ(code, 0x2001);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(sec, 3);
    EXPECT_EQ(usec, 4);
    ASSERT_EQ(input_next_event(&w, &code, &pressed), 1);
    EXPECT_EQ(code, EVENT_CLOSE);
    EXPECT_EQ(input_next_event(&w, &code, &pressed), 0);
}

TEST_F(HeadlessWindow, AnotherThreadsPushesArriveWholeAndInOrder)
{
    // Far more events than the ring's 256 slots, so it wraps about 19 times while both threads
    // work on it.
    constexpr int N = 5000;
    std::thread producer([this] {
        for (int i = 0; i < N; i++) {
            // Wait for room: a full ring would drop the event.
            for (;;) {
                // The check for room and the push happen under one lock, so the count can't change
                // between them.
                mutex_lock(w.queue_mutex);
                bool room = w.queue.count < EVENT_QUEUE_SIZE;
                if (room)
                    input_queue_push(&w.queue, i, i & 1, i, 0);
                mutex_unlock(w.queue_mutex);
                if (room)
                    break;
                // The lock is already released here, which lets the consumer make the room this
                // thread waits for.
                std::this_thread::yield();
            }
        }
    });
    int next = 0, wrong = 0;
    // The loop runs until N events have arrived, so it depends on the producer never pushing into
    // a full ring.
    while (next < N) {
        int code, pressed;
        int32_t sec, usec;
        if (input_next_event_full(&w, &code, &pressed, &sec, &usec)) {
            // Code, state and seconds all come from the same i, so this catches a swapped order as
            // well as an event read half written.
            wrong += code != next || pressed != (next & 1) || sec != next;
            next++;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(wrong, 0);
    // The producer has been joined, so the count can be read without the lock.
    EXPECT_EQ(w.queue.count, 0);
}

struct FakeDevice {
    // Must stay the first member: fake_poll receives a pointer to it and casts that to the whole
    // FakeDevice.
    InputDevice base;
    int polls;
    int pending_button;  // -1: nothing changed
};

// Reports the pending button once. The event code is the device id plus the button number, so id
// 0x30000 and button 3 give 0x30003. Resetting the button to -1 keeps later polls quiet.
void fake_poll(InputDevice *d)
{
    FakeDevice *f = (FakeDevice *)d;
    f->polls++;
    if (f->pending_button >= 0) {
        input_push_event_now(d->window, (int)d->id + f->pending_button, 1);
        f->pending_button = -1;
    }
}

int s_fake_freed;
// Only counts, because the fake devices are local variables of the test and must not be deleted.
void fake_free(InputDevice *)
{
    s_fake_freed++;
}

TEST_F(HeadlessWindow, EmptyQueuePollsDevicesInTheSameCall)
{
    FakeDevice enabled = {};
    enabled.base.id = 0x30000;
    enabled.base.buttons_enabled = 1;
    enabled.base.poll = fake_poll;
    enabled.base.free = fake_free;
    enabled.pending_button = 3;
    // The copy also has button 3 pending, so polling it by mistake would queue 0x40003.
    FakeDevice disabled = enabled;
    disabled.base.id = 0x40000;
    disabled.base.buttons_enabled = 0;
    input_add_device(&w, &disabled.base);
    input_add_device(&w, &enabled.base);
    // The device added last is at the front of the list.
    EXPECT_EQ(*input_device_list(&w), &enabled.base);

    int code, pressed;
    ASSERT_EQ(input_next_event(&w, &code, &pressed), 1);
    EXPECT_EQ(code, 0x30003);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(enabled.polls, 1);
    EXPECT_EQ(disabled.polls, 0);

    // A queued event is delivered without polling.
    input_push_event_now(&w, 5, 1);
    ASSERT_EQ(input_next_event(&w, &code, &pressed), 1);
    EXPECT_EQ(enabled.polls, 1);

    s_fake_freed = 0;
    // The devices are locals, so they have to leave the list before the test returns. The close in
    // TearDown then finds it empty.
    input_close_devices(&w);
    EXPECT_EQ(s_fake_freed, 2);
    EXPECT_EQ(*input_device_list(&w), nullptr);
}

TEST(Clock, NowSplitsMilliseconds)
{
    int32_t sec, usec;
    // 3723456 ms are 3723 whole seconds, and the remaining 456 ms become 456000 µs.
    time_split_ms(3723456, &sec, &usec);
    EXPECT_EQ(sec, 3723);
    EXPECT_EQ(usec, 456000);
    EXPECT_EQ(time_now(&sec, &usec), 1);
    EXPECT_GE(usec, 0);
    EXPECT_LT(usec, 1000000);
    // The clock counts whole milliseconds, so the microseconds are a multiple of 1000.
    EXPECT_EQ(usec % 1000, 0);
}

TEST(Clock, SleepNeverWakesEarlyOnTheGameClock)
{
    // 1500 and 7812 are not whole milliseconds: the clock must advance by at least 2 and 8 ms,
    // since 1 × 1000 is less than 1500 and 7 × 1000 less than 7812.
    const int32_t durations_us[] = {0, 1000, 1500, 2000, 7812, 62500};
    for (int32_t d : durations_us) {
        for (int rep = 0; rep < 3; rep++) {
            int64_t before = time_now_ms();
            time_sleep_for(0, d);
            int64_t after = time_now_ms();
            EXPECT_GE((after - before) * 1000, d) << d;
        }
    }
    int64_t before = time_now_ms();
    // A negative duration returns at once instead of being taken for a very long one.
    time_sleep_for(-1, 0);
    EXPECT_LT(time_now_ms() - before, 50);
}

}  // namespace
