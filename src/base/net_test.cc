/*
 * Checks the loose IPv4 parser and the public address test against tables of literal addresses.
 * The second table passes through ParseIPAddress first, so it also exercises the strict parser for
 * both families.
 */
#include "base/net.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

TEST(NetTest, LooseIPv4ReadsEverySpellingOfAnAddress) {
  const std::vector<uint8_t> loopback = {127, 0, 0, 1};
  for (const char* text : {"127.0.0.1", "127.1", "2130706433", "0x7f000001",
                           "0177.0.0.1", "0x7f.1", "127.0.1"}) {
    EXPECT_EQ(ParseIPv4Loose(text), loopback) << text;
  }
  // These cover the limits too: 256 is too large for a single byte, and 4294967296 is 2^32, one
  // past the largest address.
  for (const char* text :
       {"", "localhost", "1.2.3.4.5", "256.1.1.1", "1.2.3.256", "4294967296",
        "08", "1..2", "0xg", "example.com"}) {
    EXPECT_EQ(ParseIPv4Loose(text), std::nullopt) << text;
  }
}

TEST(NetTest, PublicAddressesAreThoseNoLocalServiceHas) {
  const struct {
    const char* address;
    bool public_;
  } cases[] = {
      {"93.184.216.34", true},
      {"8.8.8.8", true},
      {"2606:4700::1111", true},
      {"0.0.0.0", false},
      {"127.0.0.1", false},
      {"127.255.0.9", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"::", false},
      {"::1", false},
      {"fe80::1", false},
      {"fd00::1", false},
      {"ff02::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"64:ff9b::a00:1", false},
      {"2002:7f00:1::", false},
      {"::127.0.0.1", false},
  };
  for (const auto& c : cases) {
    auto bytes = ParseIPAddress(c.address);
    // Stops here on a parse failure, since the next line dereferences the result.
    ASSERT_TRUE(bytes) << c.address;
    EXPECT_EQ(IsPublicAddress(*bytes), c.public_) << c.address;
  }
  // A length that is neither 4 nor 16 is not public.
  EXPECT_FALSE(IsPublicAddress(std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace base
