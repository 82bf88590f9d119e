#include "reslib.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace pictavo::reslib {

const char* StatusText(TResLibStatus status) {
  switch (status) {
    case TResLibStatus::Ok: return "ok";
    case TResLibStatus::NotLoadable: return "not loadable";
    case TResLibStatus::ResourceMissing: return "resource missing";
    case TResLibStatus::Damaged: return "damaged";
  }
  return "?";
}

namespace {

// Little-endian fields at offsets the caller has checked.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint32_t kMaxSections = 96;  // the loader's own limit

}  // namespace

TResLibStatus TResourceLibrary::Load(const std::string& path) {
  Free();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return TResLibStatus::NotLoadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
    ::close(fd);
    return TResLibStatus::NotLoadable;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return TResLibStatus::NotLoadable;
  mapping_ = std::shared_ptr<const void>(map, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  data_ = static_cast<const std::uint8_t*>(map);
  size_ = size;
  const TResLibStatus s = Parse();
  if (s != TResLibStatus::Ok) Free();
  return s;
}

TResLibStatus TResourceLibrary::LoadBytes(const std::uint8_t* data, std::size_t size) {
  Free();
  if (data == nullptr || size == 0) return TResLibStatus::NotLoadable;
  data_ = data;
  size_ = size;
  const TResLibStatus s = Parse();
  if (s != TResLibStatus::Ok) Free();
  return s;
}

void TResourceLibrary::Free() {
  mapping_.reset();
  data_ = nullptr;
  size_ = 0;
  tree_ = TResLibStatus::NotLoadable;
  rsrc_ = TRsrc::None;
  rsrcBase_ = rsrcEnd_ = 0;
  sections_.clear();
  entries_.clear();
}

// The headers and the section table decide whether this is a library at all; the resource
// tree is read after, and a fault there leaves the library loaded with a damaged tree.
TResLibStatus TResourceLibrary::Parse() {
  const std::uint8_t* d = data_;
  const std::uint64_t n = size_;
  if (n < 64 || d[0] != 'M' || d[1] != 'Z') return TResLibStatus::NotLoadable;
  const std::uint64_t pe = U32(d + 0x3C);
  if (pe + 24 > n || std::memcmp(d + pe, "PE\0\0", 4) != 0) return TResLibStatus::NotLoadable;
  const std::uint32_t sectionCount = U16(d + pe + 6);
  const std::uint64_t optSize = U16(d + pe + 20);
  const std::uint64_t opt = pe + 24;
  if (opt + optSize > n || optSize < 2) return TResLibStatus::NotLoadable;
  std::uint64_t dirs = 0;
  switch (U16(d + opt)) {
    case 0x10B: dirs = 96; break;   // PE32
    case 0x20B: dirs = 112; break;  // PE32+
    default: return TResLibStatus::NotLoadable;
  }
  if (optSize < dirs) return TResLibStatus::NotLoadable;
  const std::uint64_t dirCount = U32(d + opt + dirs - 4);
  if (dirs + dirCount * 8 > optSize) return TResLibStatus::NotLoadable;
  std::uint32_t rsrcRva = 0, rsrcSize = 0;
  if (dirCount > 2) {
    rsrcRva = U32(d + opt + dirs + 16);
    rsrcSize = U32(d + opt + dirs + 20);
  }

  const std::uint64_t table = opt + optSize;
  if (sectionCount > kMaxSections || table + std::uint64_t{sectionCount} * 40 > n) return TResLibStatus::NotLoadable;
  sections_.reserve(sectionCount);
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint8_t* s = d + table + std::uint64_t{i} * 40;
    const std::uint32_t virtualSize = U32(s + 8), rva = U32(s + 12), rawSize = U32(s + 16), raw = U32(s + 20);
    if (rawSize == 0) continue;
    if (std::uint64_t{raw} + rawSize > n) return TResLibStatus::NotLoadable;
    // Only the part that is both in the file and in the image is resource bytes.
    std::uint32_t span = rawSize;
    if (virtualSize != 0) span = std::min(span, virtualSize);
    sections_.push_back({rva, span, raw});
  }

  if (rsrcRva != 0 && rsrcSize != 0) {
    rsrc_ = TRsrc::Outside;  // until a section holds it
    for (const TSection& s : sections_) {
      if (rsrcRva >= s.Rva && std::uint64_t{rsrcRva} - s.Rva < s.Span) {
        rsrc_ = TRsrc::Inside;
        rsrcBase_ = s.Offset + (rsrcRva - s.Rva);
        rsrcEnd_ = s.Offset + s.Span;
        break;
      }
    }
  }
  // The program asks for raw data only; that branch is read once, here.
  tree_ = WalkType(kRtRcData, &entries_);
  if (tree_ != TResLibStatus::Ok) entries_.clear();
  return TResLibStatus::Ok;
}

