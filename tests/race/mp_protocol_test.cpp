/*
 * Checks the multiplayer packet code byte by byte: what the client encoders write, how the
 * password proof and rider description are built, and how server datagrams are decoded. Expected
 * packets are written as short hex-and-text strings that B() turns into bytes, and results go back
 * through hex() so that a mismatch prints readably. The decoding tests build a datagram, hand it
 * to the decoder in a heap block of its own size, and then read the fields of the packet struct.
 * Entries are fetched by index while that block is still alive, because the struct only points at
 * them. The last test feeds random and cut-off datagrams through the same calls.
 */
#include "race/mp.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// "0b 03000000 'abc'" -> bytes: hex pairs, blanks ignored, quoted text as is ('~' is a line end).
static Bytes B(const std::string &text)
{
    // Both digits of a pair must stand together and each quote must be closed. "0b 03000000 'abc'"
    // gives 1 + 4 + 3 = 8 bytes. Numbers are spelled in wire order, lowest byte first, so 3 is
    // written 03000000.
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == ' ') {
            i++;
        } else if (c == '\'') {
            size_t end = text.find('\'', i + 1);
            for (size_t k = i + 1; k < end; k++)
                out.push_back((uint8_t)(text[k] == '~' ? '\n' : text[k]));
            // Continues after the closing quote, so blanks and hex digits inside the quotes are
            // taken as text.
            i = end + 1;
        } else {
            out.push_back((uint8_t)std::stoi(text.substr(i, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

static std::string hex(const uint8_t *p, int n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; i++) {
        // High half first, so the output has the same digit order as the strings B() reads.
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

static std::string hex(const Bytes &b)
{
    return hex(b.data(), (int)b.size());
}

// The bytes of CONN and RACE all differ, so a swapped or reversed byte shows in the result. HDR is
// SLOT and CONN in wire order, and must be changed together with them.
static const int32_t SLOT = 3, CONN = 0x0A0B0C0D, RACE = 0x01020304;
static const char *const HDR = "03000000 0d0c0b0a";

TEST(MpClientPackets, ByteExactTable)
{
    // Each snapshot byte differs from its neighbours, so a shifted or partly copied snapshot
    // cannot pass.
    uint8_t snap[MP_SNAPSHOT_BYTES];
    for (int i = 0; i < MP_SNAPSHOT_BYTES; i++)
        snap[i] = (uint8_t)(0xC0 + i);
    const MpRiderDescription desc = {"b", "g", "t", "w", "h", "12", "Ann"};

    // The bytes are copied out of buf into the row, because the next encoder call overwrites the
    // same buffer.
    struct Row { const char *what; Bytes got; std::string want; };
    std::vector<Row> rows;
    uint8_t buf[MP_SEND_MAX];
    int n;

    n = mp_encode_connect(buf);
    rows.push_back({"connect", Bytes(buf, buf + n), "00 00000000 00000000 0e000000"});
    // With a null password the four proof bytes after the header are zero. They are followed by 28
    // zero bytes (56 digits), so the description starts at 1 + 8 + 4 + 28 = 41.
    n = mp_encode_client_info(buf, SLOT, CONN, nullptr, &desc);
    rows.push_back({"client info", Bytes(buf, buf + n),
                    std::string("03 ") + HDR + " 00000000" + std::string(56, '0') +
                        " 'b|g|t|w|h~12~Ann'"});
    // The proof bytes are the ones the MpPassword test expects for the same password and
    // connection id; only these four differ from the row before.
    n = mp_encode_client_info(buf, SLOT, CONN, "hunter2", &desc);
    rows.push_back({"client info with password", Bytes(buf, buf + n),
                    std::string("03 ") + HDR + " 6ad5d247" + std::string(56, '0') +
                        " 'b|g|t|w|h~12~Ann'"});
    n = mp_encode_track_ack(buf, SLOT, CONN, RACE);
    rows.push_back({"track ack", Bytes(buf, buf + n), std::string("05 ") + HDR + " 04030201"});
    // MP_SLOT_NONE goes out as a0000000, which is 160, one above the slot 159 used in the decoding
    // tests.
    n = mp_encode_description_ack(buf, SLOT, CONN, RACE, MP_SLOT_NONE);
    rows.push_back({"description ack", Bytes(buf, buf + n),
                    std::string("07 ") + HDR + " 04030201 a0000000"});
    n = mp_encode_ready(buf, SLOT, CONN, RACE);
    rows.push_back({"ready", Bytes(buf, buf + n), std::string("09 ") + HDR + " 04030201"});
    // The tick has its top bit set to show that it is written as a plain 32-bit value. 0x1234
    // still takes four bytes, 34120000. The whole packet is 1 + 8 + 4 + 4 + 4 + 39 = 60 bytes.
    n = mp_encode_rider_state(buf, SLOT, CONN, RACE, 0x80000001u, 0x1234, snap);
    rows.push_back({"rider state", Bytes(buf, buf + n),
                    std::string("0b ") + HDR + " 04030201 01000080 34120000 " +
                        hex(snap, MP_SNAPSHOT_BYTES)});
    n = mp_encode_restart_request(buf, SLOT, CONN);
    rows.push_back({"restart request", Bytes(buf, buf + n),
                    std::string("0d ") + HDR + " 01000000"});
    n = mp_encode_restart_ack(buf, SLOT, CONN, 5);
    rows.push_back({"restart ack", Bytes(buf, buf + n), std::string("0e ") + HDR + " 05000000"});
    n = mp_encode_disconnect(buf, SLOT, CONN);
    rows.push_back({"disconnect", Bytes(buf, buf + n), std::string("0f ") + HDR});
    // The subtype is a single byte between the sequence number and the payload, and the payload
    // has no terminating zero: 1 + 8 + 4 + 1 + 2 = 16 bytes.
    n = mp_encode_reliable(buf, sizeof buf, SLOT, CONN, 7, MP_SUB_TEXT, "hi", 2);
    rows.push_back({"reliable chat", Bytes(buf, buf + n),
                    std::string("11 ") + HDR + " 07000000 13 'hi'"});
    n = mp_encode_ack(buf, SLOT, CONN, 0xFFFFFFFFu);
    rows.push_back({"ack", Bytes(buf, buf + n), std::string("12 ") + HDR + " ffffffff"});
    // Negative slot and connection ids are written as their two's complement bytes, so -2 becomes
    // feffffff.
    n = mp_encode_ack(buf, -1, -2, 0x01020304u);
    rows.push_back({"ack, negative header", Bytes(buf, buf + n),
                    "12 ffffffff feffffff 04030201"});

    // One size per row, in the order the rows were pushed; a new row needs its size at the same
    // place. The ASSERT on the count stops the test before the loop could index past this array.
    const int sizes[] = {13, 41 + 16, 41 + 16, 13, 17, 13, 60, 13, 13, 9, 16, 13, 13};
    ASSERT_EQ(rows.size(), sizeof sizes / sizeof sizes[0]);
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(hex(rows[i].got), hex(B(rows[i].want))) << rows[i].what;
        EXPECT_EQ((int)rows[i].got.size(), sizes[i]) << rows[i].what;
    }
}

TEST(MpClientPackets, ReliableEncodeRefusesWhatDoesNotFit)
{
    uint8_t buf[20];
    // The fixed part takes 14 bytes (type, header, sequence, subtype), so 6 payload bytes fill the
    // 20 exactly and 7 are refused with 0. A negative length is refused too, and a null payload is
    // accepted when its length is 0, provided the 14 bytes fit.
    EXPECT_EQ(mp_encode_reliable(buf, 20, 0, 0, 0, 3, "123456", 6), 20);
    EXPECT_EQ(mp_encode_reliable(buf, 20, 0, 0, 0, 3, "1234567", 7), 0);
    EXPECT_EQ(mp_encode_reliable(buf, 20, 0, 0, 0, 3, "x", -1), 0);
    EXPECT_EQ(mp_encode_reliable(buf, 13, 0, 0, 0, 3, nullptr, 0), 0);
    EXPECT_EQ(mp_encode_reliable(buf, 14, 0, 0, 0, 3, nullptr, 0), 14);
}

TEST(MpPassword, ProofIsDigestBytesThreeToZero)
{
    uint8_t proof[4];
    // The proof takes the first four digest bytes in reverse order, so 47 d2 d5 6a is sent as 6a
    // d5 d2 47.
    mp_password_proof("hunter2", CONN, proof);
    EXPECT_EQ(hex(proof, 4), "6ad5d247");  // digest starts 47 d2 d5 6a
    // The id goes in as little-endian bytes, so the sign of the id matters.
    mp_password_proof("", -2, proof);
    EXPECT_EQ(hex(proof, 4), "38c98387");  // digest starts 87 83 c9 38
    // Filled with a non-zero value first, so the zeros below prove that a null password really
    // writes all four bytes and does not leave the buffer as it was.
    memset(proof, 0xEE, 4);
    mp_password_proof(nullptr, CONN, proof);
    EXPECT_EQ(hex(proof, 4), "00000000");
}

TEST(MpPassword, OptionThenEnvironment)
{
    // The environment is shared by the whole test process, so the variable is cleared before the
    // first check and again at the end. Otherwise a value from the shell, or from this test, would
    // change other results.
    unsetenv(MP_PASSWORD_ENV);
    EXPECT_EQ(mp_server_password(nullptr), nullptr);
    EXPECT_EQ(mp_server_password(""), nullptr);
    EXPECT_STREQ(mp_server_password("opt"), "opt");
    // From here both sources are set in turn: the variable is used when no option is given, and
    // the option wins when both exist.
    setenv(MP_PASSWORD_ENV, "envpw", 1);
    EXPECT_STREQ(mp_server_password(nullptr), "envpw");
    EXPECT_STREQ(mp_server_password("opt"), "opt");
    setenv(MP_PASSWORD_ENV, "", 1);
    EXPECT_EQ(mp_server_password(nullptr), nullptr);
    unsetenv(MP_PASSWORD_ENV);
}

// A description whose seven lengths add up to `total`: the name takes what
// the other six fixed texts leave.
static std::string name_for_total(int total)
{
    // The six fixed texts are 7 characters long, so a total of 975 gives a name of 968. Totals
    // below 7 would make the size wrap, so callers must stay above that.
    return std::string((size_t)(total - (1 + 1 + 1 + 1 + 1 + 2)), 'N');
}

TEST(MpDescription, LongFormUpToTheSpaceThenShortForm)
{
    // The total counts the seven texts alone. The long form adds six separators: four bars and two
    // line ends. The pairs of cases sit on either side of the switch, one character apart.
    struct Case { int space; int total; bool long_form; };
    const Case cases[] = {
        {MP_CLIENT_INFO_DESC_SPACE, 975, true},   // 975 + 6 = 981 bytes, fits
        {MP_CLIENT_INFO_DESC_SPACE, 976, false},
        {MP_RELIABLE_DESC_SPACE, 458, true},      // 464 bytes
        {MP_RELIABLE_DESC_SPACE, 459, false},
    };
    for (const Case &c : cases) {
        std::string name = name_for_total(c.total);
        MpRiderDescription d = {"b", "g", "t", "w", "h", "12", name.c_str()};
        // Eight guard characters follow the space given to the formatter, so a write just past the
        // limit changes a '#' and is seen below.
        std::vector<char> out((size_t)c.space + 8, '#');
        int n = mp_format_rider_description(out.data(), c.space, &d);
        // The short form drops the four texture names and keeps bike, number and name, so a long
        // name need not be cut just because the textures took the room.
        std::string want = c.long_form ? "b|g|t|w|h\n12\n" + name : "b\n12\n" + name;
        EXPECT_EQ(n, (int)want.size()) << c.space << " " << c.total;
        EXPECT_EQ(std::string(out.data()), want) << c.space << " " << c.total;
        // Strictly less, because the terminating zero must fit in the space as well; the returned
        // length does not count it.
        EXPECT_LT(n, c.space);
        EXPECT_EQ(out[(size_t)c.space], '#');  // nothing past the space
    }
}

TEST(MpDescription, ClientInfoAndReliableSpaces)
{
    uint8_t buf[MP_SEND_MAX];
    std::string fits = name_for_total(975), too_long = name_for_total(976);
    MpRiderDescription d = {"b", "g", "t", "w", "h", "12", fits.c_str()};
    // The largest long form fills the packet exactly: 41 bytes in front plus 981 of text makes
    // 1022, with no terminating zero sent.
    EXPECT_EQ(mp_encode_client_info(buf, 0, 0, nullptr, &d), MP_SEND_MAX);
    d.name = too_long.c_str();
    // One more character in the name switches to the short form, so the packet gets smaller: 41 +
    // 5 + 969 = 1015 bytes.
    EXPECT_EQ(mp_encode_client_info(buf, 0, 0, nullptr, &d), 41 + 5 + 969);  // "b\n12\n" + name
    EXPECT_EQ(memcmp(buf + 41, "b\n12\nNN", 7), 0);
    // Even the short form is cut to the space rather than overrunning it.
    std::string huge(5000, 'x');
    d.name = huge.c_str();
    EXPECT_EQ(mp_encode_client_info(buf, 0, 0, nullptr, &d), MP_SEND_MAX);
    // Missing texture choices are empty fields.
    MpRiderDescription sparse = {"yz", nullptr, "bt", nullptr, nullptr, "7", "Bo"};
    char text[64];
    // The bars of missing textures are kept so that later fields hold their position: "yz||bt||"
    // is 8 characters, "\n7" adds 2 and "\nBo" adds 3, which makes 13.
    EXPECT_EQ(mp_format_rider_description(text, sizeof text, &sparse), 13);
    EXPECT_STREQ(text, "yz||bt||\n7\nBo");
    // With no space at all the result is 0, even though there is text to write.
    EXPECT_EQ(mp_format_rider_description(text, 0, &sparse), 0);
}

TEST(MpDescription, SplitTable)
{
    // A null in f means that the field must come back as a null pointer, which is different from
    // "": the text ended before that field, while "" is a field that is there but empty. The first
    // line is split at bars, the second is the number and the third the name. A sixth bar field
    // and a fourth line are dropped.
    struct Case {
        const char *text;
        const char *f[7];  // bike, gear, bike texture, wheel, helmet, number, name
    };
    const Case cases[] = {
        {"b|g|t|w|h\n123\nAnn", {"b", "g", "t", "w", "h", "123", "Ann"}},
        {"b\n12\nAnn", {"b", nullptr, nullptr, nullptr, nullptr, "12", "Ann"}},
        {"b|g|t|w|h|extra\n1\nA\nmore", {"b", "g", "t", "w", "h", "1", "A"}},
        {"b|g", {"b", "g", nullptr, nullptr, nullptr, nullptr, nullptr}},
        {"b||t\n9", {"b", "", "t", nullptr, nullptr, "9", nullptr}},
        {"", {"", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
        {"\n\n", {"", nullptr, nullptr, nullptr, nullptr, "", ""}},
    };
    for (const Case &c : cases) {
        // The split takes a writable buffer, so it gets a copy and not the string literal. The
        // copy stays in scope until all fields have been compared.
        std::string copy = c.text;
        MpRiderDescription d;
        mp_split_rider_description(&copy[0], &d);
        // The order must match that of f in the table, as the two arrays are compared by index.
        const char *got[7] = {d.bike_model, d.gear_texture, d.bike_texture, d.wheel_texture,
                              d.helmet_texture, d.number, d.name};
        for (int i = 0; i < 7; i++) {
            if (!c.f[i])
                EXPECT_EQ(got[i], nullptr) << c.text << " field " << i;
            else if (!got[i])
                ADD_FAILURE() << c.text << " field " << i << " missing";
            else
                EXPECT_STREQ(got[i], c.f[i]) << c.text << " field " << i;
        }
    }
    // Round trip through the long form.
    const MpRiderDescription src = {"cr250", "gear.png", "bike.png", "wheel.png", "helm.png",
                                    "42", "Rider Name"};
    char text[MP_RELIABLE_DESC_SPACE];
    mp_format_rider_description(text, sizeof text, &src);
    MpRiderDescription back;
    mp_split_rider_description(text, &back);
    EXPECT_STREQ(back.bike_model, "cr250");
    EXPECT_STREQ(back.helmet_texture, "helm.png");
    EXPECT_STREQ(back.number, "42");
    EXPECT_STREQ(back.name, "Rider Name");
}

// ---- server packets ------------------------------------------------------------

// Decodes from a heap block of exactly the datagram's size, so the sanitizer
// catches any read past its end.
static int decode(const Bytes &b, MpServerPacket *p)
{
    // An empty datagram is passed as a null pointer with length 0, so that case is tested as well.
    // The decoded text is held in the packet struct, which is why callers can still read p.text
    // after this block is gone.
    std::vector<uint8_t> exact(b);
    int r = mp_decode_server_packet(exact.empty() ? nullptr : exact.data(), (int)exact.size(), p);
    // Entry and payload pointers refer to the datagram; copy them while it lives.
    p->entries = nullptr;
    // Cleared so that a test cannot follow a pointer into freed memory. Tests that walk entries
    // therefore call mp_decode_server_packet themselves and keep the block alive.
    p->payload = nullptr;
    return r;
}

static Bytes state_entry(uint16_t slot, uint16_t ping, uint32_t tick, uint8_t fill)
{
    // Slot and ping take two bytes each and the tick four, lowest byte first, followed by 39
    // snapshot bytes: 47 in all. A tick of 1000 is stored as e8 03 00 00.
    Bytes e = {(uint8_t)slot, (uint8_t)(slot >> 8), (uint8_t)ping, (uint8_t)(ping >> 8),
               (uint8_t)tick, (uint8_t)(tick >> 8), (uint8_t)(tick >> 16), (uint8_t)(tick >> 24)};
    e.insert(e.end(), MP_SNAPSHOT_BYTES, fill);
    return e;
}

static Bytes cat(Bytes a, const Bytes &b)
{
    // The first argument is taken by value, so the caller's bytes, such as a head reused in a
    // loop, are not changed.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MpServerPackets, EveryTypeDecodes)
{
    // The same struct is used for every packet below, so each check also depends on the decoder
    // setting the field anew and not leaving the previous value.
    MpServerPacket p;
    ASSERT_EQ(decode(B("01"), &p), 1);
    EXPECT_EQ(p.type, MP_S_FULL);

    ASSERT_EQ(decode(B("02 05000000 efbeadde 06000000"), &p), 1);
    EXPECT_EQ(p.own_slot, 5);
    EXPECT_EQ(p.connection_id, (int32_t)0xDEADBEEF);
    EXPECT_EQ(p.version, 6);

    // Twenty values from 0 to 209, all different, so a digest read from the wrong offset does not
    // match.
    Bytes digest;
    for (int i = 0; i < 20; i++)
        digest.push_back((uint8_t)(i * 11));
    // Four 32-bit fields come before the digest: race id 9, time limit 00ea0000 = 0xEA00, 3 laps
    // and start delay 00020000 = 512. The text starts after them, at offset 1 + 16 + 20 = 37.
    Bytes setup = cat(cat(B("04 09000000 00ea0000 03000000 00020000"), digest), B("'mxtrack'"));
    ASSERT_EQ(decode(setup, &p), 1);
    EXPECT_EQ(p.race_id, 9);
    EXPECT_EQ(p.time_limit, 0xEA00);
    EXPECT_EQ(p.laps, 3);
    EXPECT_EQ(p.start_delay, 512);
    EXPECT_EQ(Bytes(p.track_digest, p.track_digest + 20), digest);
    EXPECT_STREQ(p.text, "mxtrack");
    EXPECT_EQ(p.text_length, 7);

    ASSERT_EQ(decode(B("06 09000000 9f000000 'b|g|t|w|h~1~A'"), &p), 1);
    EXPECT_EQ(p.race_id, 9);
    EXPECT_EQ(p.slot, 159);
    EXPECT_STREQ(p.text, "b|g|t|w|h\n1\nA");

    ASSERT_EQ(decode(B("08 09000000 02000000 'b~1~A'"), &p), 1);
    EXPECT_EQ(p.type, MP_S_RACE_START);
    EXPECT_EQ(p.slot, 2);
    EXPECT_STREQ(p.text, "b\n1\nA");

    // The tick is unsigned, so feffffff must read as 4294967294 and not as -2.
    ASSERT_EQ(decode(B("0a 09000000 feffffff 10000000"), &p), 1);
    EXPECT_EQ(p.server_tick, 0xFFFFFFFEu);
    EXPECT_EQ(p.echo, 16);

    // Types 0d and 0e have the same shape but fill different fields: the first sets value, the
    // second race_id.
    ASSERT_EQ(decode(B("0d 2a000000"), &p), 1);
    EXPECT_EQ(p.value, 42);
    ASSERT_EQ(decode(B("0e 0a000000"), &p), 1);
    EXPECT_EQ(p.race_id, 10);
    ASSERT_EQ(decode(B("0f"), &p), 1);
    EXPECT_EQ(p.type, MP_S_DISCONNECTED);
    ASSERT_EQ(decode(B("10 'go away'"), &p), 1);
    EXPECT_STREQ(p.text, "go away");
    ASSERT_EQ(decode(B("10"), &p), 1);
    EXPECT_STREQ(p.text, "");

    // Byte 5 is the subtype, so 13 here is hex for 19. Text and command payloads are also copied
    // into p.text, while an unknown subtype leaves just the payload and its length to check.
    ASSERT_EQ(decode(B("11 05000000 13 'hello'"), &p), 1);
    EXPECT_EQ(p.sequence, 5u);
    EXPECT_EQ(p.subtype, MP_SUB_TEXT);
    EXPECT_EQ(p.payload_length, 5);
    EXPECT_STREQ(p.text, "hello");
    ASSERT_EQ(decode(B("11 06000000 18 'off_course_bias 3.5'"), &p), 1);
    EXPECT_EQ(p.subtype, MP_SUB_COMMAND);
    EXPECT_STREQ(p.text, "off_course_bias 3.5");
    ASSERT_EQ(decode(B("11 07000000 63 0102"), &p), 1);  // unknown subtype: payload only
    EXPECT_EQ(p.subtype, 99);
    EXPECT_EQ(p.payload_length, 2);

    ASSERT_EQ(decode(B("12 ffffffff"), &p), 1);
    EXPECT_EQ(p.sequence, 0xFFFFFFFFu);
}

TEST(MpServerPackets, TextStopsAtZeroAndAtTheDatagramEnd)
{
    MpServerPacket p;
    // The text ends at the zero byte even though two more characters follow, and text_length
    // agrees with it.
    ASSERT_EQ(decode(B("10 'ab' 00 'cd'"), &p), 1);
    EXPECT_STREQ(p.text, "ab");
    EXPECT_EQ(p.text_length, 2);
    // The longest datagram the client reads: all of its text arrives.
    Bytes big = B("10");
    // The type byte takes one of the MP_RECEIVE_MAX bytes, which leaves one fewer for text. The
    // text must still end in a zero that the decoder adds, as the datagram has none.
    big.insert(big.end(), MP_RECEIVE_MAX - 1, 'k');
    ASSERT_EQ(decode(big, &p), 1);
    EXPECT_EQ(p.text_length, MP_RECEIVE_MAX - 1);
    EXPECT_EQ(p.text[MP_RECEIVE_MAX - 1], 0);
    // Longer than the client ever reads: cut to what the text can hold.
    big.insert(big.end(), 500, 'k');
    ASSERT_EQ(decode(big, &p), 1);
    EXPECT_EQ(p.text_length, MP_RECEIVE_MAX);
}

TEST(MpServerPackets, IgnoredTypesAndShortDatagrams)
{
    MpServerPacket p;
    // Sixty-four bytes are more than the longest minimum length, so these are refused for their
    // type and not for being short. Values from 128 up check that the type byte is not treated as
    // a negative number.
    for (int type : {0, 3, 5, 7, 9, 12, 19, 20, 127, 128, 200, 255}) {
        Bytes b(64, 0);
        b[0] = (uint8_t)type;
        EXPECT_EQ(decode(b, &p), 0) << type;
    }
    EXPECT_EQ(decode(Bytes(), &p), 0);
    struct Min { int type; int size; };
    // The shortest length accepted for each type, with the rest all zero. For type 17 it is type,
    // sequence and subtype: 1 + 4 + 1 = 6. One byte less must be refused.
    const Min mins[] = {{1, 1}, {2, 13}, {4, 37}, {6, 9}, {8, 9}, {10, 13}, {11, 17},
                        {13, 5}, {14, 5}, {15, 1}, {16, 1}, {17, 6}, {18, 5}};
    for (const Min &m : mins) {
        Bytes b((size_t)m.size, 0);
        b[0] = (uint8_t)m.type;
        EXPECT_EQ(decode(b, &p), 1) << m.type;
        EXPECT_EQ(p.type, m.type);
        b.pop_back();
        // For the one-byte types nothing is left after the removal, and the empty datagram has
        // been checked above.
        if (!b.empty()) {
            EXPECT_EQ(decode(b, &p), 0) << m.type << " one byte short";
        }
    }
}

TEST(MpServerPackets, StateEntriesCheckedAgainstTheLength)
{
    // The second entry has extreme values to show that slot, ping and tick come back unsigned:
    // 0xFFFF stays 65535.
    Bytes e0 = state_entry(4, 9, 1000, 0x11), e1 = state_entry(0xFFFF, 0x8000, 0xFFFFFFFF, 0x22);
    Bytes head = B("0b 09000000 64000000 05000000");
    struct Case { uint32_t count; int entries_sent; int available; int truncated; };
    // The number of readable entries is the smaller of the count and the whole 47-byte entries
    // that arrived. The truncated mark is set when the count asks for more. For 0x05000000 the
    // product is 83886080 * 47 = 3942645760, which is negative as a signed 32-bit number, so a
    // check based on it would go wrong.
    const Case cases[] = {
        {2, 2, 2, 0},
        {0, 0, 0, 0},
        {0, 2, 0, 0},           // extra bytes after the counted entries are ignored
        {3, 2, 2, 1},
        {1, 0, 0, 1},
        {0x7FFFFFFF, 2, 2, 1},
        {0x05000000, 2, 2, 1},  // count * 47 wraps in 32 bits
        {0xFFFFFFFF, 2, 0, 0},  // a negative count reads no entry
    };
    for (const Case &c : cases) {
        Bytes b = head;
        // The count is appended lowest byte first, which completes the 17-byte fixed part ahead of
        // the entries.
        for (int k = 0; k < 4; k++)
            b.push_back((uint8_t)(c.count >> (8 * k)));
        if (c.entries_sent > 0)
            b = cat(b, e0);
        if (c.entries_sent > 1)
            b = cat(b, e1);
        std::vector<uint8_t> exact(b);
        MpServerPacket p;
        ASSERT_EQ(mp_decode_server_packet(exact.data(), (int)exact.size(), &p), 1);
        EXPECT_EQ(p.server_tick, 100u);
        EXPECT_EQ(p.echo, 5);
        // The count is reported just as it was sent, even when it is negative or too large. Loops
        // must use entries_available.
        EXPECT_EQ(p.entry_count, (int32_t)c.count);
        EXPECT_EQ(p.entries_available, c.available) << c.count;
        EXPECT_EQ(p.entries_truncated, c.truncated) << c.count;
        MpStateEntry s;
        for (int i = 0; i < p.entries_available; i++)
            ASSERT_EQ(mp_state_entry(&p, i, &s), 1);
        // The first index past the available entries is refused, even if the count in the packet
        // claims that it exists.
        EXPECT_EQ(mp_state_entry(&p, p.entries_available, &s), 0);
        EXPECT_EQ(mp_state_entry(&p, -1, &s), 0);
        if (c.available == 2) {
            mp_state_entry(&p, 0, &s);
            EXPECT_EQ(s.slot, 4);
            EXPECT_EQ(s.ping, 9);
            EXPECT_EQ(s.tick, 1000u);
            EXPECT_EQ(s.snapshot[0], 0x11);
            EXPECT_EQ(s.snapshot[38], 0x11);
            mp_state_entry(&p, 1, &s);
            EXPECT_EQ(s.slot, 0xFFFF);
            EXPECT_EQ(s.ping, 0x8000);
            EXPECT_EQ(s.tick, 0xFFFFFFFFu);
            EXPECT_EQ(s.snapshot[38], 0x22);
        }
    }
    // One byte short of the second entry: only the first is whole.
    Bytes b = cat(cat(head, B("02000000")), e0);
    // 47 + 46 = 93 bytes hold one whole entry. The partial one is not offered, but it does set the
    // truncated mark.
    b = cat(b, Bytes(e1.begin(), e1.end() - 1));
    MpServerPacket p;
    std::vector<uint8_t> exact(b);
    ASSERT_EQ(mp_decode_server_packet(exact.data(), (int)exact.size(), &p), 1);
    EXPECT_EQ(p.entries_available, 1);
    EXPECT_EQ(p.entries_truncated, 1);
}

TEST(MpServerPackets, GateListReadAsFarAsTheMessageReaches)
{
    Bytes head = B("11 03000000 15 09000000");
    // Two entries of 12 bytes, each with slot, gate and tick as signed 32-bit values. The second
    // reads as 159, -1 and INT32_MIN.
    Bytes entries = B("02000000 05000000 e8030000 9f000000 ffffffff 00000080");
    struct Case { const char *count; int bytes; int available; int truncated; };
    // The rules are those of the state entries, with 12 bytes per entry: 23 bytes hold one whole
    // entry, so a count of 2 gives one available and the truncated mark.
    const Case cases[] = {
        {"02000000", 24, 2, 0}, {"03000000", 24, 2, 1}, {"02000000", 23, 1, 1},
        {"00000000", 24, 0, 0}, {"ffffff7f", 24, 2, 1}, {"ffffffff", 24, 0, 0},
        {"02000000", 0, 0, 1},
    };
    for (const Case &c : cases) {
        Bytes b = cat(cat(head, B(c.count)), Bytes(entries.begin(), entries.begin() + c.bytes));
        std::vector<uint8_t> exact(b);
        MpServerPacket p;
        ASSERT_EQ(mp_decode_server_packet(exact.data(), (int)exact.size(), &p), 1);
        EXPECT_EQ(p.subtype, MP_SUB_GATES);
        EXPECT_EQ(p.race_id, 9);
        EXPECT_EQ(p.entries_available, c.available) << c.count << " " << c.bytes;
        EXPECT_EQ(p.entries_truncated, c.truncated) << c.count << " " << c.bytes;
        MpGateEntry g;
        if (c.available >= 2) {
            ASSERT_EQ(mp_gate_entry(&p, 1, &g), 1);
            EXPECT_EQ(g.slot, 159);
            EXPECT_EQ(g.gate, -1);
            EXPECT_EQ(g.tick, INT32_MIN);
        }
        EXPECT_EQ(mp_gate_entry(&p, c.available, &g), 0);
    }
    // Too short for its race id and count: marked, with no entries.
    MpServerPacket p;
    // The count has two of its four bytes. The datagram still passes the six-byte minimum of its
    // type and returns 1, so callers must look at the subtype to notice the problem.
    ASSERT_EQ(decode(B("11 03000000 15 09000000 0100"), &p), 1);
    EXPECT_EQ(p.subtype, MP_SUB_MALFORMED);
    EXPECT_EQ(p.entries_available, 0);
    MpGateEntry g;
    EXPECT_EQ(mp_gate_entry(&p, 0, &g), 0);
}

// Random datagrams and every prefix of valid ones; the sanitizer build
// checks that nothing reads outside them.
TEST(MpServerPackets, RandomAndTruncatedDatagrams)
{
    // A fixed seed gives the same datagrams on each run, so a failure can be repeated.
    std::mt19937 rng(20240611u);
    const uint8_t types[] = {1, 2, 4, 6, 8, 10, 11, 13, 14, 15, 16, 17, 18};
    for (int round = 0; round < 20000; round++) {
        int length = (int)(rng() % 1100);
        std::vector<uint8_t> d((size_t)length);
        for (uint8_t &x : d)
            x = (uint8_t)rng();
        // About three in four get a known type; with a purely random first byte most rounds would
        // be refused at once.
        if (length > 0 && rng() % 4 != 0)
            d[0] = types[rng() % sizeof types];
        // Half of the reliable messages get subtype 21 (gates) or 19 (text), because a random byte
        // would rarely reach those branches.
        if (length > 5 && d[0] == 17 && rng() % 2)
            d[5] = (uint8_t)(rng() % 2 ? 21 : 19);
        // Small counts now and then, so entries really get read.
        if (length > 16 && rng() % 2) {
            // The count is at 10 in a gate message (1 + 4 + 1 + 4) and at 13 in a state message.
            // The length check above keeps its last byte, at most index 16, inside the datagram.
            // In other types this just overwrites some bytes.
            int at = d[0] == 17 ? 10 : 13;
            uint32_t count = rng() % 30;
            for (int k = 0; k < 4; k++)
                d[(size_t)at + k] = (uint8_t)(count >> (8 * k));
        }
        MpServerPacket p;
        int r = mp_decode_server_packet(d.empty() ? nullptr : d.data(), length, &p);
        if (!r)
            continue;
        ASSERT_GE(p.entries_available, 0);
        ASSERT_LE(p.text_length, MP_RECEIVE_MAX);
        // Equal lengths show both that the text is terminated and that no zero byte lies inside
        // it.
        ASSERT_EQ(p.text_length, (int)strlen(p.text));
        MpStateEntry s;
        MpGateEntry g;
        for (int i = 0; i < p.entries_available; i++) {
            // Entries belong either to a state message or to a gate list, and the two have
            // different sizes, so the type decides which reader is used.
            if (p.type == MP_S_STATES)
                ASSERT_EQ(mp_state_entry(&p, i, &s), 1);
            else
                ASSERT_EQ(mp_gate_entry(&p, i, &g), 1);
        }
        if (p.text_length > 0) {
            // Accepted text is passed on to the split as well, so that it too meets arbitrary
            // characters.
            std::string copy(p.text);
            MpRiderDescription desc;
            mp_split_rider_description(&copy[0], &desc);
        }
    }

    const Bytes valid[] = {
        B("02 05000000 efbeadde 06000000"),
        cat(B("04 09000000 00ea0000 03000000 00020000"), cat(Bytes(20, 7), B("'trk'"))),
        B("06 09000000 9f000000 'b|g|t|w|h~1~A'"),
        B("08 09000000 02000000 'b'"),
        B("0a 09000000 feffffff 10000000"),
        cat(B("0b 09000000 64000000 05000000 02000000"),
            cat(state_entry(1, 2, 3, 4), state_entry(5, 6, 7, 8))),
        B("0d 2a000000"), B("0e 0a000000"), B("10 'bye'"),
        B("11 05000000 13 'hello'"),
        B("11 03000000 15 09000000 01000000 02000000 05000000 e8030000"),
        B("12 01000000"),
    };
    for (const Bytes &v : valid) {
        // Runs from the empty prefix up to and including the whole datagram. A cut may still be
        // accepted, for example when it falls inside text or entries, so the result is not
        // checked; just the entries reported as available must be readable.
        for (size_t cut = 0; cut <= v.size(); cut++) {
            std::vector<uint8_t> exact(v.begin(), v.begin() + cut);
            MpServerPacket p;
            int r = mp_decode_server_packet(exact.empty() ? nullptr : exact.data(), (int)cut, &p);
            if (!r)
                continue;
            MpStateEntry s;
            MpGateEntry g;
            for (int i = 0; i < p.entries_available; i++) {
                if (p.type == MP_S_STATES)
                    ASSERT_EQ(mp_state_entry(&p, i, &s), 1);
                else
                    ASSERT_EQ(mp_gate_entry(&p, i, &g), 1);
            }
        }
    }
}
