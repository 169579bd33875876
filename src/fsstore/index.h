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
// The file holds a table of the folders first, then each folder's part with
// a checksum of its own, in the order the last listing that wrote it looked
// at them: a command that needs only the first folders of a listing (the
// first unread article) reads the head of the file, not all of it.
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
#include "base/time.h"
#include "fsstore/internal.h"
#include "fsstore/store.h"

namespace fsstore {

// How long after the time a stamp shows it is trusted: above the coarsest
// timestamp granularity of the file systems in use (two seconds on FAT).
inline constexpr std::chrono::seconds kSettle{2};
// A larger index file is neither read nor written.
inline constexpr std::size_t kMaxIndexBytes = std::size_t{1} << 30;
// How much of the index file is read first: the table and the first
// folders, all that a command needing only those reads.
inline constexpr std::size_t kIndexHead = std::size_t{256} << 10;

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

// Where a folder's encoded part lies in an index file (from the start of the
// parts), and its checksum.
struct IndexPart {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t sum = 0;
};
// The table at the head of an index file.
struct IndexTable {
  std::size_t data_start = 0;  // where the parts begin
  std::map<std::string, IndexPart, std::less<>> parts;
  std::vector<std::string> order;  // the keys in file order
  // Nonzero when `bytes` held less than the table: the bytes it needs.
  std::size_t need = 0;
};
// The table, from the first bytes of an index file of `file_size` bytes.
// Fails (kInvalid) on a table that is garbled or does not fit the file.
base::Result<IndexTable> parseIndexHead(std::string_view bytes,
                                        uint64_t file_size);

class ListingIndex {
 public:
  // `head_bytes`: how much of the index file is read first (the table and
  // the first folders' parts); the rest is read when a folder needs it.
  // `clock` (which must outlive the index) tells whether a stamp has
  // settled.
  explicit ListingIndex(std::string content_dir,
                        const base::Clock& clock = base::SystemClock(),
                        std::size_t head_bytes = kIndexHead);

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
  // Takes on what `other`, an index of the same content folder, learnt
  // when it checked the folders at `keys`, as if this index had checked
  // them: several threads check folders each with an index of its own, and
  // one of them saves what all learnt.
  void Adopt(const ListingIndex& other, const std::vector<std::string>& keys);
  // Writes what the checks since the last Save learnt; nothing when they
  // learnt nothing. Best effort: the index is only a cache.
  void Save();

 private:
  void load();
  // Reads the index file afresh: its table and first `head` bytes (all of
  // it when 0). A missing or garbled file leaves the index empty.
  void readFile(std::size_t head);
  base::Result<base::StampedText> readIndexFile(std::size_t head) const;
  // Reads the first `bytes` of the index file (all of it when 0), unless
  // held already; false when the file has been replaced since it was first
  // read, or cannot be read.
  bool readUpTo(std::size_t bytes);
  // The stored folder `key`, when the bytes read hold its part and it
  // decodes.
  std::optional<IndexFolder> storedFolder(std::string_view key) const;

  std::string content_dir_;
  std::string path_;
  const base::Clock& clock_;
  std::size_t head_bytes_;
  bool loaded_ = false;
  // The index file as it was read, to tell whether another process has
  // written it since.
  std::optional<base::FileStamp> loaded_stamp_;
  // The first bytes of the index file, or all of them (whole_), and its
  // table of the folders' undecoded parts: only the folders looked at are
  // read and decoded (into folders_), and a save copies the parts of the
  // others.
  std::string raw_;
  bool whole_ = false;
  // The file was replaced after this process learnt something from the
  // one before: the next save merges.
  bool merge_on_save_ = false;
  IndexTable stored_;
  IndexFolders folders_;
  std::set<std::string, std::less<>> changed_;
  // The keys in the order they were first checked: the order of the parts
  // when the file is written.
  std::vector<std::string> order_;
  int64_t now_ns_ = 0;
};

}  // namespace fsstore

#endif  // TIDEWELL_FSSTORE_INDEX_H_
