// Text objects drawn through the fake canvas (cell 12, advance 5 at height -10), and the
// in-place editor's placement.
#include <gtest/gtest.h>

#include "objects/imagevect.h"
#include "text/faketextcanvas.h"
#include "text/texteditor.h"
#include "text/textobject.h"

namespace {

void MakeText(TVectObjectRecord& r, TVectObjectKind kind, const std::string& text) {
  SetTemplateDefaults(r);
  r.Kind = kind;
  r.Text = text;
  r.Font->SetFaceName("Fake");
  r.Font->Height = -10;
  r.PenColor = 0x123456;
  r.Left = 10, r.Top = 20, r.Right = 71, r.Bottom = 119;  // 62 x 100
}

}  // namespace

TEST(TextObject, MemoIsLaidOutInItsBoxAndKeepsItsRecord) {
  TVectObjectRecord r;
  MakeText(r, okMemo, "Put Your Text Here ");
  r.BrushStyle = bsSolid;
  r.BrushColor = 0x00AA00;
  r.BorderStyle = psClear;
  TIEFakeTextCanvas c;
  DrawTextObject(c, 10, 20, 71, 119, r, false, 1.0, 1.0);
  EXPECT_EQ(c.Lines(), "Put Your \nText Here ");
  ASSERT_EQ(c.drawn[0].kind, TIEFakeTextCanvas::Drawn::Rect);
  EXPECT_EQ(c.drawn[0].x2, 72);
  EXPECT_EQ(c.drawn[0].y2, 120);
  EXPECT_EQ(c.drawn[0].brushColor, 0x00AA00u);
  const auto chars = c.Chars();
  EXPECT_EQ(chars[0].x, 11);
  EXPECT_EQ(chars[0].fontColor, 0x123456u);
  EXPECT_EQ(chars[0].brushColor, 0x00AA00u);  // the text's background is the box colour
  EXPECT_EQ(chars[0].brushStyle, bsSolid);    // TextBackStyle
  // The text comes back; the formats the drawing made for itself do not stay.
  EXPECT_EQ(*r.Text, "Put Your Text Here ");
  EXPECT_FALSE(r.CharFormats.has_value());
  EXPECT_FALSE(r.CharFormatIndex.has_value());

  // Own formats are lent and come back as they were; zoom 2 doubles the glyphs.
  r.UniformFont = false;
  TIECharFormat f;
  f.FontName = "Fake";
  f.FontHeight = -20;
  f.FontColor = clRed;
  f.BackStyle = bsClear;
  r.CharFormats = std::vector<TIECharFormat>{f};
  r.CharFormatIndex = std::vector<std::int32_t>(20, 0);
  TIEFakeTextCanvas z;
  DrawTextObject(z, 10, 20, 71, 119, r, false, 2.0, 2.0);
  ASSERT_TRUE(r.CharFormats.has_value());
  EXPECT_EQ(r.CharFormats->size(), 1u);
  EXPECT_EQ(r.CharFormatIndex->size(), 20u);
  for (const auto& d : z.Chars()) {
    EXPECT_EQ(d.font.Height, -40);
    EXPECT_EQ(d.fontColor, clRed);
  }
  // The alpha pass keeps the colours the caller gave (the object's, replaced by grey).
  TIEFakeTextCanvas a;
  DrawTextObject(a, 10, 20, 71, 119, r, true, 1.0, 1.0);
  for (const auto& d : a.Chars()) EXPECT_EQ(d.fontColor, 0x123456u);

  // Not drawn while it is being edited; no text, nothing.
  TIEFakeTextCanvas e;
  DrawTextObject(e, 10, 20, 71, 119, r, false, 1.0, 1.0, TIETextObjectOptions{true, true, 1});
  EXPECT_TRUE(e.drawn.empty());
  r.Text.reset();
  DrawTextObject(e, 10, 20, 71, 119, r, false, 1.0, 1.0);
  EXPECT_TRUE(e.drawn.empty());
}

