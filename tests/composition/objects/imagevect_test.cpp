/*
 * Exercises TImageVect's object layer through its public calls. Handle -1 names the template that
 * AddObjectFromTemplate copies, and -2 names the newest record. Pictures live in a table of stored
 * bitmaps with use counts, which is shared or not according to ShareBitmaps and freed when the
 * last user goes. The tests also cover the refresh and selection events, the scaling of polyline
 * points when the rectangle changes, and the firers for the object events.
 * TImageVect::PictureLoader is static, so the test that sets it puts it back to nullptr.
 */
#include "objects/imagevect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "composition/fixtures.h"

namespace {

// Fixture with one view whose OnRefresh calls are counted in refreshes.
class Objects : public ::testing::Test {
 protected:
  Objects() { view.OnRefresh = [this] { ++refreshes; }; }
  // A picture object made from the template holding picture (or the template's icon).
  int AddPicture(const TIEBitmap* picture) {
    // Switching the template to okBitmap makes every later object from the fixture a picture
    // object; changing the template does not refresh the view.
    view.SetObjectKind(-1, okBitmap);
    const int h = view.AddObjectFromTemplate();
    // With no picture given, the object keeps the template's error icon.
    if (picture) view.SetObjectPicture(h, picture);
    return h;
  }
  TImageVect view;
  int refreshes = 0;
};

TEST_F(Objects, NewObjectFromTheTemplate) {
  // The first handle is 0, and making the object fires exactly one refresh.
  const int h = view.AddObjectFromTemplate();
  EXPECT_EQ(h, 0);
  EXPECT_EQ(refreshes, 1);
  TVectObjectRecord* r = view.ObjectRecord(h);
  ASSERT_NE(r, nullptr);
  // -2 resolves to the same record as the handle just returned.
  EXPECT_EQ(view.ObjectRecord(-2), r);
  EXPECT_EQ(r->Left, 0);
  EXPECT_EQ(r->Top, 0);
  EXPECT_EQ(view.GetObjectWidth(h), 64);
  EXPECT_EQ(view.GetObjectHeight(h), 64);
  EXPECT_EQ(r->StyleFlags, ievsSelectable | ievsMoveable | ievsSizeable | ievsVisible);
  EXPECT_EQ(r->Transparency, 255);
  EXPECT_EQ(r->BrushStyle, bsClear);
  EXPECT_EQ(r->PenWidth, 1);
  EXPECT_EQ(r->CharAngle, -10);
  EXPECT_TRUE(r->UniformFont);
  EXPECT_TRUE(r->TextEditable);
  ASSERT_NE(r->SoftShadow, nullptr);
  EXPECT_EQ(*r->SoftShadow, TIEVSoftShadow{});
  // The object gets its own SoftShadow rather than sharing the template's pointer.
  EXPECT_NE(r->SoftShadow.get(), view.ObjectRecord(-1)->SoftShadow.get());
  EXPECT_EQ(r->Picture, -1);  // okNone binds no picture
  ASSERT_TRUE(view.ObjectRecord(-1)->Font.has_value());
  EXPECT_EQ(view.ObjectRecord(-1)->Font->FaceName, "Arial");
  EXPECT_EQ(view.ObjectsCount(), 1);

  // A picture object made without a picture shows the error icon, shared with the template.
  const int p = AddPicture(nullptr);
  const TIEBitmap* icon = view.StoredBitmap(view.ObjectRecord(p)->Picture);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(view.ObjectRecord(p)->Picture, view.ObjectRecord(-1)->Picture);
  EXPECT_EQ(icon->Width(), 64);
  EXPECT_EQ(icon->Height(), 64);
  EXPECT_EQ(icon->PixelFormat(), ie24RGB);
  // A use count of 2 is the template plus the new object, both holding the same icon slot.
  EXPECT_EQ(view.StoredBitmapUseCount(view.ObjectRecord(p)->Picture), 2);
}

TEST_F(Objects, NewObjectOwnsItsCopiesByKind) {
  TVectObjectRecord& t = *view.ObjectRecord(-1);
  view.SetObjectText(-1, "Put Your Text Here ");
  t.CharFormats = std::vector<TIECharFormat>(1);
  t.CharFormatIndex = std::vector<std::int32_t>(20, 0);
  // The template's edges are deliberately reversed: Left 50 lies beyond Right 10, and Top 40 lies
  // below Bottom 5.
  t.Left = 50, t.Right = 10, t.Top = 40, t.Bottom = 5;
  struct Case {
    TVectObjectKind kind;
    bool text, formats, ordered;
  } cases[] = {
      {okMemo, true, true, true}, {okText, true, false, true}, {okBox, false, false, true},
      {okLine, false, false, false}, {okPolyLine, false, false, false}, {okRuler, false, false, false},
  };
  for (const Case& c : cases) {
    t.Kind = c.kind;
    TVectObjectRecord* r = view.ObjectRecord(view.AddObjectFromTemplate());
    EXPECT_EQ(r->Text.has_value(), c.text) << int(c.kind);
    if (c.text) {
      EXPECT_EQ(*r->Text, "Put Your Text Here ");
    }
    EXPECT_EQ(r->CharFormats.has_value(), c.formats) << int(c.kind);
    EXPECT_EQ(r->Left, c.ordered ? 10 : 50) << int(c.kind);
    EXPECT_EQ(r->Bottom, c.ordered ? 40 : 5) << int(c.kind);
    // Changing the object leaves the template alone.
    if (r->Text) r->Text->assign("x");
    EXPECT_EQ(*t.Text, "Put Your Text Here ");
  }
}

TEST_F(Objects, AccessorsChangeTheirFieldAndRefreshExceptForTheTemplate) {
  struct Case {
    const char* name;
    std::function<void(TImageVect&, int)> set;
    std::function<bool(const TVectObjectRecord&)> check;
  } cases[] = {
      {"rect", [](TImageVect& v, int h) { v.SetObjectRect(h, 5, 6, 7, 8); },
       [](auto& r) { return r.Left == 5 && r.Top == 6 && r.Right == 7 && r.Bottom == 8; }},
      {"left", [](TImageVect& v, int h) { v.SetObjectLeft(h, 10); },
       [](auto& r) { return r.Left == 10 && r.Right == 73; }},
      {"top", [](TImageVect& v, int h) { v.SetObjectTop(h, -4); },
       [](auto& r) { return r.Top == -4 && r.Bottom == 59; }},
      {"width 1", [](TImageVect& v, int h) { v.SetObjectWidth(h, 1); },
       [](auto& r) { return r.Right == r.Left && r.GetWidth() == 1; }},
      {"height", [](TImageVect& v, int h) { v.SetObjectHeight(h, 10); }, [](auto& r) { return r.Bottom == 9; }},
      {"pen", [](TImageVect& v, int h) { v.SetObjectPenColor(h, 0x123456), v.SetObjectPenWidth(h, 3); },
       [](auto& r) { return r.PenColor == 0x123456 && r.PenWidth == 3; }},
      {"brush", [](TImageVect& v, int h) { v.SetObjectBrushStyle(h, bsSolid); },
       [](auto& r) { return r.BrushStyle == bsSolid; }},
      {"transparency", [](TImageVect& v, int h) { v.SetObjectTransparency(h, 128); },
       [](auto& r) { return r.Transparency == 128; }},
      {"fill style", [](TImageVect& v, int h) { v.SetObjectFillStyle(h, bsClear); },
       [](auto& r) { return r.TextBackStyle == bsClear; }},
      {"user data", [](TImageVect& v, int h) { v.SetObjectUserData(h, "abc", 3); },
       [](auto& r) { return r.UserDataSize() == 3 && std::memcmp(r.UserData.data(), "abc", 3) == 0; }},
      {"font", [](TImageVect& v, int h) {
         TIELogFont f;
         f.SetFaceName("Times New Roman");
         f.Height = -16;
         // SetObjectFont also sets the pen colour, which the check reads back as 0xFF.
         v.SetObjectFont(h, f, 0xFF);
       },
       [](auto& r) { return r.Font && r.Font->FaceName == "Times New Roman" && r.Font->Height == -16 && r.PenColor == 0xFF; }},
      {"kind text", [](TImageVect& v, int h) { v.SetObjectKind(h, okText); },
       [](auto& r) { return r.Kind == okText && r.Font && r.Text && r.Text->empty(); }},
      {"kind memo", [](TImageVect& v, int h) { v.SetObjectKind(h, okMemo); },
       [](auto& r) { return r.Kind == okMemo && r.Font && !r.Text; }},
  };
  for (const Case& c : cases) {
    // Each case runs on its own view, so one case's changes and refresh counts cannot reach
    // another.
    TImageVect v;
    int count = 0;
    v.OnRefresh = [&] { ++count; };
    const int h = v.AddObjectFromTemplate();
    // Dropping the font makes the font and kind setters show that they create a font when none
    // exists.
    v.ObjectRecord(h)->Font.reset();  // so that a font must be made anew
    count = 0;
    c.set(v, h);
    EXPECT_TRUE(c.check(*v.ObjectRecord(h))) << c.name;
    EXPECT_GE(count, 1) << c.name;
    count = 0;
    // The template takes the change but fires no refresh.
    c.set(v, -1);
    EXPECT_EQ(count, 0) << c.name;
    // The memo case is the only one whose check is not applied to the template.
    EXPECT_TRUE(c.name == std::string("kind memo") || c.check(*v.ObjectRecord(-1))) << c.name;
    // Handles that name nothing change nothing.
    for (int bad : {-3, -4, 99}) c.set(v, bad);
    EXPECT_EQ(count, 0) << c.name;
  }
}

TEST_F(Objects, TextLosesCarriageReturnsAndEndsAtNul) {
  const int h = view.AddObjectFromTemplate();
  // Carriage returns are removed, the text ends at an embedded NUL, and bytes above 127 pass
  // through unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      {std::string("ab\0cd", 5), "ab"},
      {"\r\r", ""},
      {"caf\xE9", "caf\xE9"},  // one byte a character
  };
  for (const auto& [in, out] : cases) {
    view.SetObjectText(h, in);
    EXPECT_EQ(view.GetObjectText(h), out);
  }
  // A new text drops the old one's formats.
  view.ObjectRecord(h)->CharFormats = std::vector<TIECharFormat>(2);
  view.ObjectRecord(h)->CharFormatIndex = std::vector<std::int32_t>(3, 1);
  view.SetObjectText(h, "x");
  EXPECT_FALSE(view.ObjectRecord(h)->CharFormats.has_value());
  EXPECT_FALSE(view.ObjectRecord(h)->CharFormatIndex.has_value());
}

