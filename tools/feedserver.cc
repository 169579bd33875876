// tw-feedserver: serves the files of one folder over HTTP on 127.0.0.1, for
// the demo and the sync benchmark.
//
//   tw-feedserver <folder> [--threads N]
//
// Binds a free port, prints it alone on a line on standard output, and
// serves GET requests until it is terminated. The listen backlog is large
// so that a burst of concurrent connections is never dropped (the library
// listens with a backlog of 5, and a dropped connection costs the client a
// one-second SYN retry).
//
// Every file is served with an ETag (size and modification time) and a
// Last-Modified; a request whose If-None-Match names the ETag, or (without
// If-None-Match) whose If-Modified-Since equals the Last-Modified, gets a
// 304 without a body. GET /.stats answers the body bytes served so far.
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

constexpr int kBacklog = 1024;

namespace {

struct validators {
  std::string etag;
  std::string last_modified;
};

// The validators of the file the request path names, if it is one.
bool validatorsOf(const std::string& folder, const std::string& path,
                  validators* out) {
  if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) {
    return false;
  }
  struct stat st;
  if (::stat((folder + path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  char etag[64];
  std::snprintf(
      etag, sizeof etag, "\"%llx-%llx\"",
      static_cast<unsigned long long>(st.st_size),
      static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
          static_cast<unsigned long long>(st.st_mtim.tv_nsec));
  struct tm utc;
  gmtime_r(&st.st_mtim.tv_sec, &utc);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  out->etag = etag;
  out->last_modified = date;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--threads")) {
    std::fprintf(stderr, "usage: tw-feedserver <folder> [--threads N]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int threads = argc == 4 ? std::atoi(argv[3]) : 16;
  if (threads < 1) {
    std::fprintf(stderr, "tw-feedserver: --threads must be at least 1\n");
    return 2;
  }

  httplib::Server server;
  server.new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<size_t>(threads));
  };
  // Feed types, which the library does not compress: compressing on the
  // fly would make the server, not the client, the subject of a benchmark.
  server.set_file_extension_and_mimetype_mapping("xml", "application/rss+xml");
  server.set_file_extension_and_mimetype_mapping("atom",
                                                 "application/atom+xml");
  server.set_file_extension_and_mimetype_mapping("json",
                                                 "application/feed+json");
  std::atomic<unsigned long long> body_bytes{0};
  server.set_pre_routing_handler(
      [&folder](const httplib::Request& req, httplib::Response& res) {
        validators v;
        if (req.method != "GET" || !validatorsOf(folder, req.path, &v)) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        const bool match =
            req.has_header("If-None-Match")
                ? req.get_header_value("If-None-Match") == v.etag
                : req.get_header_value("If-Modified-Since") == v.last_modified;
        if (!match) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 304;
        res.set_header("ETag", v.etag);
        res.set_header("Last-Modified", v.last_modified);
        return httplib::Server::HandlerResponse::Handled;
      });
  server.set_file_request_handler(
      [&folder, &body_bytes](const httplib::Request& req,
                             httplib::Response& res) {
        validators v;
        if (validatorsOf(folder, req.path, &v)) {
          res.set_header("ETag", v.etag);
          res.set_header("Last-Modified", v.last_modified);
        }
        body_bytes += res.body.size();
      });
  server.Get("/.stats", [&body_bytes](const httplib::Request&,
                                      httplib::Response& res) {
    res.set_content(std::to_string(body_bytes.load()) + "\n", "text/plain");
  });
  if (!server.set_mount_point("/", folder)) {
    std::fprintf(stderr, "tw-feedserver: not a folder: %s\n", folder.c_str());
    return 1;
  }
  int listen_fd = -1;
  server.set_socket_options([&listen_fd](socket_t fd) {
    httplib::default_socket_options(fd);
    listen_fd = fd;
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::fprintf(stderr, "tw-feedserver: cannot bind 127.0.0.1\n");
    return 1;
  }
  // listen() again on a listening socket only changes its backlog.
  if (listen_fd < 0 || ::listen(listen_fd, kBacklog) != 0) {
    std::perror("tw-feedserver: listen");
    return 1;
  }
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
