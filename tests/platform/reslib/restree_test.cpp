// The resource tree's walk: its time stays linear in what it reads, however many directories a
// library holds (a million-entry library loads at once or is refused), and a lookup judges only
// the branch of the type it asks for, so an odd branch of another type costs nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peresources.h"
#include "platform/io/filebytes.h"
#include "reslib/reslib.h"

namespace {

using pictavo::reslib::kRtRcData;
using pictavo::reslib::TResLibStatus;
using pictavo::reslib::TResourceBytes;
using pictavo::reslib::TResourceLibrary;
using pictavo::test::Bytes;

constexpr std::uint16_t kRtString = 6;
constexpr std::uint32_t kDirBit = 0x80000000u;

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v), b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One type of a generated tree: some named resources, then `ids` resources named 1, 2, ...
struct TType {
  std::uint16_t Id;
  std::vector<std::string> Named;
  std::uint32_t Ids = 0;
  bool StraightToData = false;              // name entries point at data entries, with no language level
  std::optional<std::uint32_t> EntryField;  // the root entry's offset field as given
};
TType Type(std::uint16_t id, std::vector<std::string> named, std::uint32_t ids = 0, bool straightToData = false,
           std::optional<std::uint32_t> entryField = std::nullopt) {
  TType t;
  t.Id = id;
  t.Named = std::move(named);
  t.Ids = ids;
  t.StraightToData = straightToData;
  t.EntryField = entryField;
  return t;
}

// A library of the writer's headers around a resource section built here: every resource has
// one language (1033), and all of them share one payload.
Bytes Library(const std::vector<TType>& types, const Bytes& payload) {
  // The writer's one-resource library gives the headers; its section (at 0x200, RVA 0x1000)
  // is replaced.
  std::string error;
  Bytes lib = pictavo::mkreslib::BuildLibrary({{"X", {1}}}, &error);
  lib.resize(0x200);
  std::uint64_t leaves = 0, strings = 0;
  std::uint64_t at = 16 + 8 * types.size();
  std::vector<std::uint64_t> nameDir;
  for (const TType& t : types) {
    nameDir.push_back(at);
    at += 16 + 8 * (t.Named.size() + t.Ids);
    leaves += t.Named.size() + t.Ids;
    for (const std::string& n : t.Named) strings += 2 + 2 * n.size();
  }
  const std::uint64_t langs = at;
  std::uint64_t langBytes = 0;
  for (const TType& t : types)
    if (!t.StraightToData) langBytes += 24 * (t.Named.size() + t.Ids);
  const std::uint64_t dataEntries = langs + langBytes;
  const std::uint64_t names = dataEntries + 16 * leaves;
  const std::uint64_t data = (names + strings + 3) & ~std::uint64_t{3};
  const std::uint64_t size = (data + payload.size() + 0x1FF) & ~std::uint64_t{0x1FF};
  Bytes s(size, 0);
  Put16(s, 14, static_cast<std::uint32_t>(types.size()));
  std::uint64_t lang = langs, entry = dataEntries, name = names;
  for (std::size_t ti = 0; ti < types.size(); ++ti) {
    const TType& t = types[ti];
    Put32(s, 16 + 8 * ti, t.Id);
    Put32(s, 16 + 8 * ti + 4, t.EntryField ? *t.EntryField : kDirBit | static_cast<std::uint32_t>(nameDir[ti]));
    const std::uint64_t dir = nameDir[ti];
    Put16(s, dir + 12, static_cast<std::uint32_t>(t.Named.size()));
    Put16(s, dir + 14, t.Ids);
    for (std::uint64_t i = 0; i < t.Named.size() + t.Ids; ++i) {
      const std::uint64_t e = dir + 16 + 8 * i;
      if (i < t.Named.size()) {
        const std::string& n = t.Named[i];
        Put32(s, e, kDirBit | static_cast<std::uint32_t>(name));
        Put16(s, name, static_cast<std::uint32_t>(n.size()));
        for (std::size_t k = 0; k < n.size(); ++k) Put16(s, name + 2 + 2 * k, static_cast<unsigned char>(n[k]));
        name += 2 + 2 * n.size();
      } else {
        Put32(s, e, static_cast<std::uint32_t>(i - t.Named.size() + 1));
      }
      if (t.StraightToData) {
        Put32(s, e + 4, static_cast<std::uint32_t>(entry));
      } else {
        Put32(s, e + 4, kDirBit | static_cast<std::uint32_t>(lang));
        Put16(s, lang + 14, 1);
        Put32(s, lang + 16, 1033);
        Put32(s, lang + 20, static_cast<std::uint32_t>(entry));
        lang += 24;
      }
      Put32(s, entry, static_cast<std::uint32_t>(0x1000 + data));
      Put32(s, entry + 4, static_cast<std::uint32_t>(payload.size()));
      entry += 16;
    }
  }
  std::copy(payload.begin(), payload.end(), s.begin() + static_cast<std::ptrdiff_t>(data));
  Put32(lib, 0xC8, 0x1000);  // the resource directory: RVA and size
  Put32(lib, 0xCC, static_cast<std::uint32_t>(size));
  Put32(lib, 0x140, static_cast<std::uint32_t>(size));  // the section: virtual and raw size
  Put32(lib, 0x148, static_cast<std::uint32_t>(size));
  lib.insert(lib.end(), s.begin(), s.end());
  return lib;
}

const Bytes kPayload = {0x89, 'P', 'N', 'G', 1, 2, 3, 4};

