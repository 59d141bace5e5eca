#include "platform/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

const char *g_net_error = nullptr;

// POSIX sockets need no library start; the flag only keeps the started /
// cleaned-up lifecycle that callers are written against.
static int s_started = 0;

static void net_start()
{
    s_started = 1;
}

const char *net_error_name(int error_number)
{
    switch (error_number) {
    case EINTR:
        return nullptr;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return nullptr;
    case EFAULT: return "WSAEFAULT";
    case EINVAL: return "WSAEINVAL";
    case EINPROGRESS: return "WSAEINPROGRESS";
    case ENOTSOCK:
    case EBADF: return "WSAENOTSOCK";
    case EMSGSIZE: return "WSAEMSGSIZE";
    case EOPNOTSUPP: return "WSAEOPNOTSUPP";
    case ENETDOWN: return "WSAENETDOWN";
    case ENETRESET: return "WSAENETRESET";
    // An ICMP "port unreachable" after a send shows up as ECONNREFUSED here.
    case ECONNRESET:
    case ECONNREFUSED: return "WSAECONNRESET";
    case EISCONN: return "WSAEISCONN";
    case ESHUTDOWN:
    case EPIPE: return "WSAESHUTDOWN";
    case ETIMEDOUT: return "WSAETIMEDOUT";
    default: return "Programmer too lazy error";
    }
}

static void set_error_from_errno()
{
    g_net_error = net_error_name(errno);
}

// Reads a decimal integer the way "%d" does: leading blanks, an optional sign,
// at least one digit, the rest ignored. Wraps instead of overflowing, which
// keeps the low 16 bits that the port uses exact.
static int read_decimal(const char *s, int *value)
{
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        s++;
    int negative = 0;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    if (*s < '0' || *s > '9')
        return 0;
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9')
        v = v * 10u + (uint32_t)(*s++ - '0');
    if (negative)
        v = 0u - v;
    *value = (int)(v & 0xFFFFu);
    return 1;
}

int net_split_host_port(const char *text, int default_port, char *host, int host_size,
                        int *port)
{
    if (!text || !host || host_size < 1 || !port)
        return 0;
    size_t host_len = strlen(text);
    int p = default_port;
    const char *colon = strrchr(text, ':');
    int parsed = 0;
    if (colon && read_decimal(colon + 1, &parsed)) {
        host_len = (size_t)(colon - text);
        p = parsed;
    }
    if (host_len > (size_t)host_size - 1)
        host_len = (size_t)host_size - 1;
    memcpy(host, text, host_len);
    host[host_len] = 0;
    *port = p & 0xFFFF;
    return 1;
}

// Only texts that can be a host name or a dotted number go to the system
// lookup, so a typing error never becomes a query on the network.
static int plausible_host_name(const std::string &name)
{
    if (name.empty() || name.size() > 253)
        return 0;
    for (char c : name) {
        int ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_';
        if (!ok)
            return 0;
    }
    return 1;
}

int net_resolve(NetAddress *out, const char *text, int default_port)
{
    net_start();
    g_net_error = nullptr;
    if (!out)
        return 0;
    memset(out, 0, sizeof *out);
    out->length = (int32_t)sizeof(sockaddr_in);
    if (!text)
        return 0;

    std::string host(strlen(text) + 1, '\0');
    int port = 0;
    net_split_host_port(text, default_port, &host[0], (int)host.size(), &port);
    host.resize(strlen(host.c_str()));

    sockaddr_in sin;
    memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_port = htons((uint16_t)port);
    // Family and port are in the record before the lookup, so a failed
    // lookup still leaves them there; only the address stays zero.
    memcpy(out->bytes, &sin, sizeof sin);
    if (!plausible_host_name(host))
        return 0;

    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return 0;
    int found = 0;
    for (addrinfo *ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in got;
            memcpy(&got, ai->ai_addr, sizeof got);
            sin.sin_addr = got.sin_addr;
            found = 1;
            break;
        }
    }
    freeaddrinfo(result);
    if (!found)
        return 0;
    memcpy(out->bytes, &sin, sizeof sin);
    return 1;
}

