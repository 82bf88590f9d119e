// The objects' undo stream: "PVOB", version, payload length, then the pictures the objects use
// (each as a full layer record), the record count and every live object with its handle.
// Loading treats the stream as foreign data: every count is checked against the bytes that are
// really there before anything is allocated, and nothing changes unless the whole stream reads.
#include <cstring>
#include <istream>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "layers/layerstream.h"
#include "objects/imagevect.h"

namespace {

// Every objects stream begins with these four bytes, and ObjectsHead refuses a head whose first
// four bytes differ.
constexpr char kMagic[4] = {'P', 'V', 'O', 'B'};
// Written after the magic, and ObjectsHead refuses any other value, so a change to the field order
// in the Visit templates or WriteObject needs a new value here.
constexpr std::uint32_t kVersion = 1;
// 64u << 20 is 67,108,864 bytes, the longest Text or Text2 that ReadOptStr accepts; face names and
// char-format font names are held to 255 instead.
constexpr std::uint32_t kMaxText = 64u << 20;

// Little-endian writer that appends to b. Its operator() overloads mirror In's, so the Visit
// templates drive both with one field list, and that list's order is the byte order on the wire.
struct Out {
  std::string b;
  void Raw(const void* p, std::size_t n) { b.append(static_cast<const char*>(p), n); }
  void U8(std::uint8_t v) { b.push_back(char(v)); }
  // Least significant byte first: 0x01020304 goes out as 04 03 02 01.
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(std::uint8_t(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(std::uint8_t(v >> (8 * i)));
  }
  void operator()(bool v) { U8(v); }
  void operator()(std::uint8_t v) { U8(v); }
  void operator()(TVectObjectKind v) { U8(v); }
  // An int goes out as its 32-bit pattern and In reads it back through int32_t, so -1 round-trips
  // as FF FF FF FF.
  void operator()(int v) { U32(std::uint32_t(v)); }
  void operator()(std::uint32_t v) { U32(v); }
  // The raw 8-byte bit pattern goes out low half first, so NaN and infinities pass through
  // unchanged.
  void operator()(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    U64(u);
  }
  void operator()(TIEEdges& e) { (*this)(e.Left), (*this)(e.Top), (*this)(e.Right), (*this)(e.Bottom); }
  void operator()(TIEPoint& p) { (*this)(p.x), (*this)(p.y); }
  void Str(const std::string& s) {
    U32(std::uint32_t(s.size()));
    Raw(s.data(), s.size());
  }
};

// Reader over [p, end) with a sticky ok flag: once a read runs short, ok stays false and every
// later read yields zero, so callers can check ok once after a group of reads.
struct In {
  const char* p;
  const char* end;
  bool ok = true;
  // Reports 0 after a failure, so Count refuses any nonzero count from then on.
  std::size_t Left() const { return ok ? std::size_t(end - p) : 0; }
  // The size is compared with what remains rather than forming p + n, so a huge n never moves a
  // pointer past end.
  bool Need(std::size_t n) {
    if (!ok || std::size_t(end - p) < n) ok = false;
    return ok;
  }
  std::uint8_t U8() { return Need(1) ? std::uint8_t(*p++) : 0; }
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(*p++)) << (8 * i);
    return v;
  }
  std::uint64_t U64() {
    // lo is read in its own statement because the operands of | have no fixed evaluation order,
    // and the low half must come first.
    const std::uint64_t lo = U32();
    return lo | (std::uint64_t(U32()) << 32);
  }
  void operator()(bool& v) { v = U8() != 0; }
  void operator()(std::uint8_t& v) { v = U8(); }
  void operator()(TVectObjectKind& v) {
    const std::uint8_t k = U8();
    // A kind byte above okExtendedObject fails the stream, although v is still assigned; callers
    // see the failure only through ok.
    if (k > okExtendedObject) ok = false;
    v = TVectObjectKind(k);
  }
  void operator()(int& v) { v = std::int32_t(U32()); }
  void operator()(std::uint32_t& v) { v = U32(); }
  void operator()(double& v) {
    const std::uint64_t u = U64();
    std::memcpy(&v, &u, 8);
  }
  void operator()(TIEEdges& e) { (*this)(e.Left), (*this)(e.Top), (*this)(e.Right), (*this)(e.Bottom); }
  void operator()(TIEPoint& q) { (*this)(q.x), (*this)(q.y); }
  bool Str(std::string& s, std::size_t max) {
    const std::uint32_t n = U32();
    // A length over max or over the bytes left fails without consuming them; for example a
    // face-name length of 300 against a max of 255.
    if (!ok || n > max || !Need(n)) return ok = false;
    s.assign(p, n);
    p += n;
    return true;
  }
  // A count of items at least itemBytes long each, checked against what is left.
  bool Count(std::uint32_t& n, std::size_t itemBytes) {
    n = U32();
    // The product is taken in 64 bits so a count near 2^32 cannot wrap; n = 1000 with itemBytes =
    // 16 needs 16000 bytes left. This only bounds the allocation, since each item is still read
    // afterwards.
    if (!ok || std::uint64_t(n) * itemBytes > Left()) ok = false;
    return ok;
  }
};

