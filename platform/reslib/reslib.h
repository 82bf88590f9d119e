// Resource-only PE libraries (the decoration packs): a library is mapped read-only and its
// resource tree read with every header, offset, count and size checked against the file
// first, since a library in the program folder is outside input like any picture. Nothing
// here needs Qt or a platform loader, so the fuzz build takes this file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo::reslib {

enum class TResLibStatus {
  Ok,
  NotLoadable,      // no file, no regular file, or no PE image (headers, sections)
  ResourceMissing,  // the tree is sound and holds no such resource
  Damaged,          // the resource tree breaks the format: nothing in it is served
};
const char* StatusText(TResLibStatus status);

// The raw-data resource type.
constexpr std::uint16_t kRtRcData = 10;

// One resource's bytes inside the library. It keeps a mapped file alive by itself, so it
// stays readable after the library is freed.
struct TResourceBytes {
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::shared_ptr<const void> Keep;
};

// One leaf of the tree as the lookups see it: the first language of a name.
struct TResourceEntry {
  // A name is kept as where its UTF-16 units lie in the file (see TResourceLibrary::Text),
  // so a hostile tree that points many entries at one long name costs no copies.
  std::uint16_t TypeId = 0;  // only IDs are asked for: named types are never read
  bool NameIsId = false;
  std::uint16_t NameId = 0;
  std::uint64_t NameOffset = 0;
  std::uint16_t NameLength = 0;
  std::uint16_t Language = 0;
  std::uint32_t CodePage = 0;
  std::uint64_t FileOffset = 0;  // of the data
  std::uint32_t Size = 0;
};

class TResourceLibrary {
 public:
  // The largest library mapped; ours are a few megabytes.
  static constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 30;

  TResourceLibrary() = default;
  TResourceLibrary(const TResourceLibrary&) = delete;
  TResourceLibrary& operator=(const TResourceLibrary&) = delete;
  TResourceLibrary(TResourceLibrary&&) noexcept = default;
  TResourceLibrary& operator=(TResourceLibrary&&) noexcept = default;

  // The most entries (names and languages) one type's branch may hold: ours hold a few dozen,
  // and the largest libraries of any program a few thousand. A branch past it is damaged.
  static constexpr std::uint64_t kMaxBranchEntries = std::uint64_t{1} << 16;

  // Maps the file and reads its headers and the raw-data branch of its resource tree. Ok even
  // when that branch is damaged or absent: the library is loaded then, and every lookup of raw
  // data says so. Other types' branches are read only when a lookup asks for them.
  TResLibStatus Load(const std::string& path);
  // The same over bytes the caller keeps alive while the library is used.
  TResLibStatus LoadBytes(const std::uint8_t* data, std::size_t size);
  void Free();
  bool Loaded() const { return data_ != nullptr; }
  // Ok, Damaged or NotLoadable: the state of the raw-data branch after Load.
  TResLibStatus TreeStatus() const { return tree_; }

  // The first language of the resource of this type whose name matches, ASCII letters
  // matched without regard to case. Only that type's branch is judged: a fault elsewhere in
  // the tree costs this lookup nothing.
  TResLibStatus Find(std::uint16_t type, std::string_view name, TResourceBytes* out) const;
  // Every leaf of a sound raw-data branch, in file order.
  const std::vector<TResourceEntry>& Entries() const { return entries_; }
  // A name of an entry: its UTF-16 units.
  std::u16string Text(std::uint64_t offset, std::uint16_t length) const;
  std::u16string Name(const TResourceEntry& e) const { return Text(e.NameOffset, e.NameLength); }

 private:
  TResLibStatus Parse();
  TResLibStatus WalkType(std::uint16_t type, std::vector<TResourceEntry>* out) const;

  std::shared_ptr<const void> mapping_;
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  TResLibStatus tree_ = TResLibStatus::NotLoadable;
  enum class TRsrc { None, Inside, Outside } rsrc_ = TRsrc::None;  // where the resource directory lies
  std::uint64_t rsrcBase_ = 0, rsrcEnd_ = 0;                        // its file range, when inside a section
  struct TSection {
    std::uint32_t Rva, Span;      // file-backed part only
    std::uint64_t Offset;
  };
  std::vector<TSection> sections_;
  std::vector<TResourceEntry> entries_;
};

// A read-only, seekable stream over one resource's bytes (for TImageIO::ReadPNGStream).
class TResourceStreamBuf : public std::streambuf {
 public:
  explicit TResourceStreamBuf(TResourceBytes bytes);

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  std::streamsize showmanyc() override;

 private:
  TResourceBytes bytes_;
};

class TResourceStream : public std::istream {
 public:
  explicit TResourceStream(TResourceBytes bytes) : std::istream(nullptr), buf_(std::move(bytes)) { rdbuf(&buf_); }

 private:
  TResourceStreamBuf buf_;
};

}  // namespace pictavo::reslib
