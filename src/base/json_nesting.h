// A bound on how deeply a JSON text nests, checked on the text before any
// parser builds values from it: "[" repeated millions of times would cost
// gigabytes of nested values (and a recursive teardown) before a parser
// reported anything.
#ifndef TIDEWELL_BASE_JSON_NESTING_H_
#define TIDEWELL_BASE_JSON_NESTING_H_

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace base {

// The nesting every JSON file of ours stays well within.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Fails (kInvalid) with "invalid JSON: nested deeper than <max> levels" when
// arrays and objects of `text` nest deeper than `max_depth`; brackets inside
// strings do not count. Says nothing else about the text: the parser that
// follows reports what is malformed. One pass, no allocation.
Status CheckJsonNesting(std::string_view text,
                        std::size_t max_depth = kMaxJsonDepth);

}  // namespace base

#endif  // TIDEWELL_BASE_JSON_NESTING_H_
