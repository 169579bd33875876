// Numeric network addresses, read as each system's socket library reads
// them.
#ifndef TIDEWELL_BASE_NET_H_
#define TIDEWELL_BASE_NET_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace base {

// The bytes of a numeric IPv4 address (4, "127.0.0.1") or IPv6 address
// (16, "::1"), in network order; nullopt for anything else (a host name).
std::optional<std::vector<uint8_t>> ParseIPAddress(const std::string& text);

}  // namespace base

#endif  // TIDEWELL_BASE_NET_H_
