// The Multiplayer page: connect and disconnect, ask the race server for a
// restart, the Server field with its history of the servers used, and while
// racing online the table of riders with their ping. The connection itself is
// the multiplayer client's; this page sets its inputs.
#include "gfx/text.h"
#include "platform/net.h"
#include "race/mp.h"
#include "race/mp_client.h"
#include "settings/cfg.h"
#include "sim/physics.h"
#include "ui/menu_internal.h"
#include "util/util.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Index into g_server_history where browsing stands: 0 is the newest server, -1 means no entry is
// being browsed.
int g_server_history_pos = -1;

namespace {

UiButton s_back_main{"Back to Main Menu", {}};
UiButton s_connect{"Connect", {}};
UiButton s_restart{"Request Restart", {}};
// Filled by menu_multiplayer_init: the four items in the order of cursor values 0..3, then the
// null that ends the list.
UiRect *s_hover[5];

bool connected() { return g_mp_socket >= 0; }

void connect_or_disconnect()
{
    // A client past the contacting state only gets its state changed here, and the menu stays
    // open. One still contacting is reset at once below. Without a socket the press means connect.
    if (connected() && g_mp_state != MP_STATE_CONTACTING) {
        // The client says goodbye to the server and then resets.
        g_mp_state = MP_STATE_DISCONNECTING;
        return;
    }
    if (connected()) {
        con_print("Disconnected\n");
        mp_disconnect_reset();
        return;
    }
    const char *text = g_cfg_server_name.text ? g_cfg_server_name.text : "";
    // Only the newest entry is compared, so connecting to A, B and A again leaves A, B, A in the
    // history. An empty name is not stored. The shift needs memmove because source and target
    // overlap, and it drops the oldest entry.
    if (text[0] && strcmp(text, g_server_history[0]) != 0) {
        memmove(g_server_history[1], g_server_history[0], sizeof g_server_history[0] * (CFG_SERVER_HISTORY - 1));
        snprintf(g_server_history[0], sizeof g_server_history[0], "%.127s", text);
        g_server_history_pos = -1;
    }
    mp_connect(text);
    menu_switch_page(MENU_CLOSED);
}

void request_restart()
{
    // The request goes out only while the online race is running. In other states the press just
    // closes the menu.
    if (connected() && g_mp_state == MP_STATE_RUNNING) {
        uint8_t packet[13];
        const int n = mp_encode_restart_request(packet, g_mp_own_slot, g_mp_connection_id);
        if (net_send_to(g_mp_socket, packet, n, &g_mp_server_addr) >= 0)
            con_print("Requesting restart\n");
        else if (g_net_error)
            con_printf("sendto error (%.100s)", g_net_error);
    }
    menu_switch_page(MENU_CLOSED);
}

void copy_history_entry(int pos)
{
    ui_set_text(&g_cfg_server_name, g_server_history[pos]);
}

void history_key(int code)
{
    int &pos = g_server_history_pos;
    // A key setting of 0 means no key here, so a code of 0 cannot match it.
    if (g_key_page_up != 0 && code == g_key_page_up) {
        pos = std::min(pos + 1, CFG_SERVER_HISTORY - 1);
        // From -1 the first step lands on entry 0. If the field already shows that server, the
        // step goes on to entry 1, so that the key press changes something.
        if (pos == 0 && g_cfg_server_name.text && strcmp(g_server_history[0], g_cfg_server_name.text) == 0)
            pos = 1;
        // An empty entry marks the end of the used history: step back and leave the field as it
        // is. With no history at all this returns pos to -1.
        if (!g_server_history[pos][0])
            pos--;
        else
            copy_history_entry(pos);
    } else if (g_key_page_down != 0 && code == g_key_page_down) {
        // Paging down from the newest entry ends the browsing but keeps the text in the field.
        if (pos == 0) {
            pos = -1;
        } else if (pos > 0) {
            pos--;
            copy_history_entry(pos);
        }
    }
}

void centred_cell(float x0, float x1, const char *text)
{
    text_draw_centered(1, 1, 1, 1, x0, x1, text);
}

void draw_rider_table()
{
    ui_fill_rect(0, 0, 0, 0.25f, 0.5f, 0, 39.5f, 1);
    text_draw_centered_shadowed(1, 1, 1, 1, 0.5f, 4, "Slot");
    text_draw_centered_shadowed(1, 1, 1, 1, 4, 8, "Ping");
    text_draw_centered_shadowed(1, 1, 1, 1, 8, 12, "No.");
    text_draw_centered_shadowed(1, 1, 1, 1, 12, 20, "Bike");
    text_draw_centered_shadowed(1, 1, 1, 1, 20, 39.5f, "Name");
    int line = 0;
    char cell[64];
    for (int slot = 0; slot < MP_SLOT_COUNT; slot++) {
        const int kind = g_mp_slot_kinds[slot];
        if (kind != RACE_KIND_HUMAN && kind != RACE_KIND_REMOTE)
            continue;
        glTranslatef(0, -1.0f, 0);
        // Stripes count the rows drawn, not the slots, so they keep alternating when robots or
        // empty slots are skipped.
        if (line++ % 2 == 1)
            ui_fill_rect(1, 1, 1, 0.25f, 0.5f, 0, 39.5f, 1);
        const MpSlotDescription &d = g_mp_descriptions[slot];
        snprintf(cell, sizeof cell, "%d", slot);
        centred_cell(0.5f, 4, cell);
        // The ping is held in ticks and shown in whole milliseconds, cut off: with a tick of 1/128
        // s, 8 ticks are 62.5 and show as 62.
        snprintf(cell, sizeof cell, "%d", (int)(g_mp_ping[slot] * g_tick_seconds * 1000));
        centred_cell(4, 8, cell);
        centred_cell(8, 12, d.number);
        centred_cell(12, 20, d.bike.c_str());
        glPushMatrix();
        glTranslatef(20, 0, 0);
        text_draw_white_shadowed(d.name.c_str());
        glPopMatrix();
    }
}

}  // namespace

