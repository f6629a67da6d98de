/*
 * Gathers an ext volume's directory names and inode facts and turns them into a catalogue tree.
 * addName keeps each name's directory inode number as its parent until build. build adds the root
 * and orphan folders, chooses each directory's folder entry with live names first, turns parent
 * inode numbers into entry ids and lists unnamed inodes under the orphan folder. It then turns
 * each name's inode number into a position in inodes_ and fills deleted flags and sizes. inodes_
 * must be sorted by number for findInode, and names_[id] belongs to catalogue entry id.
 */
#include "fs/ext/ExtNameTable.h"

#include <algorithm>

#include "fs/Utf8.h"
#include "fs/ext/ExtInode.h"

namespace quorvel::extfmt {

namespace {

std::string unnamedInodeName(std::uint32_t number) { return "inode_" + std::to_string(number); }

}  // namespace

void InodeInfo::setTimes(const std::optional<FileTime>& changed, const std::optional<FileTime>& accessed,
                         const std::optional<FileTime>& modified) {
  const TimeScale scale;
  const std::optional<FileTime>* given[3] = {&changed, &accessed, &modified};
  // Each time is packed to a count; one missing or not packable is stored as kNoTime. times[0..2]
  // hold changed, accessed, modified.
  for (int k = 0; k < 3; ++k) times[k] = *given[k] ? scale.pack(**given[k]).value_or(kNoTime) : kNoTime;
}

EntryTimes InodeInfo::entryTimes() const {
  const TimeScale scale;
  const auto time = [&](std::uint64_t count) {
    // kNoTime gives no time, in the order setTimes stored them.
    return count == kNoTime ? std::nullopt : std::optional<FileTime>(scale.unpack(count));
  };
  return {time(times[0]), time(times[1]), time(times[2])};
}

std::string displayName(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char32_t cp = 0;
    const std::size_t length = decodeUtf8(raw, i, cp);
    if (length == 0) {
      // A byte starting no valid UTF-8 sequence becomes U+FFFD and the scan moves on one byte: a,
      // byte 0xFF, b shows as a, U+FFFD, b.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw.substr(i, length));
      i += length;
    }
  }
  return out;
}

void ExtNameTable::clear() {
  inodes_.clear();
  // shrink_to_fit also gives back the memory a large earlier volume took.
  inodes_.shrink_to_fit();
  names_.clear();
  names_.shrink_to_fit();
  catalogue_.clear();
}

void ExtNameTable::expect(std::size_t inodes) {
  try {
    // Removed inodes that keep a mode come on top of those in use.
    inodes_.reserve(inodes + inodes / 16 + 16);
    names_.reserve(inodes + inodes / 16 + 16);
    catalogue_.reserve(inodes + inodes / 16 + 16);
  } catch (const std::exception&) {
    // The lists grow as they are filled instead.
  }
}

InodeInfo* ExtNameTable::findInode(std::uint32_t number) {
  // Binary search: inodes_ must be sorted by number.
  const auto it = std::lower_bound(inodes_.begin(), inodes_.end(), number,
                                   [](const InodeInfo& i, std::uint32_t n) { return i.number < n; });
  return it != inodes_.end() && it->number == number ? &*it : nullptr;
}

const InodeInfo* ExtNameTable::findInode(std::uint32_t number) const {
  return const_cast<ExtNameTable*>(this)->findInode(number);
}

EntryId ExtNameTable::addEntry(std::uint32_t inode, std::string_view shown, std::uint16_t mode, std::uint8_t bits,
                               bool folder) {
  // names_ is pushed only when the catalogue gave an id, keeping names_ aligned with catalogue
  // ids.
  const EntryId id = catalogue_.add(shown, folder ? Catalogue::kFolder : 0);
  if (id == kNoEntry) return kNoEntry;
  names_.push_back({inode, mode, bits});
  return id;
}

void ExtNameTable::addName(std::uint32_t directory, std::uint32_t inode, std::string_view rawName,
                           std::uint16_t typeHint, bool removed) {
  // Added as a non-folder; build sets the folder flag from the mode.
  const EntryId id = addEntry(inode, displayName(rawName), typeHint, removed ? ExtName::kRemovedName : 0, false);
  // Until the build, the parent is the directory's inode number.
  if (id != kNoEntry) catalogue_.setParent(id, directory);
}

bool ExtNameTable::isDeleted(EntryId id) const {
  const ExtName& e = names_[id];
  if (e.has(ExtName::kSynthetic)) return false;
  if (e.has(ExtName::kRemovedName) || e.has(ExtName::kReallocated)) return true;
  // After resolveInodes the inode field is a position; one past the list means no inode was found.
  return e.inode >= inodes_.size() || !inodes_[e.inode].has(InodeInfo::kAllocated);
}

const InodeInfo* ExtNameTable::inodeOf(EntryId id) const {
  if (!valid(id)) return nullptr;
  const ExtName& e = names_[id];
  // Reallocated names point at another file's inode now, synthetic ones at none.
  if (e.has(ExtName::kReallocated) || e.has(ExtName::kSynthetic) || e.inode >= inodes_.size()) return nullptr;
  return &inodes_[e.inode];
}

EntryTimes ExtNameTable::times(EntryId id) const {
  const InodeInfo* i = inodeOf(id);
  return i ? i->entryTimes() : EntryTimes{};
}

void ExtNameTable::resolveInodes() {
  // Rows ask for sizes and times of every entry: a position, not a search.
  for (ExtName& e : names_) {
    const InodeInfo* i = findInode(e.inode);
    // After this pass a name's inode field no longer holds a number, so findInode must not be
    // called on it; build runs this last.
    e.inode = i ? static_cast<std::uint32_t>(i - inodes_.data()) : kNone;
  }
}

