// The HTTP client of the commands that ask the instance or a web page.
#include <chrono>

#include "commands.h"

namespace scout {

http::Options instanceHTTPOptions() {
  http::Options options;
  // The route client's time-out: rules answers run to megabytes.
  options.timeout = std::chrono::seconds(120);
  return options;
}

}  // namespace scout