// A straight text of "abcd": 20 wide, 12 high, in the box 10..71 x 20..119, whose width and
// height the offsets take as x2 - x1 and y2 - y1.
TEST(TextObject, StraightTextIsPlacedByItsAlignment) {
  struct Case {
    std::uint8_t align;
    std::uint8_t pen;
    int ox, oy;
  } cases[] = {
      {0, psClear, 0, 43},
      {0, psSolid, 3, 43},  // pen width 1 + 1 at zoom 1.5, rounded
      {1, psClear, 61 - 20, 43},
      {1, psSolid, 61 - 20 - 3, 43},
      {2, psSolid, (61 - 20) / 2, 43},
      {3, psClear, (61 - 20) / 2, 43},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.align) << " " << int(k.pen));
    TVectObjectRecord r;
    MakeText(r, okText, "abcd");
    r.TextAlign = k.align;
    r.PenStyle = k.pen;
    TIEFakeTextCanvas c;
    DrawTextObject(c, 10, 20, 71, 119, r, false, 1.0, 1.5);
    const auto& s = c.drawn.back();
    ASSERT_EQ(s.kind, TIEFakeTextCanvas::Drawn::String);
    EXPECT_EQ(s.text, "abcd");
    EXPECT_EQ(s.x, 10 + k.ox);
    EXPECT_EQ(s.y, 20 + k.oy);
    EXPECT_EQ(s.brushStyle, bsClear);
    EXPECT_EQ(s.clip, (TIERect{10, 20, 72, 120}));
    EXPECT_EQ(c.drawn.size(), k.pen == psClear ? 1u : 2u);  // the box only with a pen or brush
  }
  // Turned by 90 degrees: sin 1, cos 0 (left: |trunc(12)|; the height offset (99 + 20) div 2).
  TVectObjectRecord r;
  MakeText(r, okText, "abcd");
  r.PenStyle = psClear;
  r.Font->Escapement = 900;
  TIEFakeTextCanvas c;
  DrawTextObject(c, 10, 20, 71, 119, r, false, 1.0, 1.0);
  EXPECT_EQ(c.drawn.back().x, 10 + 12);
  EXPECT_EQ(c.drawn.back().y, 20 + (99 + 20) / 2);
  EXPECT_EQ(c.drawn.back().escapement, 900);
  // Height 0 takes the box's height; zoom scales the rest.
  r.Font->Height = 0;
  DrawTextObject(c, 10, 20, 71, 119, r, false, 1.0, 1.0);
  EXPECT_EQ(c.drawn.back().font.Height, 100);
  r.Font->Height = -10;
  DrawTextObject(c, 10, 20, 71, 119, r, false, 3.0, 1.0);
  EXPECT_EQ(c.drawn.back().font.Height, -30);
  EXPECT_EQ(c.drawn.back().font.Quality, 4);  // FontQuality 0: antialiased
  r.FontQuality = 5;
  DrawTextObject(c, 10, 20, 71, 119, r, false, 1.0, 1.0);
  EXPECT_EQ(c.drawn.back().font.Quality, kNonAntialiasedQuality);
  // Being edited: only the frame one pixel outside the box.
  TIEFakeTextCanvas e;
  DrawTextObject(e, 10, 20, 71, 119, r, false, 1.0, 1.0, TIETextObjectOptions{true, true, 1});
  ASSERT_EQ(e.drawn.size(), 1u);
  EXPECT_EQ(e.drawn[0].kind, TIEFakeTextCanvas::Drawn::Rect);
  EXPECT_EQ(e.drawn[0].brushStyle, bsClear);
  EXPECT_EQ((TIERect{e.drawn[0].x, e.drawn[0].y, e.drawn[0].x2, e.drawn[0].y2}), (TIERect{9, 19, 73, 121}));
}

