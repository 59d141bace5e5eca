// The solver stays quiet for a bike in the air at an exact heading of 0,
// where every body axis lies on a world axis, and the rider's springs work
// there as at any other heading.
#include <cstdarg>

#include "bike_step_fixture.h"

namespace {

int g_ode_messages = 0;

void count_message(int, const char *, va_list) { g_ode_messages++; }

class OdeMessageTest : public RideTest {
protected:
    void SetUp() override
    {
        RideTest::SetUp();
        g_ode_messages = 0;
        dSetMessageHandler(count_message);
        dSetErrorHandler(count_message);
        dSetDebugHandler(count_message);
    }
    void TearDown() override
    {
        dSetMessageHandler(nullptr);
        dSetErrorHandler(nullptr);
        dSetDebugHandler(nullptr);
        RideTest::TearDown();
    }
};

}  // namespace

TEST_F(OdeMessageTest, AirborneAtAnExactHeadingTheRiderSpringsWorkWithoutSolverMessages)
{
    make_flat();
    struct Case {
        const char *model;
        float heading;
    };
    const Case cases[] = {{"ve450f(2011)", 0},       {"ko450f(2011)", 0},
                          {"ve450f(2011)", 1e-7f},   {"ve450f(2011)", 1.5707963f},
                          {"ve250f(2009)", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " at " << c.heading);
        g_ode_messages = 0;
        Bike *b = ride(c.model, 2048, 2048, c.heading);
        b->flags = BIKE_FLAGS_DEFAULT;  // arcade off
        bike_translate(b, 0, 40, 0);
        for (int i = 0; i < 30; i++)
            tick();
        EXPECT_EQ(g_ode_messages, 0);
        // The rider in the frame's coordinates: lifted and pushed back by the
        // vertical spring from its rest offset (0, 2.520, 0.520).
        dVector3 rel;
        const dReal *rp = dBodyGetPosition(b->bodies[BIKE_BODY_RIDER]);
        dBodyGetPosRelPoint(b->bodies[BIKE_BODY_FRAME], rp[0], rp[1], rp[2], rel);
        const BikeModel &m = b->model;
        EXPECT_NEAR(m.rider_pos[1] - m.frame_pos[1], 2.520, 0.001);
        EXPECT_NEAR(m.rider_pos[2] - m.frame_pos[2], 0.520, 0.001);
        EXPECT_NEAR(rel[0], 0, 1e-4);
        EXPECT_NEAR(rel[1], 2.603, 0.005);
        EXPECT_NEAR(rel[2], 0.538, 0.005);
        retire(b);
    }
}