TEST_F(Objects, SharedPicturesAreStoredOnceAndFreedAtTheLastUse) {
  auto clip = Painted24(5, 4, Coord);
  const int a = AddPicture(clip.get());
  const int b = AddPicture(clip.get());
  // Both objects made from identical pixels point at one slot.
  const int slot = view.ObjectRecord(a)->Picture;
  EXPECT_EQ(view.ObjectRecord(b)->Picture, slot);
  EXPECT_EQ(view.StoredBitmapUseCount(slot), 2);
  EXPECT_NE(view.StoredBitmap(slot), clip.get());  // the caller keeps its own

  // A picture that differs in one pixel, or only by an alpha channel, is stored apart.
  auto other = Painted24(5, 4, Coord);
  other->SetRGBPixel(4, 3, MakeRGB(0, 0, 0));
  auto withAlpha = Painted24(5, 4, Coord);
  PaintAlpha(*withAlpha, [](int, int) { return 255; });
  EXPECT_NE(view.ObjectRecord(AddPicture(other.get()))->Picture, slot);
  EXPECT_NE(view.ObjectRecord(AddPicture(withAlpha.get()))->Picture, slot);

  // Removing one user only lowers the count; the bitmap is freed when the count reaches zero.
  view.RemoveObject(a);
  EXPECT_EQ(view.ObjectRecord(a), nullptr);
  ASSERT_NE(view.StoredBitmap(slot), nullptr);
  EXPECT_EQ(view.StoredBitmapUseCount(slot), 1);
  view.RemoveObject(b);
  EXPECT_EQ(view.StoredBitmap(slot), nullptr);
  // The freed entry is taken again before the list grows.
  const int count = view.StoredBitmapCount();
  auto next = Solid24(2, 2, MakeRGB(1, 2, 3));
  EXPECT_EQ(view.ObjectRecord(AddPicture(next.get()))->Picture, slot);
  EXPECT_EQ(view.StoredBitmapCount(), count);
}

