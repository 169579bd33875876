// Driver for bench/scout.sh: one route sync, as `scout sync` runs it, with
// the listing's address (bench/scout_listing.cc) injected.
//
//   scout_sync_bench <url> <db>    <url> as the GitHub API address
//
// SCOUT_BENCH_PHASES=1 prints the time of each step on standard error.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "base/memory.h"
#include "config/config.h"
#include "rsshub/client.h"
#include "storage/storage.h"

namespace {

int sync(const std::string& url, const std::string& db) {
  const bool phases = std::getenv("SCOUT_BENCH_PHASES") != nullptr;
  auto last = std::chrono::steady_clock::now();
  auto mark = [&](const char* what) {
    if (!phases) return;
    auto now = std::chrono::steady_clock::now();
    std::cerr << what << ": "
              << std::chrono::duration<double, std::milli>(now - last).count()
              << " ms\n";
    last = now;
  };
  // What `scout sync` does, with the listing's address injected.
  base::KeepMemoryForReuse();  // as scout does
  auto cfg = config::Load(config::ResolveFolders().ConfigPath());
  mark("load config");
  if (!cfg) {
    std::cerr << "Error: " << cfg.error().message() << "\n";
    return 1;
  }
  auto store = storage::New(db);
  if (!store) {
    std::cerr << "Error: " << store.error().message() << "\n";
    return 1;
  }
  mark("open cache");
  rsshub::Client client(std::move(*store), *cfg, url);
  mark("make client");
  auto count = client.Sync();
  mark("sync");
  (void)client.Close();
  mark("close");
  if (!count) {
    std::cerr << "Error: " << count.error().message() << "\n";
    return 1;
  }
  std::cout << *count << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: scout_sync_bench <url> <db>\n";
    return 2;
  }
  return sync(argv[1], argv[2]);
}
