// Article ids: short handles that do not move when articles are archived or
// synced, unlike the numbers of the unread listing.
//
// An id is derived from what stays fixed for an article: its feed folder
// below the content folder and its file name, both of which the archive
// keeps. It is ten characters from the lower-case alphabet
// "0123456789abcdefghjkmnpqrstvwxyz" (no i, l, o, u), the first always a
// letter, so the number reading of `read` and `archive` can never take an id
// for a number.
#ifndef TIDEWELL_READING_ID_H_
#define TIDEWELL_READING_ID_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace reading {

inline constexpr std::size_t kIDLength = 10;

// The id of the file `file_name` in the feed folder `feed_folder`
// (fsstore::FeedFolder: "tech/example-blog"). The same on every platform and
// in every version: a 64-bit FNV-1a hash of "<feed_folder>/<file_name>",
// mixed (the finaliser of MurmurHash3), spelled as one letter chosen by the
// hash modulo 22 and nine characters of five bits each.
std::string ArticleID(std::string_view feed_folder, std::string_view file_name);

// Whether `text` has the form of an id: ten characters of the alphabet, the
// first a letter; upper case is accepted.
bool IsArticleID(std::string_view text);

// The id in its canonical (lower-case) form; `text` must pass IsArticleID.
std::string NormalizeID(std::string_view text);

}  // namespace reading

#endif  // TIDEWELL_READING_ID_H_