void menu_multiplayer_init()
{
    UiRect *h[5] = {&s_back_main.rect, &s_connect.rect, &s_restart.rect, &g_cfg_server_name.rect, nullptr};
    for (int i = 0; i < 5; i++)
        s_hover[i] = h[i];
}

UiRect *const *menu_multiplayer_hover_list() { return s_hover; }

void menu_draw_multiplayer()
{
    MenuLayout l;
    menu_page_frame("Multiplayer", &l);
    const int c = g_menu_cursor;
    ui_draw_button(&s_back_main, c == 0, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    // The label is set anew for each drawing because the socket can open or close while the page
    // is up.
    s_connect.label = connected() ? "Disconnect" : "Connect";
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_button(&s_connect, c == 1, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_button(&s_restart, c == 2, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    ui_advance_cursor(l.cursor, l.scale, 5.33f, -2.875f);
    ui_draw_text_field(&g_cfg_server_name, c == 3, l.cursor, l.scale, 32.0f, 0.0f, 0.1875f);
    if (connected() && g_mp_state == MP_STATE_RUNNING) {
        ui_advance_cursor(l.cursor, l.scale, 16.0f - 20.0f, -1.875f - 0.5f);
        draw_rider_table();
    }
    ui_end_transform();
}

void menu_handle_multiplayer(int code)
{
    menu_navigate(code, 3);
    switch (g_menu_cursor) {
    case 0:
        if (ui_is_button_pressed(&s_back_main, code))
            menu_switch_page(MENU_MAIN);
        break;
    case 1:
        if (ui_is_button_pressed(&s_connect, code))
            connect_or_disconnect();
        break;
    case 2:
        if (ui_is_button_pressed(&s_restart, code))
            request_restart();
        break;
    default:
        // The history keys come first, so the text input that gets the same code works on the text
        // just copied in.
        history_key(code);
        ui_handle_text_input(&g_cfg_server_name, code);
        break;
    }
}
