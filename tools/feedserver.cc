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
#include <httplib.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>

constexpr int kBacklog = 1024;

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
