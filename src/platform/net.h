// IPv4 UDP datagrams over non-blocking POSIX sockets: resolve "host" or
// "host:port", open, send, receive with the sender, close. Every failure
// leaves a short error name in g_net_error for the caller to print.
// Main thread only; nothing here is locked.
#pragma once

#include <cstdint>

// The address of a UDP peer. `bytes` holds the system's IPv4 socket address
// in its first 16 bytes (u16 family 2 in host order, u16 port and u32 address
// in network byte order, 8 zero bytes); the rest stays zero. `length` is the
// length of the socket address in use (16 for IPv4). Owned by its caller.
struct NetAddress {
    int32_t length;
    uint8_t bytes[32];
};

// Per program: the name of the last socket error ("WSAEMSGSIZE", ...), or
// NULL. Every operation except net_close and net_cleanup sets it to NULL when
// it starts; it stays NULL on success and when a call would block or was
// interrupted, so NULL after a failed call means "no data now, try later".
// Always points at a constant text.
extern const char *g_net_error;

// Resolves `text` ("host" or "host:port"; only the last ':' separates the
// port, and a text after it that does not read as a decimal number leaves the
// whole text, colon included, as the host name with `default_port`). The port
// keeps the low 16 bits of the number. Host names and dotted IPv4 numbers both
// resolve; the first IPv4 address found is stored. `out` is cleared first;
// family and port are set even when the lookup then fails (address zero).
// Returns 1 resolved, 0 failed (g_net_error stays NULL: callers print their
// own message). May block while the system looks a name up.
int net_resolve(NetAddress *out, const char *text, int default_port);

// The host/port split of net_resolve without the lookup: writes the host name
// (cut to host_size - 1 bytes, zero-terminated) and the port. Returns 1, or 0
// when host_size < 1 or an argument is NULL.
int net_split_host_port(const char *text, int default_port, char *host, int host_size,
                        int *port);

// A new non-blocking IPv4 datagram socket, or -1 with g_net_error set.
int net_udp_open();

// Binds `socket` to a local address (tests and local tools; the client lets
// the system choose). Returns 0, or -1 with g_net_error set.
int net_bind(int socket, const NetAddress *local);

// The local address the socket is bound to. Returns 0, or -1 with g_net_error.
int net_local_address(int socket, NetAddress *out);

// Sends one datagram of `length` bytes to `to`. Returns the bytes sent, or -1:
// g_net_error names the error, or stays NULL when the send would block.
int net_send_to(int socket, const uint8_t *data, int length, const NetAddress *to);

// Receives one waiting datagram into `buffer` (at most `size` bytes) and
// stores its sender in `from` (may be NULL). Returns its length, or -1: with
// g_net_error NULL when nothing is waiting; "WSAEMSGSIZE" when the datagram
// was longer than `size` (it is consumed and never delivered cut short);
// another name on a real error.
int net_recv_from(int socket, uint8_t *buffer, int size, NetAddress *from);

// Closes the socket and returns the system's close result; leaves
// g_net_error alone.
int net_close(int socket);

// Ends use of the socket layer at program exit; harmless when repeated, and a
// later net_resolve or net_udp_open starts it again.
void net_cleanup();

// 1 when both are IPv4 addresses with the same address and port.
int net_address_equal(const NetAddress *a, const NetAddress *b);

// The error name that an errno value maps to: NULL for EINTR and
// EAGAIN/EWOULDBLOCK, a constant text otherwise ("Programmer too lazy error"
// for anything unlisted).
const char *net_error_name(int error_number);
