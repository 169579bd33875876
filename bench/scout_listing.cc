// Listing side of bench/scout.sh: serves the GitHub contents listing that a
// route sync reads, and writes the SQL the sqlite3 shell needs to insert the
// same rows. Kept apart from the sync driver so that the process being
// timed loads only what `scout sync` loads.
//
//   scout_listing serve <count>             serve a listing of <count>
//                                           folders on 127.0.0.1; prints the
//                                           base URL, runs until standard
//                                           input closes
//   scout_listing sql <count> [base-url]    the schema and the same rows as
//                                           one transaction, as SQL
#include <fmt/format.h>
#include <httplib.h>
#include <zlib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "config/config.h"
#include "storage/storage.h"

namespace {

constexpr char kListPath[] = "/repos/DIYgod/RSSHub/contents/lib/routes";

std::string folderName(int i) { return fmt::format("route{:04d}", i); }

// Entries shaped like the GitHub contents API's, so decoding costs what it
// costs against the real listing.
std::string listing(int count) {
  std::string out = "[\n";
  for (int i = 0; i < count; ++i) {
    const std::string name = folderName(i);
    const std::string path = "lib/routes/" + name;
    const std::string api =
        "https://api.github.com/repos/DIYgod/RSSHub/contents/" + path +
        "?ref=master";
    const std::string git = fmt::format(
        "https://api.github.com/repos/DIYgod/RSSHub/git/trees/{:040x}", i);
    const std::string html =
        "https://github.com/DIYgod/RSSHub/tree/master/" + path;
    out += fmt::format(
        R"(  {{"name": "{0}", "path": "{1}", "sha": "{2:040x}", "size": 0, )"
        R"("url": "{3}", "html_url": "{4}", "git_url": "{5}", )"
        R"("download_url": null, "type": "dir", "_links": {{"self": "{3}", )"
        R"("git": "{5}", "html": "{4}"}}}}{6})",
        name, path, i, api, html, git, i + 1 < count ? ",\n" : "\n");
  }
  return out + "]\n";
}

// gzip of `text`, made once: the server must not spend the benchmark's time
// compressing on every request.
std::string gzip(const std::string& text) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  std::string out(deflateBound(&zs, text.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? out : std::string();
}

int serve(int count) {
  // Like the real API, the listing goes out compressed when the client
  // accepts it (ours does).
  const std::string body = listing(count);
  const std::string zipped = gzip(body);
  httplib::Server server;
  server.Get(kListPath,
             [&](const httplib::Request& req, httplib::Response& res) {
               // A content type httplib does not compress on its own.
               if (!zipped.empty() &&
                   req.get_header_value("Accept-Encoding").find("gzip") !=
                       std::string::npos) {
                 res.set_header("Content-Encoding", "gzip");
                 res.set_content(zipped, "application/vnd.github+json");
               } else {
                 res.set_content(body, "application/vnd.github+json");
               }
             });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::cerr << "serve: cannot bind\n";
    return 1;
  }
  std::thread loop([&] { server.listen_after_bind(); });
  std::cout << "http://127.0.0.1:" << port << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  loop.join();
  return 0;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

int sql(int count, const std::string& base_url) {
  std::string out;
  for (const char* statement : storage::kSchema) {
    out += statement;
    out += ";\n";
  }
  out += "BEGIN;\n";
  for (int i = 0; i < count; ++i) {
    // Generated names hold no quotes, so plain literals are safe here.
    const std::string name = folderName(i);
    out += fmt::format(
        "INSERT INTO routes (path, name, description, example) VALUES "
        "({}, {}, {}, {});\n",
        quoted("/" + name), quoted(name), quoted("RSSHub route for " + name),
        quoted(base_url + "/" + name));
  }
  out += "COMMIT;\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int usage() {
  std::cerr << "usage: scout_listing serve <count> | sql <count> [base-url]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (mode == "serve" && argc == 3) return serve(std::stoi(argv[2]));
  if (mode == "sql" && (argc == 3 || argc == 4)) {
    return sql(std::stoi(argv[2]),
               argc == 4 ? argv[3] : config::kDefaultRSSHubBaseURL);
  }
  return usage();
}
