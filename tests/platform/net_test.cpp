/*
 * Checks address resolving, the naming of socket errors, and sending and receiving datagrams
 * between two local sockets. Addresses travel in a NetAddress record, whose raw bytes the helpers
 * below take apart so that the layout itself is tested. g_net_error is shared by the calls: null
 * beside a failed result means nothing was waiting or a lookup failed, while a name means a real
 * socket error. Several tests therefore plant a stale text there first, to see that the call
 * clears it.
 */
#include "platform/net.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The record keeps the system's IPv4 socket address: family in host order,
// then port and address in network byte order.
static int record_port(const NetAddress &a)
{
    // The high byte comes first whatever the machine: port 1234 is stored as 4 and 210, and 4 *
    // 256 + 210 gives it back.
    return a.bytes[2] << 8 | a.bytes[3];
}

static std::string record_ip(const NetAddress &a)
{
    return std::to_string(a.bytes[4]) + "." + std::to_string(a.bytes[5]) + "." +
           std::to_string(a.bytes[6]) + "." + std::to_string(a.bytes[7]);
}

static int record_family(const NetAddress &a)
{
    uint16_t f;
    // Copied as it lies, because the family is in the machine's own byte order and must not be put
    // together like the port.
    memcpy(&f, a.bytes, 2);
    return f;
}

TEST(NetResolve, Table)
{
    // A failed lookup still leaves family and port in the record, with a
    // zero address.
    struct Case { const char *text; int ok; const char *ip; int port; };
    // 19800 is the default port passed below and appears wherever the text has no usable number.
    // The number counts only after the last colon, so "a:b:1234" looks up "a:b" and keeps port
    // 1234 although the lookup fails.
    const Case cases[] = {
        {"127.0.0.1:1234", 1, "127.0.0.1", 1234},
        {"127.0.0.1", 1, "127.0.0.1", 19800},
        {"localhost", 1, "127.0.0.1", 19800},
        {"localhost:4000", 1, "127.0.0.1", 4000},
        {"localhost: 77", 1, "127.0.0.1", 77},       // blanks before the number
        {"localhost:77xyz", 1, "127.0.0.1", 77},     // text after it ignored
        {"127.0.0.1:85336", 1, "127.0.0.1", 19800},  // 65536 + 19800 keeps the low bits
        {"localhost:abc", 0, "0.0.0.0", 19800},      // looked up whole, colon included
        {"localhost:", 0, "0.0.0.0", 19800},
        {"", 0, "0.0.0.0", 19800},
        {":1234", 0, "0.0.0.0", 1234},
        {"local host", 0, "0.0.0.0", 19800},
        {"a:b:1234", 0, "0.0.0.0", 1234},
    };
    for (const Case &c : cases) {
        NetAddress a;
        // Filled with junk so that a byte the call forgets to write shows up; even a failed lookup
        // must fill the whole record.
        memset(&a, 0xAB, sizeof a);
        g_net_error = "stale";
        EXPECT_EQ(net_resolve(&a, c.text, 19800), c.ok) << c.text;
        // A failed lookup is told by the return value alone and leaves no error name.
        EXPECT_EQ(g_net_error, nullptr) << c.text;
        EXPECT_EQ(a.length, 16) << c.text;
        // The address takes 16 of the record's 32 bytes; the rest must be zero.
        for (int i = 16; i < 32; i++)
            EXPECT_EQ(a.bytes[i], 0) << c.text;
        // 2 is AF_INET.
        EXPECT_EQ(record_family(a), 2) << c.text;
        EXPECT_EQ(record_ip(a), c.ip) << c.text;
        EXPECT_EQ(record_port(a), c.port) << c.text;
        // These are the unused padding bytes of the IPv4 socket address.
        for (int i = 8; i < 16; i++)
            EXPECT_EQ(a.bytes[i], 0) << c.text;
    }
}

