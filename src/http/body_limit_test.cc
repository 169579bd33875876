// The response body bound: a hostile server sending a compression bomb
// (gzip, br, zstd), an endless body or an announced huge length never makes
// the client hold more than the bound.
#include <arpa/inet.h>
#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "http/client.h"
#include "support/support.h"

namespace http {
namespace {

using testsupport::TempHome;

// Gives the next piece of a body; an empty piece ends it.
using BodySource = std::function<std::string()>;

// A server on 127.0.0.1 that answers each connection, one at a time, with
// `head` and then the pieces of a fresh body until the body ends or the
// client goes away.
class StreamServer {
 public:
  StreamServer(std::string head, std::function<BodySource()> make_body)
      : head_(std::move(head)), make_body_(std::move(make_body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(::listen(listener_, 8), 0);
    EXPECT_EQ(
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~StreamServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    thread_.join();
    ::close(listener_);
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/feed";
  }
  // Body bytes sent over every connection so far.
  uint64_t sent() const { return sent_; }

 private:
  void serve() {
    while (!stop_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      BodySource next = make_body_();
      bool open = sendAll(fd, head_);
      while (open && !stop_) {
        const std::string piece = next();
        if (piece.empty()) break;
        open = sendAll(fd, piece);
        if (open) sent_ += piece.size();
      }
      ::close(fd);
    }
  }
  static bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  std::string head_;
  std::function<BodySource()> make_body_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

std::string head(const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + extra +
         "Connection: close\r\n\r\n";
}

constexpr size_t kMiB = size_t{1} << 20;
// Each piece of a bomb stands for this many zero bytes once decoded.
constexpr size_t kPieceBytes = 4 * kMiB;
// A bomb decodes to this much: far more than any bound under test.
constexpr size_t kBombBytes = 1024 * kMiB;

const std::string& zeros() {
  static const std::string block(kPieceBytes, '\0');
  return block;
}

// A gzip stream of kBombBytes zero bytes (about 1 MB on the wire).
BodySource gzipBomb() {
  auto stream = std::shared_ptr<z_stream>(new z_stream{}, [](z_stream* z) {
    deflateEnd(z);
    delete z;
  });
  EXPECT_EQ(
      deflateInit2(stream.get(), 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY),
      Z_OK);
  auto left = std::make_shared<size_t>(kBombBytes / kPieceBytes);
  return [stream, left]() -> std::string {
    if (*left == 0) return "";
    const int flush = --*left == 0 ? Z_FINISH : Z_SYNC_FLUSH;
    std::string out(kPieceBytes / 256, '\0');
    std::string piece;
    stream->next_in =
        reinterpret_cast<Bytef*>(const_cast<char*>(zeros().data()));
    stream->avail_in = static_cast<uInt>(kPieceBytes);
    do {
      stream->next_out = reinterpret_cast<Bytef*>(out.data());
      stream->avail_out = static_cast<uInt>(out.size());
      deflate(stream.get(), flush);
      piece.append(out.data(), out.size() - stream->avail_out);
    } while (stream->avail_out == 0);
    return piece;
  };
}

// A brotli stream of kBombBytes zero bytes.
BodySource brotliBomb() {
  auto state = std::shared_ptr<BrotliEncoderState>(
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr),
      BrotliEncoderDestroyInstance);
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, 1);
  auto left = std::make_shared<size_t>(kBombBytes / kPieceBytes);
  return [state, left]() -> std::string {
    if (*left == 0) return "";
    const BrotliEncoderOperation op =
        --*left == 0 ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_FLUSH;
    size_t avail_in = kPieceBytes;
    const auto* next_in = reinterpret_cast<const uint8_t*>(zeros().data());
    std::string piece;
    do {
      size_t avail_out = 0;
      EXPECT_TRUE(BrotliEncoderCompressStream(
          state.get(), op, &avail_in, &next_in, &avail_out, nullptr, nullptr));
      size_t size = 0;
      const uint8_t* out = BrotliEncoderTakeOutput(state.get(), &size);
      piece.append(reinterpret_cast<const char*>(out), size);
    } while (avail_in > 0 || BrotliEncoderHasMoreOutput(state.get()));
    return piece;
  };
}

// A zstd frame of kBombBytes zero bytes, written by hand: a frame header
// with a 128 KiB window, then RLE blocks of 128 KiB each (four bytes apiece).
BodySource zstdBomb() {
  constexpr uint32_t kBlock = 128 * 1024;
  auto blocks = std::make_shared<size_t>(kBombBytes / kBlock);
  auto started = std::make_shared<bool>(false);
  return [blocks, started]() -> std::string {
    std::string piece;
    if (!*started) {
      *started = true;
      // Magic number, descriptor (no checksum, no size), window 2^(10+7).
      piece = std::string("\x28\xb5\x2f\xfd\x00\x38", 6);
    }
    for (size_t i = 0; i<kPieceBytes / kBlock&& * blocks> 0; ++i) {
      const uint32_t last = --*blocks == 0 ? 1 : 0;
      const uint32_t header = (kBlock << 3) | (1u << 1) | last;  // RLE
      piece += static_cast<char>(header & 0xff);
      piece += static_cast<char>((header >> 8) & 0xff);
      piece += static_cast<char>((header >> 16) & 0xff);
      piece += '\0';
    }
    return piece;
  };
}

// Plain text without end and without an announced length.
BodySource endless() {
  static const std::string piece(64 * 1024, 'a');
  return [] { return piece; };
}

// The resident set now and its high-water mark since the last reset, in KiB.
struct Memory {
  long resident = 0;
  long peak = 0;
};

Memory readMemory() {
  std::ifstream status("/proc/self/status");
  Memory m;
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) m.resident = std::stol(line.substr(6));
    if (line.starts_with("VmHWM:")) m.peak = std::stol(line.substr(6));
  }
  return m;
}

// Resets the high-water mark to the current resident set.
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

class BodyLimitTest : public ::testing::Test {
 protected:
  TempHome home_;  // clears proxy variables for the test
};

// Each bomb and the endless body fail with the bound and the address, and
// the process's peak memory grows by a small multiple of the bound, not by
// what the body would have decoded to.
TEST_F(BodyLimitTest, BombsAndEndlessBodiesStopAtTheBound) {
  struct Case {
    const char* name;
    std::string head;
    std::function<BodySource()> body;
  };
  const Case cases[] = {
      {"gzip", head("Content-Encoding: gzip\r\n"), gzipBomb},
      {"br", head("Content-Encoding: br\r\n"), brotliBomb},
      {"zstd", head("Content-Encoding: zstd\r\n"), zstdBomb},
      {"endless", head(), endless},
  };
  constexpr size_t kBound = 2 * kMiB;
  Client client(
      {.timeout = std::chrono::seconds(60), .max_body_bytes = kBound});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamServer server(c.head, c.body);
    ASSERT_TRUE(resetPeak());
    const Memory before = readMemory();
    base::Result<Response> got = client.Get(server.url());
    const Memory after = readMemory();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(),
              "get \"" + server.url() + "\": response body exceeds 2 MiB");
    // The bound, the decoder's and the socket's buffers, with room for a
    // sanitizer's bookkeeping: far below the gigabyte a bomb decodes to.
    const long grown_kib = after.peak - before.resident;
    EXPECT_LT(grown_kib, 48 * 1024) << "peak grew by " << grown_kib << " KiB";
  }
}