TEST_F(Objects, WithSharingOffEachObjectHoldsItsOwnCopy) {
  // With sharing off, identical pictures get separate slots, and even the error icon is copied for
  // the object instead of being shared with the template.
  view.ShareBitmaps = false;
  auto clip = Painted24(5, 4, Coord);
  const int a = AddPicture(clip.get());
  const int b = AddPicture(clip.get());
  const int c = AddPicture(nullptr);  // a copy of the template's icon too
  const int pa = view.ObjectRecord(a)->Picture, pb = view.ObjectRecord(b)->Picture;
  const int pc = view.ObjectRecord(c)->Picture;
  EXPECT_NE(pa, pb);
  EXPECT_NE(pc, view.ObjectRecord(-1)->Picture);
  for (int p : {pa, pb, pc}) EXPECT_EQ(view.StoredBitmapUseCount(p), 1);
  EXPECT_EQ(view.StoredBitmap(pc)->Width(), 64);
  view.RemoveObject(a);
  EXPECT_EQ(view.StoredBitmap(pa), nullptr);
  EXPECT_NE(view.StoredBitmap(pb), nullptr);
}

TEST_F(Objects, RecordsStayPutAcrossThe513thAdd) {
  std::vector<TVectObjectRecord*> before;
  // 512 records are filled and their addresses kept, so the 513th add can be seen not to move
  // them.
  for (int i = 0; i < 512; ++i) {
    const int h = view.AddObjectFromTemplate();
    ASSERT_EQ(h, i);
    view.SetObjectLeft(h, i);
    before.push_back(view.ObjectRecord(h));
  }
  EXPECT_EQ(view.AddObjectFromTemplate(), 512);
  EXPECT_EQ(view.ObjectsCount(), 513);
  for (int i = 0; i < 512; ++i) {
    ASSERT_EQ(view.ObjectRecord(i), before[std::size_t(i)]) << i;
    EXPECT_EQ(before[std::size_t(i)]->Left, i);
    // Right = i + 63 confirms the default width of 64 is unchanged on each record.
    EXPECT_EQ(before[std::size_t(i)]->Right, i + 63);
  }
  // The newest object is last in the drawing order.
  EXPECT_EQ(view.DrawingOrder().back(), 512);
}