// One field list serves save and load. Adding, removing or reordering a line here changes the
// stream bytes in both directions at once.
template <class V>
void VisitPlain(V& v, TVectObjectPlain& r) {
  v(r.Left), v(r.Top), v(r.Right), v(r.Bottom);
  v(r.Kind), v(r.Transparency), v(r.Reserved1), v(r.BlendOperation), v(r.LayerIndex);
  v(r.BeginShape), v(r.EndShape), v(r.ShapeWidth), v(r.ShapeHeight);
  v(r.LabelBrushColor), v(r.LabelBrushStyle), v(r.LabelPosition), v(r.LabelBorder), v(r.LabelRect);
  v(r.PenColor), v(r.PenStyle), v(r.PenWidth), v(r.BrushColor), v(r.BrushStyle), v(r.Highlight);
  v(r.ArcBegin), v(r.ArcEnd), v(r.PictureBorder), v(r.FontQuality), v(r.TextAlign), v(r.TextAutoSize);
  v(r.UniformFont), v(r.CharAngle), v(r.TextEditable), v(r.FlipAlign), v(r.LineSpacing);
  v(r.BorderColor), v(r.BorderStyle), v(r.LineHeight), v(r.PictureBehindText);
  // Margins and AnglePoints are fixed-size arrays walked element by element, so no count is stored
  // for them.
  for (double& m : r.Margins) v(m);
  v(r.TextBackStyle), v(r.Reserved2), v(r.StyleFlags), v(r.MeasureUnit), v(r.RulerStyle);
  v(r.PointsBounds), v(r.Closed);
  for (TIEPoint& q : r.AnglePoints) v(q);
  v(r.DrawnRect), v(r.DrawnPenWidth);
}

template <class V>
void VisitFont(V& v, TIELogFont& f) {
  v(f.Height), v(f.Escapement), v(f.Weight), v(f.Italic), v(f.Underline), v(f.StrikeOut), v(f.CharSet),
      v(f.Quality);
}

template <class V>
void VisitShadow(V& v, TIEVSoftShadow& s) {
  v(s.Enabled), v(s.Radius), v(s.OffsetX), v(s.OffsetY), v(s.Intensity);
  // Only the b, g and r members of the colour are streamed, in that order.
  v(s.ShadowColor.b), v(s.ShadowColor.g), v(s.ShadowColor.r);
}

void WriteOptStr(Out& o, const std::optional<std::string>& s) {
  // The presence byte keeps an absent text apart from an empty one.
  o.U8(s.has_value());
  if (s) o.Str(*s);
}

bool ReadOptStr(In& in, std::optional<std::string>& s) {
  // A zero presence byte leaves s untouched and reports only whether that byte could be read.
  if (!in.U8()) return in.ok;
  std::string t;
  if (!in.Str(t, kMaxText)) return false;
  // A text ends at its first NUL and holds no CR, whatever the stream says.
  t = t.substr(0, t.find('\0'));
  std::erase(t, '\r');
  s = std::move(t);
  return true;
}

