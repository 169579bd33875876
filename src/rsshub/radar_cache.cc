// The radar rules kept between runs: one file holding the instance address,
// when the rules were fetched, and the instance's answer as it came.
#include <fmt/format.h>

#include <charconv>

#include "base/file.h"
#include "rsshub/radar.h"

namespace rsshub {

namespace {

constexpr std::string_view kMagic = "tidewell radar rules 1";

}  // namespace

std::optional<std::string> ReadRadarCache(const std::string& path,
                                          std::string_view instance,
                                          base::Time now,
                                          std::chrono::seconds max_age) {
  base::Result<std::string> file = base::ReadFile(path);
  if (!file) return std::nullopt;
  // "<magic>\n<unix seconds>\n<instance>\n<rules>"
  std::string_view rest = *file;
  auto line = [&rest]() -> std::optional<std::string_view> {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view text = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return text;
  };
  const auto magic = line();
  const auto stamp = line();
  const auto saved_for = line();
  if (!magic || *magic != kMagic || !stamp || !saved_for ||
      *saved_for != instance) {
    return std::nullopt;
  }
  int64_t fetched = 0;
  const auto [end, error] =
      std::from_chars(stamp->data(), stamp->data() + stamp->size(), fetched);
  if (error != std::errc() || end != stamp->data() + stamp->size()) {
    return std::nullopt;
  }
  const int64_t age = now.UnixSeconds() - fetched;
  // A stamp from the future (a clock set back) counts as stale.
  if (age < 0 || age >= max_age.count()) return std::nullopt;
  return std::string(rest);
}

base::Status WriteRadarCache(const std::string& path, std::string_view instance,
                             base::Time now, std::string_view rules) {
  TW_TRY_STATUS(base::MakeDirs(base::DirName(path)));
  std::string text =
      fmt::format("{}\n{}\n{}\n", kMagic, now.UnixSeconds(), instance);
  text.append(rules);
  return base::WriteFileAtomic(path, text);
}

}  // namespace rsshub
