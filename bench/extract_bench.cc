// Extractor benchmark driver: the time extract::Extract takes on pages in
// memory, against the floor of libxml2 parsing the same bytes alone.
//
//   extract_bench RUNS FILE...   one line per file:
//                                "<bytes> <extract ms> <parse ms> <file>
//                                <article characters, 0: none>",
//                                medians of RUNS runs after one warm-up
//   extract_bench RUNS           the same for a generated 100 KB page
//
// bench/extract.sh runs it over its corpus.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extract/extract.h"
#include "xmllib/libxml2.h"

namespace {

// A news page of about 100 KB: navigation, an article of paragraphs with
// links and a figure, a sidebar, comments and a footer.
std::string generatedPage() {
  std::string page =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Tide tables rise | Harbour News</title></head><body>"
      "<header><nav><ul>";
  for (int i = 0; i < 40; ++i) {
    page += "<li><a href=\"/section/" + std::to_string(i) + "\">Section " +
            std::to_string(i) + "</a></li>";
  }
  page += "</ul></nav></header><main><article><h1>Tide tables rise</h1>";
  int k = 0;
  while (page.size() < 70000) {
    page += "<p>Paragraph " + std::to_string(k) +
            " of the story: the harbour master said, after a long night, "
            "that the <a href=\"/tides/" +
            std::to_string(k) +
            "\">tide tables</a> rose by forty centimetres, and that boats "
            "should stay moored until the morning.</p>\n";
    if (k % 10 == 9) {
      page += "<figure><img src=\"/img/" + std::to_string(k) +
              ".jpg\" alt=\"The quay\"><figcaption>The quay at "
              "dawn.</figcaption></figure>";
    }
    ++k;
  }
  page += "</article><aside class=\"sidebar\"><ul>";
  while (page.size() < 85000) {
    page += "<li><a href=\"/related/" + std::to_string(k++) +
            "\">A related story about the sea</a></li>";
  }
  page += "</ul></aside><section id=\"comments\">";
  while (page.size() < 100000) {
    page += "<div class=\"comment\"><p>Reader " + std::to_string(k++) +
            " wrote: great piece, thanks.</p></div>";
  }
  page +=
      "</section></main><footer><p>&copy; Harbour News</p></footer>"
      "</body></html>";
  return page;
}

template <typename F>
double medianMs(int runs, F&& run) {
  run();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(
                        std::chrono::steady_clock::now() - start)
                        .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int measure(int runs, const std::string& page, const std::string& label) {
  auto xml = xmllib::Libxml2();
  if (!xml) {
    std::fprintf(stderr, "%s\n", xml.error().message().c_str());
    return 1;
  }
  std::size_t length = 0;
  const double extract_ms = medianMs(runs, [&] {
    auto article = extract::Extract(page, "https://news.example/story");
    length = article ? article->length : 0;
  });
  const double parse_ms = medianMs(runs, [&] {
    htmlDocPtr doc = (*xml)->htmlReadMemory(
        page.data(),
        static_cast<int>(std::min<std::size_t>(page.size(), INT_MAX)), nullptr,
        "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
            HTML_PARSE_NONET);
    (*xml)->xmlFreeDoc(doc);
  });
  std::printf("%zu %.3f %.3f %s %zu\n", page.size(), extract_ms, parse_ms,
              label.c_str(), length);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: extract_bench RUNS [FILE...]\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  if (argc == 2) return measure(runs, generatedPage(), "(generated)");
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (measure(runs, buffer.str(), argv[i]) != 0) return 1;
  }
  return 0;
}
