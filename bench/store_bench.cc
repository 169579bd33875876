// store_bench: the store's paths that large inputs stress, on the data
// folder of $HOME, timed in-process.
//
//   store_bench import <file.opml>   parse and add every outline (as an
//                                    import does), writing feeds.yaml once
//   store_bench archive <ids-file>   find the articles of the ids (one a
//                                    line) and archive them in one batch,
//                                    as a tool given the ids does
//
// Prints "<count> <seconds>" on one line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/context.h"
#include "base/file.h"
#include "fsstore/store.h"
#include "opml/opml.h"
#include "reading/catalog.h"

namespace {

int fail(const base::Error& error) {
  std::fprintf(stderr, "store_bench: %s\n", error.message().c_str());
  return 1;
}

int import(const fsstore::Store& store, const std::string& path,
           std::size_t& count) {
  const auto start = std::chrono::steady_clock::now();
  auto document = opml::Load(path);
  if (!document) return fail(document.error());
  const auto parsed = std::chrono::steady_clock::now();
  std::vector<fsstore::Feed> feeds;
  feeds.reserve(document->subscriptions.size());
  for (const opml::Subscription& s : document->subscriptions) {
    feeds.push_back({s.name, s.url, s.category, {}});
  }
  std::chrono::steady_clock::time_point added;
  auto updated =
      store.UpdateFeeds([&](fsstore::FeedsConfig& list) -> base::Result<bool> {
        count = fsstore::AddFeeds(list, feeds).size();
        added = std::chrono::steady_clock::now();
        return true;
      });
  if (!updated) return fail(updated.error());
  const std::chrono::duration<double> parse = parsed - start;
  const std::chrono::duration<double> add = added - parsed;
  const std::chrono::duration<double> save =
      std::chrono::steady_clock::now() - added;
  std::fprintf(stderr, "parse %.3f add %.3f save %.3f\n", parse.count(),
               add.count(), save.count());
  return 0;
}

int archive(const fsstore::Store& store, const std::string& path,
            std::size_t& count) {
  auto text = base::ReadFile(path);
  if (!text) return fail(text.error());
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    if (end > start) ids.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  std::vector<fsstore::Article> articles;
  for (base::Result<reading::Item>& item : reading::FindMany(store, ids)) {
    if (item && item->state == reading::State::kUnread) {
      articles.push_back(std::move(item->article));
    }
  }
  for (const auto& outcome : store.ArchiveArticles(articles)) {
    if (outcome) ++count;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(
        stderr, "usage: store_bench import <file.opml> | archive <ids-file>\n");
    return 2;
  }
  const app::Context context;
  auto store = context.OpenStore();
  if (!store) return fail(store.error());
  const std::string what = argv[1];
  std::size_t count = 0;
  if (what != "import" && what != "archive") {
    std::fprintf(stderr, "store_bench: unknown %s\n", argv[1]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const int rc = what == "import" ? import(*store, argv[2], count)
                                  : archive(*store, argv[2], count);
  if (rc != 0) return rc;
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;
  std::printf("%zu %.3f\n", count, took.count());
  return 0;
}