// An announced length over the bound fails before the body is read; the
// default bound is 64 MiB.
TEST_F(BodyLimitTest, AnnouncedLengthOverTheBound) {
  StreamServer server(head("Content-Length: 67108865\r\n"), endless);
  Client client({.timeout = std::chrono::seconds(60)});
  base::Result<Response> got = client.Get(server.url());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "get \"" + server.url() + "\": response body exceeds 64 MiB");
  EXPECT_LT(server.sent(), kDefaultMaxBodyBytes);
}

// A body of exactly the bound arrives whole; one byte more does not.
TEST_F(BodyLimitTest, BodyOfExactlyTheBound) {
  constexpr size_t kBound = 100000;
  for (const size_t size : {kBound, kBound + 1}) {
    SCOPED_TRACE(size);
    StreamServer server(head(), [size] {
      auto left = std::make_shared<size_t>(size);
      return [left]() -> std::string {
        const size_t n = std::min<size_t>(*left, 7000);
        *left -= n;
        return std::string(n, 'x');
      };
    });
    Client client({.max_body_bytes = kBound});
    base::Result<Response> got = client.Get(server.url());
    if (size == kBound) {
      ASSERT_THAT(got, IsOk());
      EXPECT_EQ(got->body.size(), kBound);
    } else {
      EXPECT_THAT(got, HasError("get \"" + server.url() +
                                "\": response body exceeds 100000 bytes"));
    }
  }
}

}  // namespace
}  // namespace http
