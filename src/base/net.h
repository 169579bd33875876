// Numeric network addresses, read as each system's socket library reads
// them.
#ifndef TIDEWELL_BASE_NET_H_
#define TIDEWELL_BASE_NET_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The bytes of a numeric IPv4 address (4, "127.0.0.1") or IPv6 address
// (16, "::1"), in network order; nullopt for anything else (a host name).
std::optional<std::vector<uint8_t>> ParseIPAddress(const std::string& text);

// The four bytes of an IPv4 address written as the C library's inet_aton
// reads it, which is how resolvers take such host names: one to four parts
// in decimal, octal ("0177") or hex ("0x7f"), the last filling the bytes
// left ("127.1", "2130706433", "0x7f000001"). nullopt for anything else.
std::optional<std::vector<uint8_t>> ParseIPv4Loose(std::string_view text);

// Whether an address (4 or 16 bytes, network order) is one on the public
// internet: not unspecified, loopback, private, shared (100.64/10),
// link-local, multicast, reserved or broadcast; for IPv6 also not unique
// local, nor an IPv4 address of those kinds mapped (::ffff:0:0/96),
// translated (64:ff9b::/96) or tunnelled (2002::/16) into it.
bool IsPublicAddress(std::span<const uint8_t> bytes);

// The address bytes of a socket address (struct sockaddr_in or
// sockaddr_in6) of family AF_INET or AF_INET6; nullopt for other families.
std::optional<std::vector<uint8_t>> SocketAddressBytes(int family,
                                                       const void* address);

}  // namespace base

#endif  // TIDEWELL_BASE_NET_H_
