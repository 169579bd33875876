// The listing index: the front matter of every article file below the
// content folder, kept in one file beside it (<content>.index), so that a
// listing reads one file where it would read every article.
//
// The article files stay the truth. Each folder's entry records the folder's
// stamp (base::FileStamp) and each file's entry the file's stamp together
// with what its front matter says. A listing opens each folder it lists: a
// folder whose stamp differs from the recorded one is read again (files
// added, removed, renamed, moved), and every file is looked at (a stat, not
// a read), so a file whose stamp differs is read and parsed again (edited in
// place, replaced, touched). A stamp taken less than kSettle after the time
// it shows is not trusted, since a change within the same tick of the file
// system's clock would leave it as it was: such entries are checked again by
// reading at the next listing.
//
// A missing, truncated, garbled or older-format index file is treated as
// empty and rewritten; one that cannot be written (locked by another
// process, a read-only folder) is left alone. Writing takes an advisory lock
// on <content>.index.lock, merges with what other processes wrote since this
// one read the file, and replaces the file through a rename, so two
// processes listing at once lose neither's entries and a reader never sees
// half a file.
#ifndef TIDEWELL_FSSTORE_INDEX_H_
#define TIDEWELL_FSSTORE_INDEX_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "fsstore/internal.h"
#include "fsstore/store.h"

namespace fsstore {

// How long after the time a stamp shows it is trusted: above the coarsest
// timestamp granularity of the file systems in use (two seconds on FAT).
inline constexpr std::chrono::seconds kSettle{2};
// A larger index file is neither read nor written.
inline constexpr std::size_t kMaxIndexBytes = std::size_t{1} << 30;

// One file of a folder as the index knows it.
struct IndexEntry {
  std::string name;
  base::FileStamp stamp;
  bool trusted = false;  // the stamp was settled when the file was read
  bool listed = false;   // an article; else a file listings skip
  Article article;       // the front matter; content empty, file_name unset
  bool operator==(const IndexEntry&) const = default;
};

// One folder as the index knows it: its entries sorted by name.
struct IndexFolder {
  base::FileStamp stamp;
  bool trusted = false;
  std::vector<IndexEntry> entries;
  bool operator==(const IndexFolder&) const = default;
};

// Folders by their path below the content folder ("tech/blog",
// "archive/tech/blog").
using IndexFolders = std::map<std::string, IndexFolder, std::less<>>;

// The bytes of an index file, and back. Decoding fails (kInvalid) on
// anything but a whole file of this version.
std::string encodeIndex(const IndexFolders& folders);
base::Result<IndexFolders> decodeIndex(std::string_view bytes);

class ListingIndex {
 public:
  explicit ListingIndex(std::string content_dir);

  // <content>.index.
  static std::string PathFor(const std::string& content_dir);

  // Brings the folders at `keys` below the content folder up to date with
  // their files; the outcome of each. Errors: those of opening or reading a
  // folder (kNotFound when missing).
  std::vector<base::Status> Check(const std::vector<std::string>& keys);
  // The articles of a folder checked since the last Take of it, exactly as
  // listArticlesInDir(dir, which) would give them but with empty bodies.
  // kHandOver moves them out, and the index forgets the folder (Save first);
  // kCopy leaves the index whole.
  enum class Handing { kCopy, kHandOver };
  std::vector<Article> Take(const std::string& key, ReadState which,
                            Handing handing = Handing::kHandOver);
  // Writes what the checks since the last Save learnt; nothing when they
  // learnt nothing. Best effort: the index is only a cache.
  void Save();

 private:
  void load();

  std::string content_dir_;
  std::string path_;
  bool loaded_ = false;
  // The index file as it was read, to tell whether another process has
  // written it since.
  std::optional<base::FileStamp> loaded_stamp_;
  // The index file as read, and its folders' undecoded parts by key: only
  // the folders looked at are decoded (into folders_), and a save copies the
  // parts of the others.
  std::string raw_;
  std::map<std::string, std::string_view, std::less<>> stored_;
  IndexFolders folders_;
  std::set<std::string, std::less<>> changed_;
  int64_t now_ns_ = 0;
};

}  // namespace fsstore

#endif  // TIDEWELL_FSSTORE_INDEX_H_
