// The auto pilot: robot riders that follow routes assembled from the racing
// lines (race/lines.h) segment by segment, with personalities that choose
// how lines are weighed, a start-gate behaviour, steering by lean, speed
// control, avoidance of other bikes and recovery when stuck.
//
// ai_drive runs once per race tick for every auto-pilot slot, before the
// bike's own step, and only sets the bike's control inputs (plus the pushes
// of a walking recovery). Times are race seconds (tick / 128) unless named
// ticks. Main thread only.
#pragma once

#include <cstdint>

#include <ode/ode.h>

#include "race/lines.h"

struct Bike;

// One personality: how a robot weighs candidate lines and how fast it
// reacts at the gate drop.
struct AutoPilotPersonality {
    const char *name;
    int cost_mode;          // 0..3
    int lead_cost_mode;     // while leading by more than lead_threshold
    float lead_threshold;   // s
    float reaction_min;     // s after the drop
    float reaction_max;
};

constexpr int AI_PERSONALITIES = 5;        // row 0 is a human
constexpr int AI_GRAPH_SEGMENTS = 8;       // look-ahead of the next-line choice
constexpr int AI_NO_CHAIN = 100000000;     // cost of an impossible chain
constexpr int AI_UNTESTED_COST = 1000000;  // a line with too few runs

extern const AutoPilotPersonality g_ai_personalities[AI_PERSONALITIES];

// Per program: "--practice" gives every robot the personality "tester".
extern int g_opt_practice;

// Personality of `name` among rows 1-4; an unknown name logs a line and
// takes pell (row 1). NULL counts as unknown.
void ai_set_personality(Bike *bike, const char *name);

// Centre of the circle through three points in x-z (far away, 1e6 along the
// normal, for collinear points); out.y = p1.y.
void ai_turn_centre(float out[3], const float p1[3], const float p2[3], const float p3[3]);

// 1 when candidate b may follow candidate a (b starts on a's closing turn
// circle and continues along it, and a is not much faster than b).
int ai_lines_compatible(const LineCandidate *a, const LineCandidate *b);

// Cost (ticks) of a candidate under cost mode 0..3; AI_UNTESTED_COST with
// too few runs.
int ai_candidate_cost(const LineCandidate *c, int mode);

// The cheapest chains over segments first .. first+count-1 (wrapped into the
// table): cost[k][b] from candidate k of segment `first` to candidate b of
// segment first+count, AI_NO_CHAIN when none. `back` (may be NULL when
// count is 1) receives count-1 steps of 45 x 45 predecessor indices (45 =
// none). Sums saturate at AI_NO_CHAIN.
void ai_build_candidate_graph(uint8_t *back, int32_t cost[TRACK_LINE_CANDIDATES][TRACK_LINE_CANDIDATES],
                              int first, int count, int mode);

// The best lap route under `mode` into ids (one id per table segment; 0 for
// none or a candidate with at most 4 runs).
void ai_plan_route(int *ids, int mode);

// Plans modes 0..2 into g_ai_route_ids (mode-major: mode * segments + n).
// Nothing without segments.
void ai_plan_routes();

// The next-line choice and route assembly of ai_drive: when fewer than 11
// points are left ahead of the target, appends the best candidate of the
// next segment (joined smoothly; at AI_COOL_DOWN of its speeds once the
// rider finished). Exposed for tests.
void ai_extend_route(Bike *bike);

// Drops what the next-line choice keeps within a tick (race start, or
// after the candidates changed).
void ai_forget_line_choices();

// The per-tick controller of an auto-pilot rider (personality 0: nothing).
void ai_drive(Bike *bike);

// Fractional index of the bike on its route (0 without a route).
float ai_find_line_index(const Bike *bike);

// Throttle, brakes and clutch toward `target` ft/s at speed v (in the air:
// pitch control).
void ai_control_speed(Bike *bike, float v, float target);

// Launch controls t s after the reaction moment (throttle, clutch, feet,
// brakes and gears; the steering is left alone); returns the clutch.
float ai_launch(Bike *bike, float t);

// Share of the line speeds a robot rides at after its finish: it rides on
// along its lines (clear of the lap line, where the rest of the field
// arrives) rather than stopping.
constexpr float AI_COOL_DOWN = 0.9f;

// After the finish: the route ahead slows to AI_COOL_DOWN of its speeds
// toward its end; the lines appended later keep that pace. Flights and the
// approach to them keep the line's speed (ai_route_near_jump).
void ai_finish_slowdown(Bike *bike);

// Whether route point `i` of `bike` is in a flight or within 2 s of riding
// before one: a jump taken slower than its line lands short, on the face of
// the next.
bool ai_route_near_jump(const Bike *bike, int i);

// Normal driving: steering, avoidance and speed (recovery set when stuck).
void ai_steer(Bike *bike);

// Signed radius (ft) of the circle through the bike, tangent to its
// motion, through `point` pushed away from the current turn of radius r
// (+-10 for a point behind). `frame` is the frame body.
float ai_turn_radius_to_point(const Bike *bike, float r, const float point[3], dBodyID frame);

// Target speed after considering `other` ahead of the bike (v its speed, V
// the target so far, r its turn radius). A bike that is down (crashed or in
// recovery) is kept 10 ft further off than one riding, and every bike
// `extra` ft further still. The target never exceeds the speed from which
// the bike stops behind `other` should that one stop twice as hard.
float ai_avoid_bike(Bike *bike, float r, dBodyID frame, float v, float V, const Bike *other, float extra = 0);

// The four x-z corners (y = 0) of a prediction box: centre + side * e1/e3 +
// forward * e2/e4 (corner order e1e2, e1e4, e3e4, e3e2) with forward the
// body's direction of motion.
void ai_box_corners(float out[4][3], const float centre[3], dBodyID frame, float e1, float e2,
                    float e3, float e4);

// 1 when the prediction boxes of the two bikes overlap (each box: 2 ft to
// either side, 4 ft behind and 4 ft plus two seconds of travel ahead); 0
// for NULL, the same bike or a bike without a frame.
int ai_bike_in_path(const Bike *bike, const Bike *other);

// Turns the race's auto pilot on (g_race_pieces.auto_pilot: racing lines,
// personalities) and makes ai_drive its robot driver. Start-up, before the
// first race.
void ai_install_race_hooks();
