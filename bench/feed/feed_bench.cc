// Feed parser benchmark driver.
//
//   feed_bench gen rss|atom FILE [MEGABYTES]   writes a generated feed
//   feed_bench parse FILE                      parses it once and prints
//                                              "items <n> seconds <s> peak_kb
//                                              <k>"
//
// bench/feed.sh times `parse` against another parser reading the same files.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/memory.h"
#include "rss/feed.h"

namespace {

// A paragraph-rich HTML body of about `size` bytes, different per item.
std::string htmlBody(int n, size_t size) {
  std::string out;
  int k = 0;
  while (out.size() < size) {
    out += "<p>Paragraph " + std::to_string(k) + " of item " +
           std::to_string(n) +
           ": the <a href=\"https://bench.example.org/items/" +
           std::to_string(n) + "?ref=" + std::to_string(k) +
           "&amp;src=feed\">tide tables</a> rose by <strong>" +
           std::to_string((n * 7 + k) % 100) +
           " cm</strong> &amp; the harbour <em>stayed</em> calm. "
           "<img src=\"https://bench.example.org/img/" +
           std::to_string(n) +
           ".png\" alt=\"chart\"/></p>\n<ul><li>one</li>"
           "<li>two &gt; one</li></ul>\n";
    ++k;
  }
  return out;
}

std::string escape(const std::string& html) {
  std::string out;
  out.reserve(html.size() + html.size() / 4);
  for (char c : html) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

int generate(const std::string& kind, const std::string& path,
             double megabytes) {
  const size_t target = static_cast<size_t>(megabytes * 1024 * 1024);
  const size_t items = 10000;
  std::ofstream out(path, std::ios::binary);
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    return 1;
  }
  size_t written = 0;
  auto put = [&](const std::string& text) {
    out << text;
    written += text.size();
  };
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (kind == "rss") {
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
        "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n"
        "<title>Bench RSS</title>\n<link>https://bench.example.org/</link>\n"
        "<description>Generated</description>\n");
  } else {
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed "
        "xmlns=\"http://www.w3.org/2005/Atom\">\n<title>Bench Atom</title>\n"
        "<id>urn:bench</id>\n<updated>2024-03-05T09:30:00Z</updated>\n"
        "<link href=\"https://bench.example.org/\"/>\n");
  }
  // The HTML budget of an item follows what the items so far really took,
  // so the file ends near the target size whatever the markup overhead.
  double scale = 0.6;
  for (size_t n = 0; n < items; ++n) {
    int i = static_cast<int>(n);
    size_t budget = (target > written ? target - written : 0) / (items - n);
    size_t html = static_cast<size_t>(static_cast<double>(budget) * scale);
    std::string body = htmlBody(i, html * 3 / 4);
    std::string summary = htmlBody(i + 1, html / 4);
    size_t before = written;
    std::string link = "https://bench.example.org/items/" + std::to_string(i);
    char date[64];
    if (kind == "rss") {
      std::snprintf(date, sizeof date, "Tue, %02d %s 2024 %02d:%02d:%02d +0100",
                    i % 28 + 1, months[i % 12], i % 24, i % 60, (i * 7) % 60);
      put("<item>\n<title>Item " + std::to_string(i) +
          " &amp; friends</title>\n<link>" + link + "</link>\n<guid>" + link +
          "</guid>\n<pubDate>" + date +
          "</pubDate>\n<dc:creator>Bench</dc:creator>\n"
          "<description>" +
          escape(summary) +
          "</description>\n"
          "<content:encoded><![CDATA[" +
          body + "]]></content:encoded>\n</item>\n");
    } else {
      std::snprintf(date, sizeof date, "2024-%02d-%02dT%02d:%02d:%02d+01:00",
                    i % 12 + 1, i % 28 + 1, i % 24, i % 60, (i * 7) % 60);
      put("<entry>\n<title type=\"html\">Item " + std::to_string(i) +
          " &amp;amp; friends</title>\n<link rel=\"alternate\" href=\"" + link +
          "\"/>\n<id>" + link + "</id>\n<published>" + date +
          "</published>\n<updated>" + date +
          "</updated>\n<summary type=\"html\">" + escape(summary) +
          "</summary>\n<content type=\"html\">" + escape(body) +
          "</content>\n</entry>\n");
    }
    size_t took = written - before;
    if (took > 0 && html > 0) {
      // bytes written per byte of HTML asked for
      double ratio = static_cast<double>(took) / static_cast<double>(html);
      scale = 1.0 / ratio;
    }
  }
  put(kind == "rss" ? "</channel>\n</rss>\n" : "</feed>\n");
  std::cerr << "wrote " << path << ": " << written << " bytes, " << items
            << " items\n";
  return out ? 0 : 1;
}

// The file is mapped, not copied: the parser reads a view of memory, and
// how the bytes got there (an HTTP body in the programs) is not its cost.
int parse(const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  int fd = ::open(path.c_str(), O_RDONLY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  size_t size = static_cast<size_t>(info.st_size);
  void* data =
      size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0)
           : nullptr;
  if (data == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  auto feed =
      rss::ParseFeed(std::string_view(static_cast<const char*>(data), size));
  auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  if (!feed) {
    std::cerr << feed.error().message() << "\n";
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("items %zu seconds %.4f peak_kb %ld\n", feed->items.size(),
              seconds, usage.ru_maxrss);
  if (data) ::munmap(data, size);
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  base::KeepMemoryForReuse();  // as gazette does
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "gen" && argc >= 4) {
    return generate(argv[2], argv[3], argc > 4 ? std::atof(argv[4]) : 20.0);
  }
  if (command == "parse" && argc == 3) return parse(argv[2]);
  std::cerr << "usage: feed_bench gen rss|atom FILE [MEGABYTES] | feed_bench "
               "parse FILE\n";
  return 2;
}
