/*
 * Turns IP addresses, given as text or as a socket structure, into raw bytes in network order, and
 * decides whether such bytes belong to the public internet. ParseIPAddress, ParseIPv4Loose and
 * SocketAddressBytes yield 4 or 16 bytes, the two lengths IsPublicAddress can classify, so a
 * result can be passed straight on. The length alone tells the address family. An IPv6 address
 * that carries an IPv4 one is unwrapped and judged by the IPv4 rules. No state is kept between
 * calls.
 */
#include "base/net.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

namespace base {

std::optional<std::vector<uint8_t>> ParseIPAddress(const std::string& text) {
  // Sized for IPv6, the larger form; an IPv4 match fills four bytes and the rest is cut off.
  std::vector<uint8_t> bytes(16);
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) {
    bytes.resize(4);
    return bytes;
  }
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return bytes;
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> ParseIPv4Loose(std::string_view text) {
  std::vector<uint64_t> parts;
  while (true) {
    const std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // An empty part rejects "", "1..2" and a trailing dot; the count stops a fifth part before it
    // is read.
    if (part.empty() || parts.size() == 4) return std::nullopt;
    int base = 10;
    if (part.size() > 1 && part[0] == '0' &&
        (part[1] == 'x' || part[1] == 'X')) {
      base = 16;
      part.remove_prefix(2);
      if (part.empty()) part = "0";  // "0x" alone is zero
    } else if (part.size() > 1 && part[0] == '0') {
      // A leading zero means octal, so "08" fails below because 8 is no octal digit. A lone "0"
      // stays decimal.
      base = 8;
      part.remove_prefix(1);
    }
    uint64_t value = 0;
    for (const char c : part) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0 || digit >= base) return std::nullopt;
      value =
          value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
      // Checking after each digit keeps the value within 32 bits, so the next multiplication by at
      // most 16 cannot overflow 64 bits.
      if (value > 0xffffffffULL) return std::nullopt;
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // Every part but the last is one byte; the last fills the rest.
  const std::size_t rest_bytes = 4 - (parts.size() - 1);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 0xff) return std::nullopt;
  }
  // In "127.1" the last part fills three bytes and must be below 2^24. A single part fills all
  // four and was already bounded by the digit loop.
  if (rest_bytes < 4 && parts.back() >= (uint64_t{1} << (8 * rest_bytes))) {
    return std::nullopt;
  }
  // For "127.1" this gives 127 << 24 | 1, that is 0x7f000001 or 127.0.0.1.
  uint32_t address = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    address |= static_cast<uint32_t>(parts[i]) << (24 - 8 * i);
  }
  address |= static_cast<uint32_t>(parts.back());
  return std::vector<uint8_t>{
      static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
      static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
}

namespace {

// Reads exactly four bytes from `a`; the caller guarantees they exist.
bool publicIPv4(const uint8_t* a) {
  const auto in = [&](uint8_t first, uint8_t second_min, uint8_t second_max) {
    return a[0] == first && a[1] >= second_min && a[1] <= second_max;
  };
  return !(a[0] == 0 ||          // this network, unspecified
           a[0] == 10 ||         // private
           in(100, 64, 127) ||   // shared (carrier NAT)
           a[0] == 127 ||        // loopback
           in(169, 254, 254) ||  // link-local
           in(172, 16, 31) ||    // private
           (a[0] == 192 && a[1] == 0 && a[2] == 0) ||  // protocol assignments
           in(192, 168, 168) ||                        // private
           in(198, 18, 19) ||                          // benchmarking
           a[0] >= 224);                               // multicast, reserved
}

}  // namespace

bool IsPublicAddress(std::span<const uint8_t> bytes) {
  if (bytes.size() == 4) return publicIPv4(bytes.data());
  if (bytes.size() != 16) return false;
  const uint8_t* a = bytes.data();
  // Tests the half-open range [from, to).
  const auto zeros = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (a[i] != 0) return false;
    }
    return true;
  };
  if (zeros(0, 15) && (a[15] == 0 || a[15] == 1)) return false;  // ::, ::1
  if (zeros(0, 10) && a[10] == 0xff && a[11] == 0xff) {
    return publicIPv4(a + 12);  // IPv4-mapped
  }
  if (zeros(0, 12)) return false;  // IPv4-compatible, deprecated
  // 64:ff9b::a00:1 ends in the bytes 10, 0, 0, 1 and so is judged as 10.0.0.1.
  if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b &&
      zeros(4, 12)) {
    return publicIPv4(a + 12);  // NAT64
  }
  // The IPv4 address sits in bytes 2 to 5: 2002:7f00:1:: holds 127.0.0.1.
  if (a[0] == 0x20 && a[1] == 0x02) return publicIPv4(a + 2);  // 6to4
  if ((a[0] & 0xfe) == 0xfc) return false;                     // unique local
  // The mask keeps the top two bits of the second byte, so fe80 to febf match.
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return false;     // link-local
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return false;     // site-local
  if (a[0] == 0xff) return false;                              // multicast
  return true;
}

std::optional<std::vector<uint8_t>> SocketAddressBytes(int family,
                                                       const void* address) {
  if (family == AF_INET) {
    // Copying into a local structure avoids relying on the alignment of `address`, which must
    // point to a whole sockaddr_in.
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &in.sin_addr, 4);
    return bytes;
  }
  if (family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), &in6.sin6_addr, 16);
    return bytes;
  }
  return std::nullopt;
}

}  // namespace base
