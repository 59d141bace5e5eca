// The console line in a race: a chat line reaches the test race server over
// the reliable channel, and the commands on the viewed bike (exhaust pipe,
// camera angle, named setup) act on a real bike.
#include "mp_client_fixture.h"

#include "settings/cfg.h"
#include "shell/console.h"
#include "shell/view.h"
#include "sound/sound.h"

namespace {

// Checks each line by what the test server received, not by client state, so a line counts as sent
// only once its bytes have arrived.
class ConsoleChat : public MpClientTest {
protected:
    void SetUp() override
    {
        MpClientTest::SetUp();
        con_reset_line();
    }
    // The chat texts the server applied from the own client, in order.
    std::vector<std::string> chats()
    {
        std::vector<std::string> texts;
        const int i = own_client();
        // With no client on the server yet the list is empty, so a comparison fails instead of
        // indexing with a negative slot.
        if (i < 0)
            return texts;
        // The kind of message is in byte 13 and the text runs from byte 14 to the end of the
        // message; the size is tested first so that byte 13 is not read from a short message.
        for (const std::vector<uint8_t> &m : mp_server_client(server_, i)->received)
            if (m.size() > MP_RELIABLE_HEADER_BYTES && m[13] == MP_SUB_TEXT)
                texts.emplace_back(m.begin() + 14, m.end());
        return texts;
    }
};

TEST_F(ConsoleChat, LineReachesTheServer)
{
    open_server();
    ASSERT_TRUE(run_until([] { return g_mp_state == MP_STATE_RUNNING; }, 10));
    // Typed text goes out as it is, never as a format.
    const char *line = "good race %s%n everyone";
    EXPECT_EQ(con_execute_line(line), 1);
    EXPECT_EQ(console_count("Not connected"), 0);
    run_for(0.2);
    EXPECT_EQ(chats(), std::vector<std::string>{line});

    // A second line within 2 s stays with the player.
    EXPECT_EQ(con_execute_line("and again"), 0);
    EXPECT_EQ(console_count("No one likes a spammer"), 1);
    // With the 0.2 s already run, the retry comes about 2.2 s after the accepted line, past the
    // limit.
    run_for(2.0);
    EXPECT_EQ(con_execute_line("and again"), 1);
    run_for(0.2);
    EXPECT_EQ(chats(), (std::vector<std::string>{line, "and again"}));

    // Commands are no chat.
    EXPECT_EQ(con_execute_line("/togglekeycam"), 1);
    // Toggled twice, so the setting ends as it began.
    EXPECT_EQ(con_execute_line("/togglekeycam"), 1);
    // Long enough for a chat sent by mistake to arrive, so the count of 2 means something.
    run_for(2.5);
    EXPECT_EQ(chats().size(), 2u);
}

class ConsoleBike : public RaceTest {
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        cfg_reset_defaults();
        con_clear();
        g_console_next = 0;
        con_reset_line();
        ASSERT_TRUE(start({RACE_KIND_HUMAN}));
        ASSERT_NE(g_race_bikes[g_view_slot], nullptr);
        ASSERT_EQ(g_race_control[g_view_slot], RACE_CONTROL_LOCAL);
    }
    // g_console_next is the slot to be written next, so the newest line is one before it. Adding
    // CON_LINES - 1 keeps the index from going negative: with next at 0 it reads the last slot.
    static std::string newest()
    {
        std::string s = g_console_lines[(g_console_next + CON_LINES - 1) % CON_LINES];
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
};

TEST_F(ConsoleBike, PipeTapsFromTheEngineClass)
{
    EngineParams &params = g_engine_voices[g_view_slot].params;
    const char *engine = bike_get_engine_class(g_race_bikes[g_view_slot]);
    const bool four = strcmp(engine, "250f") == 0 || strcmp(engine, "450f") == 0;
    // A copy taken before the command, while `params` refers to the live voice; both start from
    // the same values and must end the same.
    EngineParams expected = params;
    sound_set_pipe_taps(&expected, four ? 5.0f : 1.75f, four ? 0.918207f : 0.3f, four ? -0.85f : -0.75f, 0, 15);
    EXPECT_EQ(con_execute_line("/pipe"), 1);
    EXPECT_EQ(newest(), "Pipe updated");
    EXPECT_EQ(memcmp(params.pipe_delay, expected.pipe_delay, sizeof params.pipe_delay), 0);
    EXPECT_EQ(memcmp(params.pipe_gain, expected.pipe_gain, sizeof params.pipe_gain), 0);

    // Only the given values change; taps outside first..last keep theirs.
    sound_set_pipe_taps(&expected, 3.0f, four ? 0.918207f : 0.3f, four ? -0.85f : -0.75f, 0, 15);
    // Applied on top of the call before, as the two commands are: taps 4 to 6 take length 2, the
    // rest keep length 3.
    sound_set_pipe_taps(&expected, 2.0f, 0.5f, -0.5f, 4, 6);
    EXPECT_EQ(con_execute_line("/pipe 3"), 1);
    EXPECT_EQ(con_execute_line("/pipe 2 0.5 -0.5 4 6"), 1);
    EXPECT_EQ(memcmp(params.pipe_delay, expected.pipe_delay, sizeof params.pipe_delay), 0);

    // Any length keeps every delay inside the ring.
    for (const char *line : {"/pipe 1e30", "/pipe -1e30", "/pipe nan", "/pipe inf 1 1 -5 99"}) {
        EXPECT_EQ(con_execute_line(line), 1) << line;
        for (int d : params.pipe_delay) {
            EXPECT_GE(d, 1) << line;
            EXPECT_LE(d, SOUND_RING - 1) << line;
        }
    }
}

TEST_F(ConsoleBike, CameraAngle)
{
    // Start the rates off zero, so the checks below show that aiming stops a turning camera.
    g_free_camera_yaw_rate = 1;
    g_free_camera_pitch_rate = 1;
    EXPECT_EQ(con_execute_line("/camangle 90 -45"), 1);
    EXPECT_EQ(newest(), "Camera aimed");
    // The command takes degrees and the camera holds radians: 90 becomes pi/2 and -45 becomes
    // -pi/4.
    EXPECT_FLOAT_EQ(g_free_camera_yaw, kPiF / 2);
    EXPECT_FLOAT_EQ(g_free_camera_pitch, -kPiF / 4);
    EXPECT_EQ(g_free_camera_yaw_rate, 0);
    EXPECT_EQ(g_free_camera_pitch_rate, 0);
    for (const char *line : {"/camangle 90", "/camangle", "/camangle x 1", "/camangle nan 1"}) {
        EXPECT_EQ(con_execute_line(line), 1) << line;
        EXPECT_EQ(newest(), "Usage: camangle <yaw> <pitch>") << line;
    }
    // Still the yaw of the first command: a refused line leaves it alone, even one whose second
    // number is good.
    EXPECT_FLOAT_EQ(g_free_camera_yaw, kPiF / 2);
}

TEST_F(ConsoleBike, ReadSetupReachesTheLocalBike)
{
    // Static, so the hook's lambda can set it without a capture; it outlives a run of the test and
    // is therefore cleared first.
    static Bike *applied;
    applied = nullptr;
    g_race_hooks.apply_local_setup = [](Bike *b) { applied = b; };
    ui_set_text(&g_cfg_name, "Racer");
    ASSERT_EQ(con_execute_line("/writesetup race"), 1);
    // Changed after saving, so "Racer" can only come back from the setup file.
    ui_set_text(&g_cfg_name, "Other");
    EXPECT_EQ(con_execute_line("/readsetup race"), 1);
    EXPECT_EQ(newest(), "Setup updated");
    EXPECT_STREQ(g_cfg_name.text, "Racer");
    EXPECT_EQ(applied, g_race_bikes[g_view_slot]);
    cfg_reset_defaults();
}

}  // namespace