int net_udp_open()
{
    net_start();
    g_net_error = nullptr;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        set_error_from_errno();
        return -1;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        set_error_from_errno();
        close(fd);
        return -1;
    }
    return fd;
}

// The record's socket address as the system wants it; 0 when its length is
// outside the buffer.
static int address_from_record(const NetAddress *record, sockaddr_storage *ss, socklen_t *len)
{
    if (!record || record->length <= 0 || record->length > (int32_t)sizeof record->bytes)
        return 0;
    memset(ss, 0, sizeof *ss);
    memcpy(ss, record->bytes, (size_t)record->length);
    *len = (socklen_t)record->length;
    return 1;
}

static void address_to_record(const sockaddr_storage *ss, socklen_t len, NetAddress *record)
{
    memset(record, 0, sizeof *record);
    size_t n = len < sizeof record->bytes ? (size_t)len : sizeof record->bytes;
    memcpy(record->bytes, ss, n);
    record->length = (int32_t)len;
}

int net_bind(int socket, const NetAddress *local)
{
    g_net_error = nullptr;
    sockaddr_storage ss;
    socklen_t len = 0;
    if (!address_from_record(local, &ss, &len)) {
        g_net_error = net_error_name(EINVAL);
        return -1;
    }
    if (bind(socket, (const sockaddr *)&ss, len) < 0) {
        set_error_from_errno();
        return -1;
    }
    return 0;
}

int net_local_address(int socket, NetAddress *out)
{
    g_net_error = nullptr;
    if (!out) {
        g_net_error = net_error_name(EFAULT);
        return -1;
    }
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (getsockname(socket, (sockaddr *)&ss, &len) < 0) {
        set_error_from_errno();
        return -1;
    }
    address_to_record(&ss, len, out);
    return 0;
}

int net_send_to(int socket, const uint8_t *data, int length, const NetAddress *to)
{
    g_net_error = nullptr;
    sockaddr_storage ss;
    socklen_t len = 0;
    if (length < 0 || (!data && length > 0) || !address_from_record(to, &ss, &len)) {
        g_net_error = net_error_name(EINVAL);
        return -1;
    }
    ssize_t sent = sendto(socket, data, (size_t)length, MSG_NOSIGNAL, (const sockaddr *)&ss, len);
    if (sent < 0) {
        set_error_from_errno();
        return -1;
    }
    return (int)sent;
}

int net_recv_from(int socket, uint8_t *buffer, int size, NetAddress *from)
{
    g_net_error = nullptr;
    if (size < 0 || (!buffer && size > 0)) {
        g_net_error = net_error_name(EINVAL);
        return -1;
    }
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    // MSG_TRUNC makes the call return the datagram's real length, so one that
    // did not fit is reported instead of being delivered cut short.
    ssize_t got = recvfrom(socket, buffer, (size_t)size, MSG_TRUNC, (sockaddr *)&ss, &len);
    if (got < 0) {
        set_error_from_errno();
        return -1;
    }
    if (got > size) {
        g_net_error = net_error_name(EMSGSIZE);
        return -1;
    }
    if (from)
        address_to_record(&ss, len, from);
    return (int)got;
}

int net_close(int socket)
{
    return close(socket);
}

void net_cleanup()
{
    s_started = 0;
}

int net_address_equal(const NetAddress *a, const NetAddress *b)
{
    if (!a || !b || a->length < (int32_t)sizeof(sockaddr_in) ||
        b->length < (int32_t)sizeof(sockaddr_in))
        return 0;
    sockaddr_in x, y;
    memcpy(&x, a->bytes, sizeof x);
    memcpy(&y, b->bytes, sizeof y);
    return x.sin_family == AF_INET && y.sin_family == AF_INET && x.sin_port == y.sin_port &&
           x.sin_addr.s_addr == y.sin_addr.s_addr;
}