// ReadObject must consume exactly this sequence: handle, plain fields, picture index, user data,
// Text, Text2, font, char-format index, char formats, path points, points, shadow.
void WriteObject(Out& o, TVectObjectRecord& r, int handle, int picture) {
  o(handle);
  VisitPlain(o, r);
  o(picture);
  o.U32(std::uint32_t(r.UserData.size()));
  o.Raw(r.UserData.data(), r.UserData.size());
  WriteOptStr(o, r.Text);
  WriteOptStr(o, r.Text2);
  o.U8(r.Font.has_value());
  if (r.Font) {
    VisitFont(o, *r.Font);
    o.Str(r.Font->FaceName);
  }
  o.U8(r.CharFormatIndex.has_value());
  if (r.CharFormatIndex) {
    o.U32(std::uint32_t(r.CharFormatIndex->size()));
    for (std::int32_t i : *r.CharFormatIndex) o(int(i));
  }
  o.U8(r.CharFormats.has_value());
  if (r.CharFormats) {
    o.U32(std::uint32_t(r.CharFormats->size()));
    for (TIECharFormat& f : *r.CharFormats) {
      o(f.UseCount);
      o.Str(f.FontName);
      o(f.FontHeight), o(f.FontStyle), o(f.FontColor), o(f.BackColor), o(f.BackStyle), o(f.Alignment);
    }
  }
  o.U32(std::uint32_t(r.PathPoints.size()));
  for (TIEDPoint& q : r.PathPoints) o(q.x), o(q.y);
  o.U32(std::uint32_t(r.Points.size()));
  for (TIEPoint& q : r.Points) o(q);
  // An object with no shadow writes a default one, so every record carries the shadow block, and a
  // loaded object always gets a SoftShadow.
  TIEVSoftShadow shadow = r.SoftShadow ? *r.SoftShadow : TIEVSoftShadow{};
  VisitShadow(o, shadow);
}

// Holds one parsed object until the whole body has been checked. rec owns the record until
// LoadObjectsBody moves it into records_.
struct LoadedObject {
  int handle = -1;
  int picture = -1;
  std::unique_ptr<TVectObjectRecord> rec;
};

bool ReadObject(In& in, LoadedObject& lo, std::uint32_t recordCount, std::uint32_t pictureCount) {
  lo.rec = std::make_unique<TVectObjectRecord>();
  TVectObjectRecord& r = *lo.rec;
  in(lo.handle);
  VisitPlain(in, r);
  in(lo.picture);
  // Handle and picture are validated right after the fixed part, before any variable-length part
  // is allocated.
  if (!in.ok || lo.handle < 0 || std::uint32_t(lo.handle) >= recordCount) return false;
  // -1 means no picture; 0 to pictureCount - 1 index the pictures read ahead of the objects.
  if (lo.picture < -1 || (lo.picture >= 0 && std::uint32_t(lo.picture) >= pictureCount)) return false;
  std::uint32_t n = 0;
  // User data is counted at one byte per item and copied straight from the buffer.
  if (!in.Count(n, 1)) return false;
  r.UserData.assign(in.p, in.p + n);
  in.p += n;
  if (!ReadOptStr(in, r.Text) || !ReadOptStr(in, r.Text2)) return false;
  if (in.U8()) {
    TIELogFont f;
    VisitFont(in, f);
    std::string face;
    if (!in.Str(face, 255)) return false;
    f.SetFaceName(face);
    r.Font = f;
  }
  if (in.U8()) {
    if (!in.Count(n, 4)) return false;
    r.CharFormatIndex.emplace(n);
    for (std::int32_t& i : *r.CharFormatIndex) i = std::int32_t(in.U32());
  }
  if (in.U8()) {
    // The per-format lower bound sums to 23 bytes, which is less than any format actually read
    // below.
    if (!in.Count(n, 4 + 4 + 4 + 1 + 4 + 4 + 1 + 1)) return false;
    r.CharFormats.emplace(n);
    for (TIECharFormat& f : *r.CharFormats) {
      in(f.UseCount);
      if (!in.Str(f.FontName, 255)) return false;
      in(f.FontHeight), in(f.FontStyle), in(f.FontColor), in(f.BackColor), in(f.BackStyle), in(f.Alignment);
    }
  }
  if (r.CharFormatIndex) {
    // An index past the formats reads as the first format.
    const std::size_t formats = r.CharFormats ? r.CharFormats->size() : 0;
    // With two formats, an index of 5 or -1 becomes 0; with no formats, every index becomes 0.
    for (std::int32_t& i : *r.CharFormatIndex)
      if (i < 0 || std::size_t(i) >= formats) i = 0;
  }
  // Each path point is two doubles (16 bytes), and each point is checked at 8 bytes.
  if (!in.Count(n, 16)) return false;
  r.PathPoints.resize(n);
  for (TIEDPoint& q : r.PathPoints) in(q.x), in(q.y);
  if (!in.Count(n, 8)) return false;
  r.Points.resize(n);
  for (TIEPoint& q : r.Points) in(q);
  // The capacity is set to the number of points read.
  r.PointCapacity = int(n);
  r.SoftShadow = std::make_unique<TIEVSoftShadow>();
  VisitShadow(in, *r.SoftShadow);
  return in.ok;
}