TEST(TextObject, PathTextStepsAlongThePathTurnedToEachSegment) {
  TVectObjectRecord r;
  MakeText(r, okText, "abcdef");
  r.Left = 0, r.Top = 0, r.Right = 100, r.Bottom = 100;
  // Right along the middle, then down, then back left: 100 + 50 + 50 = 200, a step of 33.
  r.PathPoints = {{0, 0.5}, {1, 0.5}, {1, 1}, {0.5, 1}};
  TIEFakeTextCanvas c;
  DrawTextObject(c, 0, 0, 100, 100, r, false, 1.0, 1.0);
  struct Want {
    int x, y, angle;
  } want[] = {{0, 50, 0}, {33, 50, 0}, {66, 50, 0}, {99, 50, 0}, {100, 82, 2700}, {85, 100, 1800}};
  ASSERT_EQ(c.drawn.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(c.drawn[k].x, want[k].x);
    EXPECT_EQ(c.drawn[k].y, want[k].y);
    EXPECT_EQ(c.drawn[k].escapement, want[k].angle);
    EXPECT_EQ(c.drawn[k].anchor, TIETextAnchor::BaselineCentre);
    EXPECT_EQ(c.drawn[k].text, std::string(1, "abcdef"[k]));
  }
  r.CharAngle = 450;
  TIEFakeTextCanvas f;
  DrawTextObject(f, 0, 0, 100, 100, r, false, 1.0, 1.0);
  for (const auto& d : f.drawn) EXPECT_EQ(d.escapement, 450);
  r.Text = "";
  TIEFakeTextCanvas none;
  DrawTextObject(none, 0, 0, 100, 100, r, false, 1.0, 1.0);
  EXPECT_TRUE(none.drawn.empty());
}

TEST(TextObject, EditorIsPlacedOverTheEditedObject) {
  TImageVect view;
  view.Mapping.zoomX = view.Mapping.zoomY = 2.0;
  view.Background = 0x445566;
  const int h = view.AddObjectFromTemplate();
  view.SetObjectKind(h, okMemo);  // gives it the template's font
  TVectObjectRecord& r = *view.ObjectRecord(h);
  r.Text = "ab";
  r.Left = 10, r.Top = 20, r.Right = 29, r.Bottom = 29;
  r.Font->Height = -12;
  r.TextAlign = 2;
  r.LineSpacing = 3;
  TIETextControl memo;
  EXPECT_EQ(PlaceTextEditor(view, memo).Kind, okNone);  // nothing edited
  EXPECT_EQ(TextFormatAtCursor(view, &memo).Font.Name, TIEFont{}.Name);
  EXPECT_FALSE(ApplyTextFormatAtCursor(view, &memo, TIEMemoEditCharInfo{}));
  view.EditedObject = h;
  TIETextEditorPlacement p = PlaceTextEditor(view, memo);
  EXPECT_EQ(p.Kind, okMemo);
  EXPECT_EQ(p.Rect, (TIERect{20, 40, 61, 61}));
  EXPECT_EQ(memo.Zoom, 2.0);
  EXPECT_EQ(memo.Text, "ab");
  EXPECT_EQ(memo.Alignment, 2);
  EXPECT_EQ(memo.LineSpacing, 3);
  EXPECT_EQ(memo.Font.Height, -12);
  EXPECT_TRUE(memo.HasParent);
  // The format exchange works only while something is edited.
  EXPECT_EQ(TextFormatAtCursor(view, &memo).Font.Height, -12);
  TIEMemoEditCharInfo bold = TextFormatAtCursor(view, &memo);
  bold.Font.Style = fsBold;
  EXPECT_TRUE(ApplyTextFormatAtCursor(view, &memo, bold));
  EXPECT_EQ(memo.TextFormatAtCursor().Font.Style, fsBold);

  r.Kind = okText;
  r.BrushStyle = bsClear;
  p = PlaceTextEditor(view, memo);
  EXPECT_EQ(p.Kind, okText);
  EXPECT_EQ(p.Rect, (TIERect{20, 40, 60, 60}));
  EXPECT_EQ(p.FontHeight, -24);
  EXPECT_EQ(p.Color, 0x445566u);
  EXPECT_EQ(p.FaceName, "Arial");
  r.BrushStyle = bsSolid;
  r.BrushColor = 0x0000AA;
  r.Font->Height = 0;
  r.Font->Weight = 700;
  p = PlaceTextEditor(view, memo);
  EXPECT_EQ(p.Color, 0x0000AAu);
  EXPECT_EQ(p.FontHeight, 20);
  EXPECT_EQ(p.FontStyle, fsBold);
}
