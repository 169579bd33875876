// What a program loads at start: commands that neither fetch nor parse XML
// must not load libcurl or libxml2 (and ICU with it), whose loading costs
// more than such a command takes to run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The dynamic loader's report of the libraries a run loaded.
std::string loadedLibraries(const std::string& program,
                            const std::vector<std::string>& args,
                            const std::string& home) {
  testsupport::RunOptions options;
  options.home = home;
  options.env["LD_DEBUG"] = "libs";
  testsupport::RunResult run = testsupport::RunProgram(program, args, options);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.err;
}

TEST(StartupE2eTest, CommandsWithoutNetworkOrXmlLoadNeither) {
  testsupport::TempDir home;
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"gazette", {"version"}}, {"gazette", {"articles"}},
      {"gazette", {"feeds"}},   {"gazette", {"status"}},
      {"scout", {"version"}},   {"repowatch", {"version"}},
  };
  for (const auto& [program, args] : runs) {
    SCOPED_TRACE(program + " " + args[0]);
    const std::string loaded = loadedLibraries(program, args, home.path());
    // The report is there at all: the C library is always loaded.
    EXPECT_THAT(loaded, HasSubstr("libc.so.6"));
    EXPECT_THAT(loaded, Not(HasSubstr("libxml2")));
    EXPECT_THAT(loaded, Not(HasSubstr("libicu")));
    EXPECT_THAT(loaded, Not(HasSubstr("libcurl")));
  }
}

}  // namespace
