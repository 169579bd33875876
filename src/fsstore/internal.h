// Internals of the store, shared with its tests and benchmarks.
#ifndef TIDEWELL_FSSTORE_INTERNAL_H_
#define TIDEWELL_FSSTORE_INTERNAL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fsstore/store.h"

namespace fsstore {

// The largest article file read: twice the largest response a sync keeps
// (http::kDefaultMaxBodyBytes), so every stored article fits. A listing
// skips larger files (and FIFOs, devices) rather than hang or fill memory.
inline constexpr std::size_t kMaxArticleBytes = std::size_t{128} << 20;

// The ten characters / \ : * ? " < > | and blank, and the control
// characters (C0 with NUL and tab, DEL, C1) become "-", then Unicode lower
// case. Nothing else changes.
std::string sanitizeName(std::string_view name);

// One folder name below the content folder: sanitizeName, "." or ".."
// spelled with dashes so the path stays inside, and at most 255 bytes (cut
// at a character start) so the file system accepts it, then
// base::StorableName (Windows device names).
std::string folderName(std::string_view name);

// The folder of the archive tree below the content folder.
inline constexpr std::string_view kArchiveFolder = "archive";

// The folder of a category: folderName, and "archive-" for a category that
// gives "archive" (any case), so that no category shares the archive tree.
std::string categoryFolder(std::string_view category);

// YYYY-MM-DD (in the article's own offset), "-", the first 50 bytes of the
// sanitized title moved back to a character start, ".md".
std::string generateFilename(const Article& article);

// "---\n", the front matter, "---\n\n", the body. Error: the YAML writer's
// (a time outside years 0..9999).
base::Result<std::string> formatArticle(const Article& article);

// The front matter lies between the first "---\n" and the next line that is
// exactly "---"; the body is what follows, trimmed of white space. Errors:
// "invalid article format", "parse frontmatter: ...".
base::Result<Article> parseArticle(std::string_view text);
// As parseArticle, but the body is left out (content empty).
base::Result<Article> parseArticleFrontMatter(std::string_view text);
// As parseArticle, the body kept in `text`'s own storage.
base::Result<Article> parseOwnedArticle(std::string&& text);

// base::utf8::TrimSpace, reading only the white space at both ends.
std::string_view trimSpace(std::string_view text);

// Reads a front matter in the layout formatArticle writes (one "key: value"
// line per known key, plain or single-line quoted values) into `out`.
// Returns false, with `out` unspecified, for anything else; the caller then
// decodes it as general YAML.
bool parseFrontMatterFast(std::string_view text, Article& out);

enum class ReadState { kUnreadOnly, kAny };

// The articles of one folder, by file name: those with a zero read_at, or
// all. A missing folder is empty; files that cannot be read or parsed are
// skipped. With `look`, as Store::ListFolderLooking.
base::Result<std::vector<Article>> listArticlesInDir(
    const std::string& dir, ReadState which = ReadState::kUnreadOnly,
    const ArticleLook& look = nullptr);

}  // namespace fsstore

#endif  // TIDEWELL_FSSTORE_INTERNAL_H_
