// The radar rules kept between runs: one file holding the instance address,
// when the rules were fetched, and the rules split by domain (RadarIndex),
// with the size and a checksum of that part, so a file cut short or
// garbled is never taken for rules.
#include <fmt/format.h>

#include <charconv>
#include <cstdint>

#include "base/file.h"
#include "rsshub/radar.h"

namespace rsshub {

namespace {

constexpr std::string_view kMagic = "tidewell radar rules 2";
// A real instance's rules are about a megabyte; a file far beyond that is
// not ours, and reading it would cost what the cache is there to save.
constexpr std::size_t kMaxCacheBytes = std::size_t{64} << 20;

// FNV-1a: a checksum against damage, not against tampering.
uint64_t checksum(std::string_view text) {
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() ||
      text.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<RadarIndex> ReadRadarCache(const std::string& path,
                                         std::string_view instance,
                                         base::Time now,
                                         std::chrono::seconds max_age) {
  base::Result<std::string> file = base::ReadRegularFile(path, kMaxCacheBytes);
  if (!file) return std::nullopt;
  // "<magic>\n<unix seconds>\n<instance>\n<bytes> <checksum>\n<index>"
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
  const auto sum = line();
  if (!magic || *magic != kMagic || !stamp || !saved_for ||
      *saved_for != instance || !sum) {
    return std::nullopt;
  }
  const std::optional<int64_t> fetched = parseNumber<int64_t>(*stamp);
  if (!fetched) return std::nullopt;
  const int64_t age = now.UnixSeconds() - *fetched;
  // A stamp from the future (a clock set back) counts as stale.
  if (age < 0 || age >= max_age.count()) return std::nullopt;

  const std::size_t blank = sum->find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const auto size = parseNumber<std::size_t>(sum->substr(0, blank));
  const auto hash = parseNumber<uint64_t>(sum->substr(blank + 1), 16);
  if (!size || !hash || *size != rest.size() || checksum(rest) != *hash) {
    return std::nullopt;
  }
  return RadarIndex::Deserialize(std::string(rest));
}

base::Status WriteRadarCache(const std::string& path, std::string_view instance,
                             base::Time now, const RadarIndex& rules) {
  TW_TRY_STATUS(base::MakeDirs(base::DirName(path)));
  const std::string& index = rules.Serialize();
  std::string text =
      fmt::format("{}\n{}\n{}\n{} {:x}\n", kMagic, now.UnixSeconds(), instance,
                  index.size(), checksum(index));
  text.append(index);
  return base::WriteFileAtomic(path, text);
}

}  // namespace rsshub