void ExtNameTable::claimFolders(EntryId names, bool removedNames) {
  for (EntryId id = 0; id < names; ++id) {
    const ExtName& e = names_[id];
    // build calls this for live names, then removed ones, so live names claim a directory first;
    // within a pass the first matching name wins.
    if (!isFolder(id) || e.has(ExtName::kReallocated) || e.has(ExtName::kRemovedName) != removedNames) continue;
    InodeInfo* i = findInode(e.inode);
    if (i && (i->mode & kTypeMask) == kTypeDirectory && i->folderEntry == kNone) i->folderEntry = id;
  }
}

void ExtNameTable::resolveParents(EntryId names, EntryId orphans) {
  for (EntryId id = 0; id < names; ++id) {
    // The parent field still holds the directory's inode number here.
    InodeInfo* directory = findInode(catalogue_.parent(id));
    if (!directory) {
      catalogue_.setParent(id, orphans);
      continue;
    }
    if (directory->folderEntry == kNone) {
      // A folder that no name reaches: it goes under the orphan folder.
      const EntryId made =
          addEntry(directory->number, unnamedInodeName(directory->number), directory->mode, 0, true);
      if (made == kNoEntry) {
        catalogue_.setParent(id, orphans);
        continue;
      }
      catalogue_.setParent(made, orphans);
      directory->folderEntry = made;
      directory->bits |= InodeInfo::kNamed;
    }
    catalogue_.setParent(id, directory->folderEntry);
  }
}

void ExtNameTable::addOrphans(std::uint32_t rootInode, std::uint32_t firstInode, EntryId orphans) {
  for (InodeInfo& i : inodes_) {
    // Inodes below firstInode, the root and those already named or given a folder are skipped.
    if (i.has(InodeInfo::kNamed) || i.folderEntry != kNone || i.number == rootInode || i.number < firstInode) continue;
    // A deleted inode whose content is gone is listed all the same: the
    // user sees that something was deleted.
    if (!isKnownType(i.mode)) continue;
    const bool folder = (i.mode & kTypeMask) == kTypeDirectory;
    const EntryId id = addEntry(i.number, unnamedInodeName(i.number), i.mode, 0, folder);
    // When ids run out, the rest are left unlisted.
    if (id == kNoEntry) return;
    catalogue_.setParent(id, orphans);
    if (folder) i.folderEntry = id;
  }
}

void ExtNameTable::fillCatalogue() {
  for (EntryId id = 0; id < names_.size(); ++id) {
    catalogue_.setFlag(id, Catalogue::kDeleted, isDeleted(id));
    const InodeInfo* i = inodeOf(id);
    if (!i) continue;
    const std::uint16_t type = i->mode & kTypeMask;
    // A deleted file without a map has no bytes left to give.
    const bool gone = !i->has(InodeInfo::kAllocated) && !i->has(InodeInfo::kHasMap);
    // Sizes only for regular files and symlinks; a deleted inode without a map counts as 0 bytes.
    if (!isFolder(id) && (type == kTypeRegular || type == kTypeSymlink)) catalogue_.setSize(id, gone ? 0 : i->size);
  }
}

void ExtNameTable::build(std::uint32_t rootInode, std::uint32_t firstInode) {
  // names marks where real names end; the root and orphan entries come after and are not looped
  // over.
  const auto names = static_cast<EntryId>(names_.size());
  const EntryId root = addEntry(rootInode, kRootName, kTypeDirectory, ExtName::kSynthetic, true);
  const EntryId orphans = root == kNoEntry ? kNoEntry : catalogue_.orphanFolder(kOrphanFolderName);
  // The root or the orphan folder could not get an id.
  if (orphans == kNoEntry) {
    // No ids left: the names stay as they are, with no tree.
    catalogue_.truncate(names);
    names_.resize(names);
    for (EntryId id = 0; id < names; ++id) catalogue_.setParent(id, kNoEntry);
    resolveInodes();
    fillCatalogue();
    catalogue_.build(kNoEntry, kOrphanFolderName);
    return;
  }
  // Keeps names_ in step with the catalogue's orphan folder id; being synthetic, isDeleted and
  // inodeOf ignore its inode.
  names_.push_back({0, kTypeDirectory, ExtName::kSynthetic});
  if (InodeInfo* r = findInode(rootInode)) {
    r->folderEntry = root;
    r->bits |= InodeInfo::kNamed;
  }
  for (EntryId id = 0; id < names; ++id) {
    ExtName& e = names_[id];
    InodeInfo* i = findInode(e.inode);
    if (i) {
      i->bits |= InodeInfo::kNamed;
      // A removed name whose inode is in use again names another file now
      // (or a file renamed since): its content is not this name's.
      if (e.has(ExtName::kRemovedName) && i->has(InodeInfo::kAllocated))
        e.bits |= ExtName::kReallocated;
      else if (isKnownType(i->mode))
        e.mode = i->mode;
    }
    if ((e.mode & kTypeMask) == kTypeDirectory) catalogue_.setFlag(id, Catalogue::kFolder, true);
  }
  // Folders are claimed before parents resolve, and resolveInodes runs only after the last
  // findInode on a name.
  claimFolders(names, false);
  claimFolders(names, true);
  resolveParents(names, orphans);
  addOrphans(rootInode, firstInode, orphans);
  catalogue_.setParent(root, kNoEntry);
  resolveInodes();
  fillCatalogue();
  catalogue_.build(root, kOrphanFolderName);
}

}  // namespace quorvel::extfmt