TEST(NetResolve, SplitUsesOnlyTheLastColon)
{
    struct Case { const char *text; const char *host; int port; };
    // A number is cut to its low 16 bits, not refused: -1 becomes 65535, and 99999999999 becomes
    // 59391, where clamping to the largest 32-bit value would give 65535. If no number follows the
    // colon, the whole text is the host.
    const Case cases[] = {
        {"a:b:1234", "a:b", 1234},
        {"host", "host", 19800},
        {"host:abc", "host:abc", 19800},
        {"host:-1", "host", 65535},
        {"host:+80", "host", 80},
        {"host:\t9", "host", 9},
        {"h:4294967295", "h", 65535},
        {"h:99999999999", "h", (int)(99999999999ull % 4294967296ull) & 0xFFFF},
    };
    for (const Case &c : cases) {
        char host[64];
        // Lies outside the port range, so an output left unset cannot pass.
        int port = -7;
        ASSERT_EQ(net_split_host_port(c.text, 19800, host, sizeof host, &port), 1);
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    char tiny[4];
    int port = 0;
    // A host too long for the buffer is cut to three characters and the terminator, yet the call
    // succeeds and the port is still read from the full text.
    ASSERT_EQ(net_split_host_port("longhostname:5", 1, tiny, sizeof tiny, &port), 1);
    EXPECT_STREQ(tiny, "lon");
    EXPECT_EQ(port, 5);
    // With size 0 there is no room even for the terminator, so the call fails.
    EXPECT_EQ(net_split_host_port("x", 1, tiny, 0, &port), 0);
}

TEST(NetResolve, CleanupTwiceThenResolveAgain)
{
    net_cleanup();
    // A second cleanup must do no harm, and resolving afterwards must work without a separate
    // start call.
    net_cleanup();
    NetAddress a;
    EXPECT_EQ(net_resolve(&a, "127.0.0.1:5", 1), 1);
    EXPECT_EQ(record_port(a), 5);
    net_cleanup();
}

TEST(NetErrors, ErrnoMapsToTheGameNames)
{
    struct Case { int err; const char *name; };
    // A null name means "try again", not an error: an interrupted or would-block call gives no
    // text. Errors without a name of their own share the last text, including 0. A refused
    // connection is reported as a reset, and a bad descriptor as something that is not a socket.
    const Case cases[] = {
        {EINTR, nullptr},
        {EAGAIN, nullptr},
        {EWOULDBLOCK, nullptr},
        {EFAULT, "WSAEFAULT"},
        {EINVAL, "WSAEINVAL"},
        {EINPROGRESS, "WSAEINPROGRESS"},
        {ENOTSOCK, "WSAENOTSOCK"},
        {EBADF, "WSAENOTSOCK"},
        {EMSGSIZE, "WSAEMSGSIZE"},
        {EOPNOTSUPP, "WSAEOPNOTSUPP"},
        {ENETDOWN, "WSAENETDOWN"},
        {ENETRESET, "WSAENETRESET"},
        {ECONNRESET, "WSAECONNRESET"},
        {ECONNREFUSED, "WSAECONNRESET"},
        {EISCONN, "WSAEISCONN"},
        {ESHUTDOWN, "WSAESHUTDOWN"},
        {ETIMEDOUT, "WSAETIMEDOUT"},
        {ENOBUFS, "Programmer too lazy error"},
        {EALREADY, "Programmer too lazy error"},  // not the call-in-progress error
        {EACCES, "Programmer too lazy error"},
        {0, "Programmer too lazy error"},
    };
    for (const Case &c : cases) {
        const char *got = net_error_name(c.err);
        if (!c.name)
            EXPECT_EQ(got, nullptr) << c.err;
        else
            EXPECT_STREQ(got, c.name) << c.err;
    }
}

TEST(NetErrors, BadSocketAndBadArguments)
{
    NetAddress to;
    ASSERT_EQ(net_resolve(&to, "127.0.0.1:9", 1), 1);
    uint8_t byte = 0;
    EXPECT_EQ(net_send_to(-1, &byte, 1, &to), -1);
    EXPECT_STREQ(g_net_error, "WSAENOTSOCK");
    // A null sender is allowed when the caller does not need the address.
    EXPECT_EQ(net_recv_from(-1, &byte, 1, nullptr), -1);
    EXPECT_STREQ(g_net_error, "WSAENOTSOCK");
    // The socket is bad here too, so getting WSAEINVAL shows that the arguments are checked before
    // the socket is used.
    EXPECT_EQ(net_send_to(-1, &byte, -1, &to), -1);
    EXPECT_STREQ(g_net_error, "WSAEINVAL");
    NetAddress broken = to;
    // One more than the 32 bytes a record holds; passing it on would read past the end.
    broken.length = 33;
    EXPECT_EQ(net_send_to(-1, &byte, 1, &broken), -1);
    EXPECT_STREQ(g_net_error, "WSAEINVAL");
    EXPECT_EQ(net_recv_from(-1, &byte, -5, nullptr), -1);
    EXPECT_STREQ(g_net_error, "WSAEINVAL");
}

// Two sockets on 127.0.0.1; nothing here ever addresses another host.
class NetLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both results are stored before the checks: TearDown runs even if SetUp fails, and closes
        // whichever socket was opened.
        a_ = net_udp_open();
        b_ = net_udp_open();
        ASSERT_GE(a_, 0);
        ASSERT_GE(b_, 0);
        NetAddress any;
        // Port 0 lets the system choose a free port for each socket, so parallel runs do not
        // collide. The real ports are read back after binding.
        ASSERT_EQ(net_resolve(&any, "127.0.0.1:0", 0), 1);
        ASSERT_EQ(net_bind(a_, &any), 0);
        ASSERT_EQ(net_bind(b_, &any), 0);
        ASSERT_EQ(net_local_address(a_, &addr_a_), 0);
        ASSERT_EQ(net_local_address(b_, &addr_b_), 0);
        ASSERT_NE(record_port(addr_a_), 0);
        ASSERT_EQ(record_ip(addr_a_), "127.0.0.1");
    }
    void TearDown() override
    {
        if (a_ >= 0)
            net_close(a_);
        if (b_ >= 0)
            net_close(b_);
    }

    // Datagrams on loopback arrive at once, but the receive is non-blocking:
    // retry briefly so that a slow scheduler cannot make the test flaky.
    int receive(int fd, uint8_t *buf, int size, NetAddress *from)
    {
        // 2000 tries with a pause of one millisecond give about two seconds before giving up.
        for (int i = 0; i < 2000; i++) {
            int n = net_recv_from(fd, buf, size, from);
            // Stops on a datagram, including an empty one with n = 0, or on a real error. Only -1
            // with a null error is worth another try.
            if (n >= 0 || g_net_error)
                return n;
            struct timespec ts = {0, 1000000};
            nanosleep(&ts, nullptr);
        }
        return -1;
    }

    int a_ = -1, b_ = -1;
    NetAddress addr_a_, addr_b_;
};