TEST_F(Objects, RemovedHandlesAreNeverReused) {
  const int a = view.AddObjectFromTemplate();
  const int b = view.AddObjectFromTemplate();
  // Selecting b before removing it shows that removal also drops the handle from the selection.
  view.AddToObjectSelection(b);
  view.RemoveObject(b);
  EXPECT_FALSE(view.IsObjectSelected(b));
  EXPECT_EQ(view.ObjectRecord(-2), nullptr);  // the newest record is gone
  const int c = view.AddObjectFromTemplate();
  // Handle 1 is not reused: the next object gets 2, and the drawing order skips the removed
  // handle.
  EXPECT_EQ(c, 2);
  EXPECT_EQ(view.DrawingOrder(), (std::vector<int>{a, c}));
  refreshes = 0;
  // Calls on a removed handle change nothing and fire no refresh.
  view.SetObjectLeft(b, 5);
  view.RemoveObject(b);
  EXPECT_EQ(refreshes, 0);
}

TEST_F(Objects, SelectionFollowsTheSelectableBit) {
  const int a = view.AddObjectFromTemplate();
  const int b = view.AddObjectFromTemplate();
  std::vector<int> events;
  view.OnSelectObject = [&](int h) { events.push_back(h); };
  view.AddToObjectSelection(b);
  view.AddToObjectSelection(a);
  view.AddToObjectSelection(a);  // already there: nothing
  EXPECT_EQ(view.ObjectSelection(), (std::vector<int>{b, a}));
  EXPECT_TRUE(view.IsObjectSelected(-2));
  // Clearing the selectable bit drops b from the selection.
  view.SetObjectStyleFlags(b, ievsVisible);
  EXPECT_EQ(view.ObjectSelection(), (std::vector<int>{a}));
  view.AddToObjectSelection(b);  // not selectable
  EXPECT_FALSE(view.IsObjectSelected(b));
  view.RemoveFromSelection(b);  // not selected: no event
  // The events are b and a from the two adds, then a b from the style change and a b from the
  // refused add; removing an unselected handle adds none.
  EXPECT_EQ(events, (std::vector<int>{b, a, b, b}));
  view.DeselectAllObjects();
  EXPECT_TRUE(view.ObjectSelection().empty());
}