// The branch of one type: its name and language directories, each reached once (a sound tree
// never shares a directory, so a second visit is a cycle or a trap for the walk's time), and
// at most kMaxBranchEntries entries in all. Other types' branches are never read: whatever
// they hold, legal or not, is no concern of a lookup of this type.
TResLibStatus TResourceLibrary::WalkType(std::uint16_t type, std::vector<TResourceEntry>* out) const {
  if (rsrc_ == TRsrc::None) return TResLibStatus::Ok;  // no resources: every lookup misses
  if (rsrc_ == TRsrc::Outside) return TResLibStatus::Damaged;
  const std::uint8_t* d = data_;
  const std::uint64_t base = rsrcBase_;
  const std::uint64_t len = rsrcEnd_ - rsrcBase_;
  std::unordered_set<std::uint32_t> visited;
  std::uint64_t walked = 0;

  struct TDir {
    std::uint64_t First = 0;  // absolute offset of the first entry
    std::uint32_t Count = 0;
  };
  auto openDir = [&](std::uint32_t rel, TDir* dir) {
    if (std::uint64_t{rel} + 16 > len) return false;
    if (!visited.insert(rel).second) return false;
    const std::uint8_t* h = d + base + rel;
    const std::uint32_t count = std::uint32_t{U16(h + 12)} + U16(h + 14);
    if (std::uint64_t{rel} + 16 + std::uint64_t{count} * 8 > len) return false;
    dir->First = base + rel + 16;
    dir->Count = count;
    return true;
  };
  // An entry's name: an ID, or a counted UTF-16 string inside the resource section.
  auto readName = [&](std::uint32_t field, bool* isId, std::uint16_t* id, std::uint64_t* off, std::uint16_t* length) {
    if ((field & kHighBit) == 0) {
      if (field > 0xFFFF) return false;
      *isId = true;
      *id = static_cast<std::uint16_t>(field);
      return true;
    }
    const std::uint64_t rel = field & ~kHighBit;
    if (rel + 2 > len) return false;
    const std::uint16_t units = U16(d + base + rel);
    if (rel + 2 + std::uint64_t{units} * 2 > len) return false;
    *isId = false;
    *off = base + rel + 2;
    *length = units;
    return true;
  };
  auto subdir = [](std::uint32_t field, std::uint32_t* rel) {
    if ((field & kHighBit) == 0) return false;
    *rel = field & ~kHighBit;
    return true;
  };

  TDir root;
  if (!openDir(0, &root)) return TResLibStatus::Damaged;
  for (std::uint32_t t = 0; t < root.Count; ++t) {
    const std::uint8_t* te = d + root.First + std::uint64_t{t} * 8;
    // Only an ID can be the type asked for; named types and others are passed by unread.
    if (U32(te) != type) continue;
    TResourceEntry leaf;
    leaf.TypeId = type;
    std::uint32_t nameRel = 0;
    TDir names;
    if (!subdir(U32(te + 4), &nameRel) || !openDir(nameRel, &names)) return TResLibStatus::Damaged;
    if ((walked += names.Count) > kMaxBranchEntries) return TResLibStatus::Damaged;
    for (std::uint32_t i = 0; i < names.Count; ++i) {
      const std::uint8_t* ne = d + names.First + std::uint64_t{i} * 8;
      if (!readName(U32(ne), &leaf.NameIsId, &leaf.NameId, &leaf.NameOffset, &leaf.NameLength))
        return TResLibStatus::Damaged;
      std::uint32_t langRel = 0;
      TDir langs;
      if (!subdir(U32(ne + 4), &langRel) || !openDir(langRel, &langs)) return TResLibStatus::Damaged;
      if (langs.Count == 0) return TResLibStatus::Damaged;
      if ((walked += langs.Count) > kMaxBranchEntries) return TResLibStatus::Damaged;
      for (std::uint32_t l = 0; l < langs.Count; ++l) {
        const std::uint8_t* le = d + langs.First + std::uint64_t{l} * 8;
        const std::uint32_t langField = U32(le), dataField = U32(le + 4);
        // The third level holds data entries only.
        if ((langField & kHighBit) != 0 || langField > 0xFFFF || (dataField & kHighBit) != 0) return TResLibStatus::Damaged;
        if (std::uint64_t{dataField} + 16 > len) return TResLibStatus::Damaged;
        const std::uint8_t* de = d + base + dataField;
        const std::uint32_t dataRva = U32(de), dataSize = U32(de + 4);
        if (dataSize == 0) return TResLibStatus::Damaged;
        // The data is addressed by RVA and must lie whole inside one section's file bytes.
        bool found = false;
        std::uint64_t offset = 0;
        for (const TSection& s : sections_) {
          if (dataRva >= s.Rva && std::uint64_t{dataRva} - s.Rva + dataSize <= s.Span) {
            offset = s.Offset + (dataRva - s.Rva);
            found = true;
            break;
          }
        }
        if (!found) return TResLibStatus::Damaged;
        if (l == 0) {
          leaf.Language = static_cast<std::uint16_t>(langField);
          leaf.CodePage = U32(de + 8);
          leaf.FileOffset = offset;
          leaf.Size = dataSize;
          out->push_back(leaf);
        }
      }
    }
  }
  return TResLibStatus::Ok;
}