// Reads exactly n bytes without trusting n for the allocation: the buffer grows as data arrives.
bool ReadBlock(std::istream& s, std::uint64_t n, std::string& out) {
  out.clear();
  char chunk[65536];
  while (out.size() < n) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(sizeof chunk, n - out.size()));
    s.read(chunk, std::streamsize(want));
    // One short chunk fails the whole block; the partial out is discarded by every caller.
    if (s.gcount() != std::streamsize(want)) return false;
    out.append(chunk, want);
  }
  return true;
}

}  // namespace

// The whole body is built in o before anything is written, so its length can lead it, and a
// bad_alloc while building leaves s untouched.
bool TImageVect::SaveObjects(std::ostream& s) {
  // A copy that cannot be made whole is no copy: the caller keeps none.
  try {
    Out o;
    // The pictures in use, each once.
    std::map<int, int> pictureIndex;
    std::vector<const TIEBitmap*> pictures;
    // Pictures are numbered by first use in drawing order, and the map keeps one entry per picture
    // id: ids 7, 3, 7 give 7→0 and 3→1.
    for (int h : drawingOrder_) {
      const TVectObjectRecord* r = ObjectRecord(h);
      if (!r || !StoredBitmap(r->Picture) || pictureIndex.count(r->Picture)) continue;
      pictureIndex[r->Picture] = int(pictures.size());
      pictures.push_back(StoredBitmap(r->Picture));
    }
    o.U32(std::uint32_t(pictures.size()));
    for (const TIEBitmap* b : pictures) {
      TIELayer holder(nullptr, nullptr, false);
      holder.SetBitmap(const_cast<TIEBitmap*>(b), false);
      std::ostringstream rec;
      WriteLayerRecord(rec, holder, true);
      o.b += rec.str();
    }
    // The slot count includes empty slots, so handles keep their values across a load.
    o.U32(std::uint32_t(records_.size()));
    o.U32(std::uint32_t(drawingOrder_.size()));
    for (int h : drawingOrder_) {
      TVectObjectRecord* r = ObjectRecord(h);
      auto it = pictureIndex.find(r->Picture);
      WriteObject(o, *r, h, it == pictureIndex.end() ? -1 : it->second);
    }
    s.write(kMagic, 4);
    Out head;
    head.U32(kVersion);
    // The head is 16 bytes (magic 4, version 4, length 8), which is what the loaders read with
    // ReadBlock(s, 16, …).
    head.U64(o.b.size());
    s.write(head.b.data(), std::streamsize(head.b.size()));
    s.write(o.b.data(), std::streamsize(o.b.size()));
    return static_cast<bool>(s);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {
// The 16 bytes before an objects body: false when they are no head of ours, else the body's length.
bool ObjectsHead(const std::string& head, std::uint64_t& bodyLength) {
  if (std::memcmp(head.data(), kMagic, 4) != 0) return false;
  In h{head.data() + 4, head.data() + head.size()};
  if (h.U32() != kVersion) return false;
  bodyLength = h.U64();
  return true;
}
}  // namespace

bool TImageVect::LoadObjects(std::istream& s) {
  std::string head, body;
  std::uint64_t length = 0;
  if (!ReadBlock(s, 16, head) || !ObjectsHead(head, length) || !ReadBlock(s, length, body)) return false;
  return LoadObjectsBody(body);
}

// Works in three phases: parse and check everything into locals, give each object its picture,
// then replace the records. Every false return comes before DropAllRecords, so a failed load
// changes no object.
bool TImageVect::LoadObjectsBody(const std::string& body) {
  In in{body.data(), body.data() + body.size()};

  std::uint32_t pictureCount = 0;
  if (!in.Count(pictureCount, 20)) return false;
  std::vector<std::unique_ptr<TIEBitmap>> pictures;
  for (std::uint32_t i = 0; i < pictureCount; ++i) {
    const std::uint32_t len = in.U32();
    // len counts its own 4 bytes. For len = 120, 116 bytes remain: 16 identifier bytes are
    // skipped, 100 are handed to ReadLayerRecord, and p advances 116.
    if (!in.ok || len < 20 || len - 4 > in.Left()) return false;
    std::istringstream rec(std::string(in.p + 16, len - 20));
    in.p += len - 4;
    TIELayer holder(nullptr, std::make_unique<TIEBitmap>());
    // A picture that decodes empty fails the whole load.
    if (!ReadLayerRecord(rec, len - 20, holder) || !holder.Bitmap() || holder.Bitmap()->IsEmpty()) return false;
    pictures.push_back(holder.ReleaseBitmap());
  }
  std::uint32_t recordCount = 0, objectCount = 0;
  in(recordCount);
  // Each object needs a distinct handle below recordCount, so there can be no more objects than
  // slots.
  if (!in.Count(objectCount, 64) || objectCount > recordCount) return false;
  // Handles need no bytes of their own, but an empty slot costs a pointer: keep them in bounds.
  if (recordCount - objectCount > (1u << 20)) return false;
  std::vector<LoadedObject> objects(objectCount);
  // Two objects claiming one handle fail the load.
  std::vector<bool> seen(recordCount, false);
  for (LoadedObject& lo : objects) {
    if (!ReadObject(in, lo, recordCount, pictureCount) || seen[std::size_t(lo.handle)]) return false;
    seen[std::size_t(lo.handle)] = true;
  }
  // Trailing bytes after the last object fail the load.
  if (in.Left() != 0) return false;
  // Every object's picture is had before anything changes: the first user of a picture takes
  // it, a further one gets a copy of its own when pictures are not shared, else shares it.
  std::vector<std::unique_ptr<TIEBitmap>> own(objects.size());
  std::vector<const TIEBitmap*> firstCopy(pictures.size(), nullptr);
  std::vector<int> firstUser(pictures.size(), -1);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const int p = objects[i].picture;
    if (p < 0) continue;
    if (firstUser[std::size_t(p)] < 0) {
      firstUser[std::size_t(p)] = objects[i].handle;
      // This raw pointer stays valid because own[i] holds the bitmap until it is installed, so
      // later users can copy from it.
      firstCopy[std::size_t(p)] = pictures[std::size_t(p)].get();
      own[i] = std::move(pictures[std::size_t(p)]);
      // As a stored copy would hold it: its marks cleared as a copy's are.
      own[i]->SetFull(false);
      if (TIEBitmap* a = own[i]->AlphaChannelIfAny()) a->SetFull(false);
    } else if (!ShareBitmaps) {
      own[i] = std::make_unique<TIEBitmap>(*firstCopy[std::size_t(p)]);
      // A copy that comes out empty is taken as failed allocation, still before anything has
      // changed.
      if (own[i]->IsEmpty()) return false;
    }
  }

  // The whole stream read: the objects change now.
  DropAllRecords();
  records_.reserve(recordCount + 512 + 10);
  records_.resize(recordCount);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    LoadedObject& lo = objects[i];
    TVectObjectRecord* r = lo.rec.get();
    records_[std::size_t(lo.handle)] = std::move(lo.rec);
    drawingOrder_.push_back(lo.handle);
    // The stored picture id is cleared so that the record refers only to what this loop binds.
    r->Picture = -1;
    // A later user of a shared picture binds to the id its first user got from TakeObjectPicture.
    // The first user always comes earlier in objects, so that id is already set.
    if (own[i]) TakeObjectPicture(lo.handle, std::move(own[i]));
    else if (lo.picture >= 0) BindStoredBitmap(*r, ObjectRecord(firstUser[std::size_t(lo.picture)])->Picture);
  }
  if (OnObjectsChanged) OnObjectsChanged();
  Refresh();
  return true;
}

