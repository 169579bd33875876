#include "reading/id.h"

#include <cstdint>

namespace reading {
namespace {

constexpr std::string_view kAlphabet = "0123456789abcdefghjkmnpqrstvwxyz";
// The letters of the alphabet, for the first character.
constexpr std::string_view kLetters = "abcdefghjkmnpqrstvwxyz";

uint64_t fnv1a(uint64_t hash, std::string_view text) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Spreads every input bit over the whole word, so ids of names that differ
// in one character differ everywhere.
uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

char lowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string ArticleID(std::string_view feed_folder,
                      std::string_view file_name) {
  uint64_t h = fnv1a(0xcbf29ce484222325ULL, feed_folder);
  h = fnv1a(h, "/");
  h = mix(fnv1a(h, file_name));
  std::string id;
  id.reserve(kIDLength);
  id += kLetters[h % kLetters.size()];
  h /= kLetters.size();
  for (std::size_t i = 1; i < kIDLength; ++i) {
    id += kAlphabet[h & 31];
    h >>= 5;
  }
  return id;
}

bool IsArticleID(std::string_view text) {
  if (text.size() != kIDLength) return false;
  if (kLetters.find(lowerASCII(text[0])) == std::string_view::npos) {
    return false;
  }
  for (const char c : text) {
    if (kAlphabet.find(lowerASCII(c)) == std::string_view::npos) return false;
  }
  return true;
}

std::string NormalizeID(std::string_view text) {
  std::string id(text);
  for (char& c : id) c = lowerASCII(c);
  return id;
}

}  // namespace reading