std::u16string TResourceLibrary::Text(std::uint64_t offset, std::uint16_t length) const {
  std::u16string s;
  if (data_ == nullptr || offset + std::uint64_t{length} * 2 > size_) return s;
  s.resize(length);
  for (std::uint16_t i = 0; i < length; ++i) s[i] = static_cast<char16_t>(U16(data_ + offset + std::uint64_t{i} * 2));
  return s;
}

TResLibStatus TResourceLibrary::Find(std::uint16_t type, std::string_view name, TResourceBytes* out) const {
  if (data_ == nullptr) return TResLibStatus::NotLoadable;
  const std::vector<TResourceEntry>* entries = &entries_;
  std::vector<TResourceEntry> other;
  if (type != kRtRcData) {
    // Another type's branch is read for this lookup alone.
    if (const TResLibStatus s = WalkType(type, &other); s != TResLibStatus::Ok) return s;
    entries = &other;
  } else if (tree_ != TResLibStatus::Ok) {
    return tree_;
  }
  auto fold = [](unsigned c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
  for (const TResourceEntry& e : *entries) {
    // Every entry is of the type asked for: the walk read that type's branch alone.
    if (e.NameIsId || e.NameLength != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      const unsigned unit = U16(data_ + e.NameOffset + i * 2);
      const auto c = static_cast<unsigned char>(name[i]);
      same = c < 0x80 && fold(unit) == fold(c);
    }
    if (!same) continue;
    if (out != nullptr) *out = TResourceBytes{data_ + e.FileOffset, e.Size, mapping_};
    return TResLibStatus::Ok;
  }
  return TResLibStatus::ResourceMissing;
}

TResourceStreamBuf::TResourceStreamBuf(TResourceBytes bytes) : bytes_(std::move(bytes)) {
  // The get area points at read-only memory; a stream buffer never writes through it (no
  // put area, and put-back of a different character fails).
  char* first = const_cast<char*>(reinterpret_cast<const char*>(bytes_.Data));
  setg(first, first, first + bytes_.Size);
}

TResourceStreamBuf::pos_type TResourceStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                       std::ios_base::openmode which) {
  if ((which & std::ios_base::out) || !(which & std::ios_base::in)) return pos_type(off_type(-1));
  off_type origin = 0;
  if (dir == std::ios_base::cur) origin = gptr() - eback();
  else if (dir == std::ios_base::end) origin = static_cast<off_type>(bytes_.Size);
  const auto size = static_cast<off_type>(bytes_.Size);
  if (off < 0 ? off < -origin : off > size - origin) return pos_type(off_type(-1));
  const off_type target = origin + off;
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

TResourceStreamBuf::pos_type TResourceStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

std::streamsize TResourceStreamBuf::showmanyc() {
  const auto left = egptr() - gptr();
  return left > 0 ? left : -1;
}

}  // namespace pictavo::reslib