// Writes the objects stream, then a 12-byte head (layer count, 8-byte length), then the layer
// records back to back. The objects part is already in s if a later step fails.
bool TImageVect::SaveObjectsAndLayers(std::ostream& s) {
  if (!SaveObjects(s)) return false;
  SyncBaseLayer();
  std::string data;
  try {
    std::ostringstream layers;
    // The layers are built in memory first, so a bad_alloc here writes no layer bytes.
    for (int i = 0; i < LayerCount(); ++i) WriteLayerRecord(layers, Layer(i), true);
    data = layers.str();
  } catch (const std::bad_alloc&) {
    return false;
  }
  Out head;
  head.U32(std::uint32_t(LayerCount()));
  head.U64(data.size());
  s.write(head.b.data(), std::streamsize(head.b.size()));
  s.write(data.data(), std::streamsize(data.size()));
  return static_cast<bool>(s);
}

bool TImageVect::LoadObjectsAndLayers(std::istream& s) {
  // Everything is read, and every bitmap had, before the objects or any layer change: a
  // restore that fails on the way leaves them all as they were.
  try {
    std::string objectsHead, objectsBody, head, data;
    std::uint64_t objectsLength = 0;
    if (!ReadBlock(s, 16, objectsHead) || !ObjectsHead(objectsHead, objectsLength)) return false;
    if (!ReadBlock(s, objectsLength, objectsBody)) return false;
    if (!ReadBlock(s, 12, head)) return false;
    In h{head.data(), head.data() + head.size()};
    // count is bounded only by the per-record checks below; each record needs at least 20 bytes,
    // so a forged count fails quickly.
    const std::uint32_t count = h.U32();
    if (!ReadBlock(s, h.U64(), data)) return false;
    // Each layer gets its own record back by its identifier; a record of no layer is passed over.
    SyncBaseLayer();
    std::vector<std::pair<int, std::unique_ptr<TIELayerRecordData>>> records;
    std::size_t pos = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      // A record starts with its total length, including these 20 bytes; bytes 4 to 19 are the
      // identifier compared with LayerId.
      if (pos + 20 > data.size()) return false;
      std::uint32_t len = 0;
      for (int k = 0; k < 4; ++k) len |= std::uint32_t(std::uint8_t(data[pos + std::size_t(k)])) << (8 * k);
      // The test is written as a subtraction so that pos + len is never formed.
      if (len < 20 || len > data.size() - pos) return false;
      const char* id = data.data() + pos + 4;
      for (int j = 0; j < LayerCount(); ++j) {
        if (std::memcmp(Layer(j).LayerId.data(), id, 16) != 0) continue;
        std::istringstream rec(data.substr(pos + 20, len - 20));
        auto parsed = std::make_unique<TIELayerRecordData>();
        if (!ParseLayerRecord(rec, len - 20, *parsed)) return false;
        records.emplace_back(j, std::move(parsed));
        break;
      }
      pos += len;
    }
    // Every byte must belong to some record.
    if (pos != data.size()) return false;
    // The objects from the body already read: no second copy of their pictures' bytes.
    if (!LoadObjectsBody(objectsBody)) return false;
    for (auto& [index, parsed] : records) ApplyLayerRecord(*parsed, Layer(index));
    if (!records.empty()) Refresh();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
