#include "output/output.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace output {
namespace {

// An unnamed temporary file standing in for a stream.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()) {}
  ~CapturedStream() { std::fclose(file_); }
  int fd() const { return fileno(file_); }
  std::string Text() const {
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    off_t offset = 0;
    while ((n = pread(fd(), buf, sizeof buf, offset)) > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      offset += n;
    }
    return text;
  }

 private:
  std::FILE* file_;
};

struct Captured {
  CapturedStream out;
  CapturedStream err;
  Printer printer{out.fd(), err.fd()};
};

TEST(PrinterTest, SuccessLine) {
  Captured c;
  c.printer.Success("Done. {} routes updated.", 5);
  EXPECT_EQ(c.out.Text(), "\xe2\x9c\x93 Done. 5 routes updated.\n");
  EXPECT_EQ(c.err.Text(), "");
}

TEST(PrinterTest, TextAlwaysAddsALineFeed) {
  Captured c;
  c.printer.Text("  [{}] OK: {} articles", "Example Blog", 3);
  c.printer.Text("\nTotal: {} new articles\n", 0);
  c.printer.Text("");
  EXPECT_EQ(c.out.Text(),
            "  [Example Blog] OK: 3 articles\n"
            "\nTotal: 0 new articles\n\n"
            "\n");
  EXPECT_EQ(c.err.Text(), "");
}

TEST(PrinterTest, ErrorLineOnErrorStreamKeepsPercentAndBraces) {
  Captured c;
  base::Error err("fetch https://x.test/?q=100%25&n={id}: status 500%d");
  c.printer.Error("Failed to create HTTP client: {}", err);
  EXPECT_EQ(c.err.Text(),
            "Error: Failed to create HTTP client: "
            "fetch https://x.test/?q=100%25&n={id}: status 500%d\n");
  EXPECT_EQ(c.out.Text(), "");
}

TEST(PrinterTest, JsonWithOneLineFeed) {
  Captured c;
  std::optional<std::vector<std::string>> absent;
  std::vector<std::string> empty;
  std::vector<std::string> urls = {"https://hub.test/github/repo/a/b?x=1&y=2"};
  EXPECT_THAT(c.printer.JSON(absent), IsOk());
  EXPECT_THAT(c.printer.JSON(empty), IsOk());
  EXPECT_THAT(c.printer.JSON(Json::Object()
                                 .Set("repository", "a/b")
                                 .Set("rss_urls", ToJson(urls))),
              IsOk());
  EXPECT_EQ(c.out.Text(),
            "null\n"
            "[]\n"
            "{\n"
            "  \"repository\": \"a/b\",\n"
            "  \"rss_urls\": [\n"
            "    \"https://hub.test/github/repo/a/b?x=1\\u0026y=2\"\n"
            "  ]\n"
            "}\n");
}

TEST(PrinterTest, JsonReportsAFailedWrite) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  Printer closed(fds[0], 2);  // the read end cannot be written
  EXPECT_THAT(closed.JSON(Json(1)),
              HasError("write output: bad file descriptor"));
  close(fds[0]);
}

// Runs `body` in a child whose standard output and error go to files, and
// returns its exit status and what it wrote.
struct ChildResult {
  int status = -1;
  std::string out;
  std::string err;
};

template <typename Body>
ChildResult runInChild(Body body) {
  CapturedStream out;
  CapturedStream err;
  std::fflush(nullptr);  // nothing buffered may reach the child's streams
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out.fd(), 1);
    dup2(err.fd(), 2);
    body();
    _exit(99);
  }
  ChildResult result;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.out = out.Text();
  result.err = err.Text();
  return result;
}

TEST(PrinterTest, OverStreamsEveryChannelGoesToItsStream) {
  std::ostringstream out;
  std::ostringstream err;
  const Printer printer(out, err);
  printer.Text("Syncing {}...", "a");
  printer.Success("Subscribed to {}", "x/y");
  printer.Error("Failed to reload config: {}", "100% {bad}");
  EXPECT_THAT(printer.JSON(std::vector<int>{1}), IsOk());
  EXPECT_EQ(out.str(),
            "Syncing a...\n\xe2\x9c\x93 Subscribed to x/y\n[\n  1\n]\n");
  EXPECT_EQ(err.str(), "Error: Failed to reload config: 100% {bad}\n");
}

TEST(PrintRoutinesTest, ExitWithErrorEndsWithStatusOne) {
  ChildResult r = runInChild([] {
    base::Error err("search repositories: rate limit at 100% (see {docs})");
    ExitWithError("{}", err);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: search repositories: rate limit at 100% (see {docs})\n");
}

TEST(PrintRoutinesTest, PlainRoutinesUseStandardStreams) {
  ChildResult r = runInChild([] {
    PrintText("Syncing {}...", "feed");
    PrintSuccess("Done. {} routes updated.", 5);
    PrintError("Failed to reload config: {}", "bad yaml");
    base::Status s = PrintJSON(std::vector<int>{1, 2});
    std::exit(s ? 0 : 3);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Syncing feed...\n"
            "\xe2\x9c\x93 Done. 5 routes updated.\n"
            "[\n  1,\n  2\n]\n");
  EXPECT_EQ(r.err, "Error: Failed to reload config: bad yaml\n");
}

}  // namespace
}  // namespace output
