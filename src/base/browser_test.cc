#include "base/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

using Commands = std::vector<std::vector<std::string>>;

TEST(BrowserCommandsTest, SplitsEntriesAndPlacesTheAddress) {
  const std::string url = "https://a.example/x?y=1&z=2";
  const struct {
    const char* browser;
    Commands want;
  } cases[] = {
      {"", {}},
      {"firefox", {{"firefox", url}}},
      {"firefox --new-window", {{"firefox", "--new-window", url}}},
      {"w3m:lynx -dump", {{"w3m", url}, {"lynx", "-dump", url}}},
      {"open -u %s --now", {{"open", "-u", url, "--now"}}},
      {"  :: links2 -g  ", {{"links2", "-g", url}}},
      // The address is one word, whatever it holds.
      {"echo x%sx", {{"echo", "x" + url + "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.browser);
    EXPECT_EQ(BrowserCommands(c.browser, url), c.want);
  }
}

}  // namespace
}  // namespace base