TEST_F(Objects, PolylinePointsMapOntoTheEdgesWithTiesToEven) {
  const int h = view.AddObjectFromTemplate();
  view.SetObjectKind(h, okPolyLine);
  // Only consecutive repeats collapse: the final {3,3} follows {5,9}, so it stays and the count is
  // 4.
  view.SetPolylinePoints(h, {{1, 1}, {1, 1}, {3, 3}, {3, 3}, {5, 9}, {3, 3}});
  EXPECT_EQ(view.GetPolylinePointCount(h), 4);  // consecutive repeats stored once
  const TVectObjectRecord& r = *view.ObjectRecord(h);
  EXPECT_EQ((TIEEdges{r.Left, r.Top, r.Right, r.Bottom}), (TIEEdges{1, 1, 5, 9}));
  // The stored points' bounds match the rectangle they set, so later rectangles scale relative to
  // 1,1 to 5,9.
  EXPECT_EQ(r.PointsBounds, (TIEEdges{1, 1, 5, 9}));
  // Halve the width: x offsets 0, 2, 4 scale to 0, 1, 2 and y offsets 0, 2, 8 over a height
  // of 8 -> 4 scale to 0, 1, 4; then 3 -> 1.5 and 1 -> 0.5 test the ties.
  view.SetObjectRect(h, 10, 20, 12, 24);
  const std::pair<int, TIEPoint> cases[] = {{0, {10, 20}}, {1, {11, 21}}, {2, {12, 24}}, {3, {11, 21}}};
  for (auto [i, p] : cases) {
    auto q = view.GetPolylinePoint(h, i);
    ASSERT_TRUE(q) << i;
    EXPECT_EQ(q->x, p.x) << i;
    EXPECT_EQ(q->y, p.y) << i;
  }
  view.SetPolylinePoints(h, {{0, 0}, {1, 0}, {3, 0}});
  view.SetObjectRect(h, 0, 7, 2, 7);  // x scale 2/3: 0.667 -> 1, 2.0; the points' height is 0: scale 1.0
  EXPECT_EQ(view.GetPolylinePoint(h, 1)->x, 1);
  EXPECT_EQ(view.GetPolylinePoint(h, 1)->y, 7);
  // Index 3 is past the three points and -1 is below zero; both give no point.
  EXPECT_FALSE(view.GetPolylinePoint(h, 3));
  EXPECT_FALSE(view.GetPolylinePoint(h, -1));
}

TEST_F(Objects, TiesOfThePolylineScaleRoundToEven) {
  const int h = view.AddObjectFromTemplate();
  view.SetObjectKind(h, okPolyLine);
  // Points 0, 1, 3 and 4 span a width of 4, so a rectangle 2 wide gives a scale of 0.5.
  view.SetPolylinePoints(h, {{0, 0}, {1, 0}, {3, 0}, {4, 0}});
  view.SetObjectRect(h, 0, 0, 2, 0);  // scale 0.5: 0.5 -> 0, 1.5 -> 2
  EXPECT_EQ(view.GetPolylinePoint(h, 1)->x, 0);
  EXPECT_EQ(view.GetPolylinePoint(h, 2)->x, 2);
  // 4 * 0.5 = 2 exactly, so no tie is involved here.
  EXPECT_EQ(view.GetPolylinePoint(h, 3)->x, 2);
}