TEST_F(NetLoopback, IdleReceiveIsNoError)
{
    uint8_t buf[16];
    g_net_error = "stale";
    EXPECT_EQ(net_recv_from(a_, buf, sizeof buf, nullptr), -1);
    EXPECT_EQ(g_net_error, nullptr);
}

TEST_F(NetLoopback, SendAndReceiveWithSender)
{
    // The zero in the middle shows that the length decides what is sent, not a terminator.
    const uint8_t msg[] = {1, 2, 3, 0, 255};
    EXPECT_EQ(net_send_to(a_, msg, sizeof msg, &addr_b_), (int)sizeof msg);
    EXPECT_EQ(g_net_error, nullptr);

    uint8_t buf[1023];
    NetAddress from;
    // Junk again, so that the sender's record must be filled in completely to compare equal.
    memset(&from, 0xCD, sizeof from);
    ASSERT_EQ(receive(b_, buf, sizeof buf, &from), (int)sizeof msg);
    EXPECT_EQ(memcmp(buf, msg, sizeof msg), 0);
    EXPECT_EQ(from.length, 16);
    EXPECT_TRUE(net_address_equal(&from, &addr_a_));
    EXPECT_FALSE(net_address_equal(&from, &addr_b_));

    // Answer the sender as returned.
    const uint8_t reply[] = {9};
    EXPECT_EQ(net_send_to(b_, reply, 1, &from), 1);
    NetAddress back;
    ASSERT_EQ(receive(a_, buf, sizeof buf, &back), 1);
    EXPECT_EQ(buf[0], 9);
    EXPECT_TRUE(net_address_equal(&back, &addr_b_));

    // An empty datagram is a datagram of length 0, not "nothing waiting".
    EXPECT_EQ(net_send_to(a_, msg, 0, &addr_b_), 0);
    EXPECT_EQ(receive(b_, buf, sizeof buf, &from), 0);
    EXPECT_EQ(g_net_error, nullptr);
}

TEST_F(NetLoopback, OversizeDatagramIsReportedNeverCut)
{
    // One datagram is larger than the 1023 bytes offered below, and the other fits exactly.
    std::vector<uint8_t> big(2000, 0x5A), exact(1023, 0x33);
    ASSERT_EQ(net_send_to(a_, big.data(), (int)big.size(), &addr_b_), 2000);
    ASSERT_EQ(net_send_to(a_, exact.data(), (int)exact.size(), &addr_b_), 1023);

    // One byte more than the size passed to the receive; it stays zero unless the call writes past
    // its limit.
    uint8_t buf[1024];
    memset(buf, 0, sizeof buf);
    NetAddress from;
    EXPECT_EQ(receive(b_, buf, 1023, &from), -1);
    EXPECT_STREQ(g_net_error, "WSAEMSGSIZE");
    // The long one is gone; the next one arrives whole.
    EXPECT_EQ(receive(b_, buf, 1023, &from), 1023);
    EXPECT_EQ(buf[1022], 0x33);
    EXPECT_EQ(buf[1023], 0);
    // Called directly, since the retrying helper would wait out its two seconds. An empty queue
    // shows that the rest of the long datagram was not delivered as a further one.
    EXPECT_EQ(net_recv_from(b_, buf, 1023, &from), -1);
    EXPECT_EQ(g_net_error, nullptr);
}

TEST(NetAddressEqual, ComparesAddressAndPortOnly)
{
    NetAddress a, b, c, d;
    ASSERT_EQ(net_resolve(&a, "127.0.0.1:1000", 0), 1);
    // The same address reached through a name must compare equal to the one written in digits.
    ASSERT_EQ(net_resolve(&b, "localhost:1000", 0), 1);
    ASSERT_EQ(net_resolve(&c, "127.0.0.1:1001", 0), 1);
    ASSERT_EQ(net_resolve(&d, "127.0.0.2:1000", 0), 1);
    EXPECT_TRUE(net_address_equal(&a, &b));
    EXPECT_FALSE(net_address_equal(&a, &c));
    EXPECT_FALSE(net_address_equal(&a, &d));
    NetAddress empty;
    memset(&empty, 0, sizeof empty);
    // A cleared record is not equal even to itself, so an unset address cannot match a sender.
    EXPECT_FALSE(net_address_equal(&empty, &empty));
}