struct TTimedLoad {
  TResLibStatus Load, Tree, Thumb;
  double Seconds;
};
TTimedLoad TimedLoad(const Bytes& lib) {
  const auto start = std::chrono::steady_clock::now();
  TResourceLibrary reader;
  TTimedLoad r{};
  r.Load = reader.LoadBytes(lib.data(), lib.size());
  r.Tree = reader.TreeStatus();
  TResourceBytes found;
  r.Thumb = reader.Find(kRtRcData, "THUMBS1", &found);
  if (r.Thumb == TResLibStatus::Ok) {
    EXPECT_EQ(Bytes(found.Data, found.Data + found.Size), kPayload);
  }
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// Eight types of 131070 resources each (the most one directory can list): over a million
// directories. Elsewhere in the tree they are never read; in the raw-data branch they are past
// the cap, and refused as damaged without being walked.
TEST(ResourceTree, AMillionEntriesLoadAtOnceOrAreRefusedAsDamaged) {
  std::vector<TType> elsewhere = {Type(kRtRcData, {"THUMBS1"})};
  std::vector<TType> inRawData = {Type(kRtRcData, {"THUMBS1"})};
  for (std::uint16_t t = 1; t <= 8; ++t) {
    elsewhere.push_back(Type(t, {}, 131070));
    inRawData.push_back(Type(kRtRcData, {}, 131070));
  }
  const Bytes other = Library(elsewhere, kPayload);
  ASSERT_GT(other.size(), std::size_t{35} << 20);
  const TTimedLoad a = TimedLoad(other);
  EXPECT_EQ(a.Load, TResLibStatus::Ok);
  EXPECT_EQ(a.Tree, TResLibStatus::Ok);
  EXPECT_EQ(a.Thumb, TResLibStatus::Ok);
  EXPECT_LT(a.Seconds, 1.0);

  const TTimedLoad b = TimedLoad(Library(inRawData, kPayload));
  EXPECT_EQ(b.Load, TResLibStatus::Ok);
  EXPECT_EQ(b.Tree, TResLibStatus::Damaged);
  EXPECT_EQ(b.Thumb, TResLibStatus::Damaged);
  EXPECT_LT(b.Seconds, 1.0);
}

// The cap counts names and languages of the branch: exactly at it the library serves, one
// resource more and it is damaged. Below it, tens of thousands of directories stay quick.
TEST(ResourceTree, TheCapOnABranchsEntriesIsExact) {
  const std::uint32_t atCap = static_cast<std::uint32_t>(TResourceLibrary::kMaxBranchEntries / 2);
  struct Case {
    std::uint32_t Ids;
    TResLibStatus Tree;
  };
  for (const Case& c : {Case{atCap - 1, TResLibStatus::Ok}, Case{atCap - 2, TResLibStatus::Ok},
                        Case{atCap, TResLibStatus::Damaged}}) {
    // "THUMBS1" is one resource more: names plus languages are 2 * (ids + 1).
    const Bytes lib = Library({Type(kRtRcData, {"THUMBS1"}, c.Ids)}, kPayload);
    const TTimedLoad r = TimedLoad(lib);
    EXPECT_EQ(r.Tree, c.Tree) << c.Ids;
    EXPECT_LT(r.Seconds, 1.0) << c.Ids;
    TResourceLibrary reader;
    reader.LoadBytes(lib.data(), lib.size());
    EXPECT_EQ(reader.Entries().size(), c.Tree == TResLibStatus::Ok ? c.Ids + 1 : 0u) << c.Ids;
  }
}

// Branches of other types that a raw-data lookup must not stumble on, before or after the
// raw-data branch in the root.
TEST(ResourceTree, OnlyTheBranchAskedForIsJudged) {
  const std::vector<std::string> strings = {"TABLE1", "TABLE2"};
  struct Case {
    const char* Name;
    TType Other;
    TResLibStatus OtherLookup;  // of a lookup of the other type
  };
  const Case cases[] = {
      {"string table entries point straight at their data", Type(kRtString, strings, 0, true), TResLibStatus::Damaged},
      {"a sound string table", Type(kRtString, strings, 3), TResLibStatus::Ok},
      {"a type whose entry points back at the root", Type(kRtString, strings, 0, false, kDirBit), TResLibStatus::Damaged},
      {"a type whose entry is a leaf", Type(kRtString, strings, 0, false, 0x10), TResLibStatus::Damaged},
      {"a type whose directory lies past the section", Type(kRtString, strings, 0, false, kDirBit | 0x7FFFFFF0),
       TResLibStatus::Damaged},
      {"a named type", Type(0, strings), TResLibStatus::ResourceMissing},
  };
  for (const Case& c : cases) {
    for (bool otherFirst : {false, true}) {
      std::vector<TType> types = {Type(kRtRcData, {"FRAME1", "THUMBS1"})};
      types.insert(otherFirst ? types.begin() : types.end(), c.Other);
      Bytes lib = Library(types, kPayload);
      if (c.Other.Id == 0) Put32(lib, 0x200 + 16 + (otherFirst ? 0 : 8), kDirBit | 0xFFFFFF);  // a name past the section
      const TTimedLoad r = TimedLoad(lib);
      EXPECT_EQ(r.Load, TResLibStatus::Ok) << c.Name;
      EXPECT_EQ(r.Tree, TResLibStatus::Ok) << c.Name << (otherFirst ? ", listed first" : "");
      EXPECT_EQ(r.Thumb, TResLibStatus::Ok) << c.Name << (otherFirst ? ", listed first" : "");
      TResourceLibrary reader;
      reader.LoadBytes(lib.data(), lib.size());
      EXPECT_EQ(reader.Entries().size(), 2u) << c.Name;
      TResourceBytes found;
      if (c.Other.Id != 0) {
        EXPECT_EQ(reader.Find(c.Other.Id, "TABLE2", &found), c.OtherLookup) << c.Name;
      }
    }
  }
}

}  // namespace