TEST_F(Objects, DeleteAllObjectsKeepsTheTemplateIcon) {
  auto clip = Painted24(5, 4, Coord);
  AddPicture(clip.get());
  AddPicture(nullptr);
  view.AddToObjectSelection(0);
  int changed = 0;
  view.OnObjectsChanged = [&] { ++changed; };
  // One OnObjectsChanged fires for the whole deletion, not one per object.
  view.DeleteAllObjects();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(view.ObjectsCount(), 0);
  EXPECT_EQ(view.RecordCount(), 0);
  EXPECT_TRUE(view.ObjectSelection().empty());
  // Only the template's icon survives, now in slot 0 with a single use.
  EXPECT_EQ(view.StoredBitmapCount(), 1);
  EXPECT_EQ(view.ObjectRecord(-1)->Picture, 0);
  EXPECT_EQ(view.StoredBitmapUseCount(0), 1);
  auto icon = TImageVect::ErrorIcon(64, 64);
  const int p = AddPicture(nullptr);
  // After the deletion, handle numbering starts again at 0.
  EXPECT_EQ(p, 0);
  const TIEBitmap* shown = view.StoredBitmap(view.ObjectRecord(p)->Picture);
  ASSERT_NE(shown, nullptr);
  // Each of the 64 rows holds 64 * 3 bytes of 24-bit pixels, which must match a freshly made 64x64
  // ErrorIcon.
  for (int y = 0; y < 64; ++y) ASSERT_EQ(std::memcmp(shown->RowAddress(y), icon->RowAddress(y), 64 * 3), 0);
}

TEST_F(Objects, PicturesComeThroughTheLoaderHook) {
  const int h = AddPicture(nullptr);
  const int before = view.ObjectRecord(h)->Picture;
  TImageVect::PictureLoader = nullptr;
  // With no loader set, loading fails.
  EXPECT_FALSE(view.LoadObjectPicture(h, "clip.png"));
  TImageVect::PictureLoader = [](const std::string& name) -> std::unique_ptr<TIEBitmap> {
    return name == "clip.png" ? Solid24(3, 2, MakeRGB(9, 9, 9)) : nullptr;
  };
  // A loader that returns null makes the load fail and leaves the object's picture as it was.
  EXPECT_FALSE(view.LoadObjectPicture(h, "broken.png"));
  EXPECT_EQ(view.ObjectRecord(h)->Picture, before);
  EXPECT_TRUE(view.LoadObjectPicture(h, "clip.png"));
  EXPECT_EQ(view.StoredBitmap(view.ObjectRecord(h)->Picture)->Width(), 3);
  // The hook is static, so it is cleared here to keep it from reaching other tests.
  TImageVect::PictureLoader = nullptr;
}

}  // namespace

TEST(ObjectEvents, FirersReachTheirEventsOnlyWhenAssigned) {
  TImageVect view;
  int dummyX = 3, dummyY = 4;
  // Nothing assigned: nothing fires, nothing changes.
  view.DoObjectMoveResize(1, 0x85, dummyX, dummyY);
  view.DoObjectClick(1), view.DoObjectDblClick(1), view.DoObjectOver(1), view.DoNewObject(1);
  EXPECT_EQ(dummyX, 3);
  EXPECT_EQ(dummyY, 4);

  std::vector<std::string> heard;
  // note builds one handler per event that records the event's label together with the handle it
  // received.
  const auto note = [&](const char* what) { return [&heard, what](int h) { heard.push_back(what + std::to_string(h)); }; };
  view.OnObjectClick = note("click");
  view.OnObjectDblClick = note("dbl");
  view.OnObjectOver = note("over");
  view.OnNewObject = note("new");
  view.OnObjectMoveResize = [&](int h, int grip, int& ox, int& oy) {
    heard.push_back("move" + std::to_string(h) + " grip " + std::to_string(grip) + " " + std::to_string(ox) + "," +
                    std::to_string(oy));
    // The move handler receives ox and oy by reference, so whatever it writes is what the caller
    // sees afterwards.
    ox = 0;  // the handler holds the object in its column
    oy += 1;
  };
  int ox = 7, oy = -2;
  // The handler is expected to receive grip 3 from 0x83.
  view.DoObjectMoveResize(5, 0x83, ox, oy);  // the grip's top bit is not part of it
  view.DoObjectClick(5), view.DoObjectDblClick(6), view.DoObjectOver(7), view.DoNewObject(8);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, -1);
  // The events arrive in the order they were fired, each carrying the handle passed to its firer.
  EXPECT_EQ(heard, (std::vector<std::string>{"move5 grip 3 7,-2", "click5", "dbl6", "over7", "new8"}));
}
