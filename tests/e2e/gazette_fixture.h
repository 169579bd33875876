// Shared by the gazette end-to-end tests: a temporary HOME, running the
// built program in it, and a picture of the files it leaves behind.
#ifndef TIDEWELL_TESTS_E2E_GAZETTE_FIXTURE_H_
#define TIDEWELL_TESTS_E2E_GAZETTE_FIXTURE_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "support/support.h"

namespace gazettetest {

// What gazette writes on standard error when a command fails: the parser's
// report with the usage text, then the bare message.
inline std::string Failure(const std::string& message,
                           const std::string& usage) {
  return "Error: " + message + "\n" + usage + "\n" + message + "\n";
}

// Every path below `root` (relative), mapped to the file's bytes, or to
// "<dir>" for a folder. The lock file beside feeds.yaml is left out: add and
// remove leave it behind by design, empty.
inline void snapshotInto(const std::string& root, const std::string& relative,
                         std::map<std::string, std::string>& out) {
  const std::string dir = relative.empty() ? root : root + "/" + relative;
  auto entries = base::ListDir(dir);
  if (!entries) return;
  for (const base::DirEntry& e : *entries) {
    const std::string rel = relative.empty() ? e.name : relative + "/" + e.name;
    if (e.name == "feeds.yaml.lock") continue;
    if (e.is_dir) {
      out[rel] = "<dir>";
      snapshotInto(root, rel, out);
    } else {
      auto content = base::ReadFile(root + "/" + rel);
      out[rel] = content ? *content : "<unreadable>";
    }
  }
}

inline std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  snapshotInto(root, "", out);
  return out;
}

class GazetteTest : public ::testing::Test {
 protected:
  testsupport::RunResult Run(const std::vector<std::string>& args,
                             std::map<std::string, std::string> env = {}) {
    testsupport::RunOptions options;
    options.home = home_.path();
    options.env = std::move(env);
    return testsupport::RunProgram("gazette", args, options);
  }

  std::string DataDir() const { return home_.Join(".local/share/tidewell"); }
  std::string ContentDir() const { return DataDir() + "/content"; }
  std::string FeedsPath() const { return DataDir() + "/feeds.yaml"; }
  // Writes `content` at `relative` below the data folder.
  std::string WriteData(const std::string& relative,
                        const std::string& content) const {
    return home_.Write(".local/share/tidewell/" + relative, content);
  }
  std::string ReadData(const std::string& relative) const {
    return home_.Read(".local/share/tidewell/" + relative);
  }
  bool DataExists(const std::string& relative) const {
    return home_.Exists(".local/share/tidewell/" + relative);
  }
  // The data folder without the listing index, a cache that listings may
  // write: what they must leave alone is everything else.
  std::map<std::string, std::string> SnapshotData() const {
    std::map<std::string, std::string> data = Snapshot(DataDir());
    data.erase("content.index");
    data.erase("content.index.lock");
    return data;
  }

  testsupport::TempDir home_;
};

}  // namespace gazettetest

#endif  // TIDEWELL_TESTS_E2E_GAZETTE_FIXTURE_H_
