/*
 * Tests the object stream of an image view: saving its objects to bytes and loading them back. The
 * fixture holds a memo with character formats, a closed polyline and a picture with alpha, and one
 * object removed between them leaves a gap in the handles. The tests read header fields directly
 * and check that a round trip keeps handles, drawing order, fields and picture pixels. They also
 * check that every truncation or damaged count is refused with the view left as it was. A last
 * test drives undo through TImageProc attached to a TObjectHost, so its snapshots reach the view
 * through the host's overrides.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "composition/fixtures.h"
#include "composition/objects/objecthost.h"
#include "objects/imagevect.h"
#include "proc/imageproc.h"

namespace {

// Reads four bytes starting at at as a little-endian unsigned value: byte i is shifted left by 8 *
// i, so the bytes 01 00 00 00 give 1. The caller keeps at + 4 within the string.
std::uint32_t U32At(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // The cast to uint8_t before widening keeps a char such as 0xFF from sign-extending into the
  // upper bits.
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(s[at + std::size_t(i)])) << (8 * i);
  return v;
}

// A view with a caption with formats, a polyline, a clip art with alpha and a removed object
// between them, so that handles have a gap.
class ObjectStream : public ::testing::Test {
 protected:
  // Handle -1 addresses the template, and each AddObjectFromTemplate copies its current kind, so
  // the kind is set before each add. The handles come out as memo 0, removed 1, polyline 2 and
  // picture 3.
  ObjectStream() {
    view.OnRefresh = [this] { ++refreshes; };
    view.SetObjectKind(-1, okMemo);
    memo = view.AddObjectFromTemplate();
    view.SetObjectText(memo, "Put Your\r\nText Here");
    TVectObjectRecord& m = *view.ObjectRecord(memo);
    TIECharFormat f;
    f.FontName = "Courier New";
    f.FontHeight = -16;
    f.FontStyle = fsBold | fsItalic;
    f.UseCount = 18;
    m.CharFormats = std::vector<TIECharFormat>{f};
    m.CharFormatIndex = std::vector<std::int32_t>(19, 0);
    (*m.CharFormatIndex)[3] = 7;  // past the list
    m.UniformFont = false;
    m.Margins[2] = 12.5;
    m.SoftShadow->Enabled = true;
    m.SoftShadow->Radius = 4.25;
    m.SoftShadow->OffsetX = -3;
    m.SoftShadow->ShadowColor = MakeRGB(1, 2, 3);
    view.SetObjectUserData(memo, "\x01\x00\x02", 3);

    // This object still gets the memo kind, because the kind changes only on the next line. It is
    // removed below only to leave handle 1 empty between memo and polyline.
    const int gone = view.AddObjectFromTemplate();
    view.SetObjectKind(-1, okPolyLine);
    poly = view.AddObjectFromTemplate();
    view.SetPolylinePoints(poly, {{1, 2}, {30, 4}, {7, 40}});
    view.SetObjectClosed(poly, true);
    view.RemoveObject(gone);

    clip = Painted24(6, 5, Coord);
    PaintAlpha(*clip, [](int x, int y) { return x * 40 + y; });
    view.SetObjectKind(-1, okBitmap);
    pic = view.AddObjectFromTemplate();
    view.SetObjectPicture(pic, clip.get());
    view.SetObjectTransparency(pic, 128);
    // The truncation tests check that a refused load keeps this selection. A successful load
    // clears it.
    view.AddToObjectSelection(pic);
  }
  std::string Saved() {
    std::ostringstream s;
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function with a value; a
    // failed save is reported and the bytes are still returned.
    EXPECT_TRUE(view.SaveObjects(s));
    return s.str();
  }
  bool Load(const std::string& data) {
    std::istringstream s(data);
    return view.LoadObjects(s);
  }
  TImageVect view;
  std::unique_ptr<TIEBitmap> clip;
  int memo = -1, poly = -1, pic = -1, refreshes = 0;
};

// Layout checked here: the magic, version 1, a length equal to everything after the first 16
// bytes, a field that is 0 here, then at offset 16 the count of pictures in use.
TEST_F(ObjectStream, HeaderNamesTheFormatVersionAndLength) {
  const std::string s = Saved();
  ASSERT_GE(s.size(), 16u);
  EXPECT_EQ(s.substr(0, 4), "PVOB");
  EXPECT_EQ(U32At(s, 4), 1u);
  EXPECT_EQ(U32At(s, 8), s.size() - 16);
  EXPECT_EQ(U32At(s, 12), 0u);
  EXPECT_EQ(U32At(s, 16), 1u);  // one picture in use: the clip art
}

TEST_F(ObjectStream, RoundTripKeepsHandlesFieldsAndPictures) {
  const std::string s = Saved();
  // The view is emptied and given an unrelated object, so a load that appended instead of
  // replacing would fail the counts below.
  view.DeleteAllObjects();
  view.SetObjectKind(-1, okNone);
  view.AddObjectFromTemplate();
  ASSERT_TRUE(Load(s));
  // Four records because the empty slot at handle 1 is kept as a record.
  EXPECT_EQ(view.RecordCount(), 4);
  EXPECT_EQ(view.DrawingOrder(), (std::vector<int>{memo, poly, pic}));
  EXPECT_EQ(view.ObjectRecord(1), nullptr);
  EXPECT_TRUE(view.ObjectSelection().empty());

  const TVectObjectRecord& m = *view.ObjectRecord(memo);
  EXPECT_EQ(m.Kind, okMemo);
  // The saved "\r\n" comes back as a single "\n".
  EXPECT_EQ(*m.Text, "Put Your\nText Here");
  ASSERT_TRUE(m.Font);
  // The fixture never sets the memo font, so this is the face the view supplies when the memo is
  // created.
  EXPECT_EQ(m.Font->FaceName, "Arial");
  ASSERT_TRUE(m.CharFormats);
  ASSERT_EQ(m.CharFormats->size(), 1u);
  EXPECT_EQ((*m.CharFormats)[0].FontName, "Courier New");
  EXPECT_EQ((*m.CharFormats)[0].FontStyle, fsBold | fsItalic);
  EXPECT_EQ((*m.CharFormats)[0].UseCount, 18);
  ASSERT_TRUE(m.CharFormatIndex);
  EXPECT_EQ(m.CharFormatIndex->size(), 19u);
  EXPECT_EQ((*m.CharFormatIndex)[3], 0);  // an index past the formats reads as 0
  EXPECT_FALSE(m.UniformFont);
  EXPECT_EQ(m.Margins[2], 12.5);
  EXPECT_EQ(m.SoftShadow->Radius, 4.25);
  EXPECT_EQ(m.SoftShadow->OffsetX, -3);
  EXPECT_TRUE(m.SoftShadow->Enabled);
  EXPECT_TRUE(SameRGB(m.SoftShadow->ShadowColor, MakeRGB(1, 2, 3)));
  EXPECT_EQ(m.UserData, (std::vector<std::uint8_t>{1, 0, 2}));
  EXPECT_FALSE(m.Text2 && !m.Text2->empty());

  EXPECT_EQ(view.GetPolylinePointCount(poly), 3);
  // The bounds are the extremes of the three points: x from 1 to 30, y from 2 to 40.
  EXPECT_EQ(view.ObjectRecord(poly)->PointsBounds, (TIEEdges{1, 2, 30, 40}));
  EXPECT_TRUE(view.ObjectRecord(poly)->Closed);
  EXPECT_EQ(view.GetPolylinePoint(poly, 2)->y, 40);

  const TVectObjectRecord& p = *view.ObjectRecord(pic);
  EXPECT_EQ(p.Transparency, 128);
  const TIEBitmap* b = view.StoredBitmap(p.Picture);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->HasAlpha());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      ASSERT_TRUE(SameRGB(b->RGBPixel(x, y), Coord(x, y)));
      ASSERT_EQ(b->AlphaChannelIfAny()->RowAddress(y)[x], x * 40 + y);
    }
  // Saved again it reads again (the bytes differ only in the picture records' fresh identifiers).
  const std::string again = Saved();
  // Equal sizes even though the picture identifiers change between saves.
  EXPECT_EQ(again.size(), s.size());
  EXPECT_TRUE(Load(again));
  // The template's icon is still there, and the next handle follows the stream's records.
  EXPECT_NE(view.StoredBitmap(view.ObjectRecord(-1)->Picture), nullptr);
  // Handles continue after the highest record the stream held (3), so the next is 4.
  EXPECT_EQ(view.AddObjectFromTemplate(), 4);
}

// Every proper prefix, from empty up to one byte short, must be refused, and each refusal leaves
// the objects, the memo text and the selection as they were.
TEST_F(ObjectStream, EveryTruncationIsRefusedAndLeavesTheObjects) {
  const std::string s = Saved();
  for (std::size_t n = 0; n < s.size(); ++n) {
    ASSERT_FALSE(Load(s.substr(0, n))) << n;
    ASSERT_EQ(view.ObjectsCount(), 3) << n;
    ASSERT_EQ(view.GetObjectText(memo), "Put Your\nText Here") << n;
    ASSERT_TRUE(view.IsObjectSelected(pic)) << n;
  }
  // Trailing bytes inside the stated payload are damage too.
  std::string longer = s + "xx";
  // Offset 8 is the low byte of the payload length, so adding 2 counts the appended "xx" as
  // payload.
  longer[8] = char(std::uint8_t(longer[8]) + 2);
  EXPECT_FALSE(Load(longer));
  EXPECT_EQ(view.ObjectsCount(), 3);
}

TEST_F(ObjectStream, DamagedCountsAreRefusedBeforeAllocating) {
  const std::string s = Saved();
  const std::string wrongMagic = "PVOX" + s.substr(4);
  std::string wrongVersion = s;
  // Offset 4 is the low byte of the version field.
  wrongVersion[4] = 2;
  EXPECT_FALSE(Load(wrongMagic));
  EXPECT_FALSE(Load(wrongVersion));
  // Any four bytes set to 0xFF: either the stream still reads or it is refused whole, and no
  // huge count is believed.
  for (std::size_t at = 4; at + 4 <= s.size(); ++at) {
    std::string d = s;
    std::memset(d.data() + at, 0xFF, 4);
    if (!Load(d)) {
      ASSERT_EQ(view.ObjectsCount(), 3) << at;
      ASSERT_EQ(view.GetObjectText(memo), "Put Your\nText Here") << at;
    } else {
      // A load that succeeded may have changed the view, so the original bytes are reloaded before
      // the next position.
      ASSERT_TRUE(Load(s));  // back to the fixture for the next position
    }
  }
}

// Saves objects and layers together, then changes both the memo position and the layer's offset
// and pixel. A single load must restore all three.
TEST_F(ObjectStream, ObjectsAndLayersComeBackTogether) {
  view.ReplacePicture(Solid24(8, 8, MakeRGB(9, 9, 9)));
  view.AddLayer(*Solid24(3, 3, MakeRGB(200, 0, 0)));
  view.Layer(1).OffsetX = 4;
  std::ostringstream out;
  ASSERT_TRUE(view.SaveObjectsAndLayers(out));
  view.Layer(1).OffsetX = 99;
  view.Layer(1).Bitmap()->SetRGBPixel(0, 0, MakeRGB(0, 0, 0));
  view.SetObjectLeft(memo, 300);
  std::istringstream in(out.str());
  ASSERT_TRUE(view.LoadObjectsAndLayers(in));
  EXPECT_EQ(view.ObjectRecord(memo)->Left, 0);
  EXPECT_EQ(view.Layer(1).OffsetX, 4);
  EXPECT_TRUE(SameRGB(view.Layer(1).Bitmap()->RGBPixel(0, 0), MakeRGB(200, 0, 0)));
  // Cut short inside the layers: refused.
  const std::string cut = out.str().substr(0, out.str().size() - 5);
  std::istringstream bad(cut);
  EXPECT_FALSE(view.LoadObjectsAndLayers(bad));
}

}  // namespace

namespace {

// The processing component's undo of objects, through the view interface.
TEST(ObjectUndo, TheComponentRestoresObjectsAndLayers) {
  // TObjectHost is what the processing component sees. With AutoUndo off, the only snapshots are
  // the explicit SaveUndo calls.
  TObjectHost host;
  host.view.ReplacePicture(Solid24(8, 8, MakeRGB(9, 9, 9)));
  host.view.SetObjectKind(-1, okMemo);
  const int h = host.view.AddObjectFromTemplate();
  host.view.SetObjectText(h, "first");
  TImageProc proc;
  proc.SetAttachedImageView(&host);
  proc.AutoUndo = false;

  // An object-only snapshot: undo restores the text and drops the object added after it.
  proc.SaveUndo(ieuObject);
  host.view.SetObjectText(h, "second");
  host.view.AddObjectFromTemplate();
  proc.Undo();
  EXPECT_EQ(host.view.GetObjectText(h), "first");
  EXPECT_EQ(host.view.ObjectsCount(), 1);

  host.view.AddLayer(*Solid24(3, 3, MakeRGB(200, 0, 0)));
  host.view.Layer(1).AlphaLevel = 70;
  // A snapshot of objects and layers, so one undo brings back both the layer's alpha level and the
  // removed object.
  proc.SaveUndo(ieuObjectsAndLayers);
  host.view.Layer(1).AlphaLevel = 5;
  host.view.RemoveObject(h);
  proc.Undo();
  EXPECT_EQ(host.view.Layer(1).AlphaLevel, 70);
  EXPECT_EQ(host.view.GetObjectText(h), "first");
}

}  // namespace
