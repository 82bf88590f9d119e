// The caption layout against a canvas with fixed metrics: a font of height -10 advances 5 a
// character, rises 10 and falls 2 (cell 12) with 2 of internal leading, so every break and
// position below follows from the layout rules alone.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "text/faketextcanvas.h"
#include "text/textcontrol.h"

namespace {

constexpr int kX = 100, kY = 50;  // where the boxes are painted

TIETextControl Control(const std::string& text, std::uint8_t align = 0) {
  TIETextControl t;
  t.Text = text;
  t.Font.Name = "Fake";
  t.Font.Height = -10;
  t.Font.Color = 0x112233;
  t.CharBrush = {clWhite, bsClear};
  t.Alignment = align;
  t.InitCharFormats();
  return t;
}

// The x of every drawn character that is not a gap space, box-relative.
std::vector<int> GlyphXs(const TIEFakeTextCanvas& c, int x = kX) {
  std::vector<int> v;
  for (const auto& d : c.Chars()) v.push_back(d.x - x);
  return v;
}

TIECharFormat Format(std::int32_t height, std::uint8_t style = 0, std::uint8_t align = 0) {
  TIECharFormat f;
  f.FontName = "Fake";
  f.FontHeight = height;
  f.FontStyle = style;
  f.FontColor = clBlack;
  f.BackColor = clWhite;
  f.BackStyle = bsClear;
  f.Alignment = align;
  return f;
}

}  // namespace

// The text area of a 62-wide box is 60 wide: "Put Your Te" fits (the 11th character ends at
// 55, and 50 + 5 + 2 < 60), "Put Your Tex" does not, so the line breaks after the space.
TEST(TextLayout, BreaksAfterTheLastSpaceBeforeTheCharacterThatDoesNotFit) {
  TIETextControl t = Control("Put Your Text Here ");
  t.CollectText = true;
  TIEFakeTextCanvas c;
  t.PaintText(c, kX, kY, 62, 100);
  EXPECT_EQ(c.Lines(), "Put Your \nText Here ");
  EXPECT_EQ(t.CollectedText, "Put Your \nText Here ");
  const auto chars = c.Chars();
  ASSERT_EQ(chars.size(), 19u);
  // Baseline: area top (1) + line height 12 - internal leading 2; the next line 12 lower.
  EXPECT_EQ(chars[0].y, kY + 11);
  EXPECT_EQ(chars[9].y, kY + 23);
  EXPECT_EQ(chars[9].x, kX + 1);  // "Text" starts the second line at the area's left
  EXPECT_EQ(t.PosX[9], 1);
  EXPECT_EQ(t.PosY[9], 13);
  // Clipped to the text area, lifted at the end.
  EXPECT_EQ(chars[0].clip, (TIERect{kX + 1, kY + 1, kX + 61, kY + 99}));
  EXPECT_FALSE(c.clip.has_value());
  // One pixel narrower and "Put Your Te" no longer fits: the break point does not move.
  TIEFakeTextCanvas c2;
  t.PaintText(c2, kX, kY, 59, 100);
  EXPECT_EQ(c2.Lines(), "Put Your \nText Here ");
}

TEST(TextLayout, LongWordBreaksWhereItStopsFittingAndANarrowBoxShowsNothing) {
  TIETextControl t = Control("abcdefghijklmnop");
  TIEFakeTextCanvas c;
  t.PaintText(c, kX, kY, 30, 100);  // W 28: five characters a line
  EXPECT_EQ(c.Lines(), "abcde\nfghij\nklmno\np");

  TIETextControl narrow = Control("P abc");
  narrow.BoxBrush = {clWhite, bsSolid};
  TIEFakeTextCanvas n;
  narrow.PaintText(n, kX, kY, 8, 100);  // W 6: not even 'P' fits
  ASSERT_EQ(n.drawn.size(), 1u);        // only the box
  EXPECT_EQ(n.drawn[0].kind, TIEFakeTextCanvas::Drawn::Rect);
  EXPECT_EQ(n.drawn[0].x2, kX + 8);
  EXPECT_EQ(n.drawn[0].y2, kY + 100);

  TIEFakeTextCanvas tiny;
  narrow.PaintText(tiny, kX, kY, 1, 100);  // below 2: nothing at all
  EXPECT_TRUE(tiny.drawn.empty());
}

// "abc" (15 wide) on one line of a 62-wide box: W 60, x0 1.
TEST(TextLayout, EachAlignmentPlacesTheLine) {
  struct Case {
    std::uint8_t align;
    int firstX;  // box-relative
  } cases[] = {
      {0, 1},
      {1, 1 + (60 - 1 - 15 - 1)},  // one pixel plus x0 short of the area's right edge
      {2, 1 + (60 - 1 - 15) / 2},
      {3, 1},  // the text's last line is never justified
      {9, 1},  // unknown: left
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.align));
    TIETextControl t = Control("abc", k.align);
    TIEFakeTextCanvas c;
    t.PaintText(c, kX, kY, 62, 40);
    EXPECT_EQ(GlyphXs(c), (std::vector<int>{k.firstX, k.firstX + 5, k.firstX + 10}));
  }
  // A trailing space or line feed does not count in the line's width.
  for (const char* text : {"abc ", "abc\nd"}) {
    SCOPED_TRACE(text);
    TIETextControl t = Control(text, 1);
    TIEFakeTextCanvas c;
    t.PaintText(c, kX, kY, 62, 40);
    EXPECT_EQ(c.Chars()[0].x - kX, 44);
  }
}

// "aaa bbb ccc ddd": the space after "ccc" does not fit and stays on the first line, which is
// justified over W / (x0 + w + 1) = 60 / 57 (w = 55, the trailing space left out).
TEST(TextLayout, JustifiedLinesSpreadAndTheLastLineOfAParagraphDoesNot) {
  TIETextControl t = Control("aaa bbb ccc ddd", 3);
  TIEFakeTextCanvas c;
  t.PaintText(c, kX, kY, 62, 40);
  for (int k = 0; k < 12; ++k) {
    const int expect = 1 + static_cast<int>((300 * k + 28) / 57);  // nearest, no halves here
    EXPECT_EQ(t.PosX[k], expect) << k;
  }
  for (int k = 12; k < 15; ++k) EXPECT_EQ(t.PosX[k], 1 + 5 * (k - 12)) << k;
  // Gaps are filled with spaces in the character's format, one every pixel: 'b' at index 5
  // sits at 26 where 'b' at 4 ended at 21 + 5 = 26 (none), 'a' at 2 at 11 after 5 + 5 = 10.
  int gapSpaces = 0;
  for (const auto& d : c.Chars())
    if (d.ch == ' ' && d.x - kX == 1 + 10) ++gapSpaces;
  EXPECT_EQ(gapSpaces, 1);

  // Lines that end the text or a paragraph keep their spacing, trailing space or not.
  const char* lastLines[] = {"aaa bbb", "aaa bbb ", "aaa bbb\nccc", "aaa bbb \nccc", "aaa bbb ccc \nddd"};
  for (const char* text : lastLines) {
    SCOPED_TRACE(text);
    TIETextControl u = Control(text, 3);
    TIEFakeTextCanvas d;
    u.PaintText(d, kX, kY, 62, 60);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(u.PosX[k], 1 + 5 * k) << k;
  }
}

TEST(TextLayout, ZoomTwoDoublesPositionsCaretAndFontHeights) {
  TIETextControl one = Control("Put Your Text Here ");
  one.CaretIndex = 12;
  TIEFakeTextCanvas c1;
  one.PaintText(c1, kX, kY, 62, 100);

  TIETextControl two = Control("Put Your Text Here ");
  two.CaretIndex = 12;
  two.Zoom = 2.0;
  two.BoxBrush = {clWhite, bsSolid};
  TIEFakeTextCanvas c2;
  two.PaintText(c2, kX, kY, 62, 100);

  ASSERT_EQ(c2.drawn[0].kind, TIEFakeTextCanvas::Drawn::Rect);
  EXPECT_EQ(c2.drawn[0].x2, kX + 124);
  EXPECT_EQ(c2.drawn[0].y2, kY + 200);
  for (std::size_t i = 0; i < one.PosX.size(); ++i) {
    EXPECT_EQ(two.PosX[i], 2 * one.PosX[i]) << i;
    EXPECT_EQ(two.PosY[i], 2 * one.PosY[i]) << i;
  }
  EXPECT_EQ(two.CaretX, 2 * one.CaretX);
  EXPECT_EQ(two.CaretY, 2 * one.CaretY);
  EXPECT_EQ(two.CaretHeight, 2 * one.CaretHeight);
  // The glyphs: same characters at doubled offsets from the box, heights doubled. Spaces
  // joining the cells come between them (the clear brush shows nothing of them).
  std::vector<TIEFakeTextCanvas::Drawn> glyphs;
  const auto all = c2.Chars();
  for (std::size_t k = 0; k < all.size(); ++k) {
    EXPECT_EQ(all[k].font.Height, -20);
    EXPECT_EQ(all[k].clip, (TIERect{kX + 2, kY + 2, kX + 122, kY + 198}));
  }
  const auto ones = c1.Chars();
  std::size_t j = 0;
  for (const auto& g : ones) {
    // Find the glyph at the doubled place among the zoomed draws.
    bool found = false;
    for (; j < all.size(); ++j)
      if (all[j].x == kX + 2 * (g.x - kX) && all[j].y == kY + 2 * (g.y - kY) && all[j].ch == g.ch) {
        found = true;
        ++j;
        break;
      }
    EXPECT_TRUE(found) << g.ch;
  }
}

TEST(TextLayout, MixedFontsShareTheTallestCharactersBaseline) {
  TIETextControl t = Control("aBc");
  t.SetCharFormat(1, Format(-20));  // ascent 20, cell 25, leading 5
  TIEFakeTextCanvas c;
  t.PaintText(c, kX, kY, 200, 100);
  const auto chars = c.Chars();
  ASSERT_EQ(chars.size(), 3u);
  for (const auto& d : chars) EXPECT_EQ(d.y, kY + 1 + 25 - 5);
  EXPECT_EQ(chars[1].font.Height, -20);
  EXPECT_EQ(chars[2].font.Height, -10);
  EXPECT_EQ(GlyphXs(c), (std::vector<int>{1, 6, 16}));  // 'B' advances 10

  // With a fixed line height the font's metrics give way: no leading, lines 30 + 4 apart.
  TIETextControl f = Control("ab\ncd");
  f.FixedLineHeight = 30;
  f.LineSpacing = 4;
  TIEFakeTextCanvas fc;
  f.PaintText(fc, kX, kY, 200, 100);
  const auto fchars = fc.Chars();
  ASSERT_EQ(fchars.size(), 4u);
  EXPECT_EQ(fchars[0].y, kY + 1 + 30);
  EXPECT_EQ(fchars[2].y, kY + 1 + 34 + 30);
  EXPECT_EQ(f.PosY[3], 1 + 34);
}

TEST(TextLayout, EqualFormatsShareOneRecordAndUseCountsOnlyGrow) {
  TIETextControl t = Control("abcd");
  ASSERT_EQ(t.CharFormats->size(), 1u);
  EXPECT_EQ((*t.CharFormats)[0].UseCount, 4);
  TIECharFormat bold = Format(-10, fsBold);
  t.SetCharFormat(0, bold);
  bold.UseCount = 7;  // not part of the comparison
  t.SetCharFormat(2, bold);
  ASSERT_EQ(t.CharFormats->size(), 2u);
  EXPECT_EQ((*t.CharFormats)[1].UseCount, 2);
  EXPECT_EQ((*t.CharFormats)[0].UseCount, 4);
  EXPECT_EQ((*t.CharFormatIndex)[0], 1);
  EXPECT_EQ((*t.CharFormatIndex)[2], 1);
  EXPECT_EQ(t.FindCharFormat(Format(-10, fsItalic)), -1);
  // A format the defaults already have is found again.
  t.SetCharFormat(0, t.DefaultFormat());
  EXPECT_EQ((*t.CharFormatIndex)[0], 0);
  EXPECT_EQ(t.CharFormats->size(), 2u);
  EXPECT_EQ(t.GetCharFormat(99)->FontStyle, 0);  // clamped to the last character
  EXPECT_EQ(t.GetCharFormat(-5)->FontStyle, 0);
  EXPECT_EQ(t.GetCharFormat(2)->FontStyle, fsBold);
  EXPECT_FALSE(Control("").GetCharFormat(0).has_value());
  // A bold character is measured in its own format: one wider.
  TIEFakeTextCanvas c;
  t.PaintText(c, kX, kY, 200, 40);
  EXPECT_EQ(GlyphXs(c), (std::vector<int>{1, 6, 11, 17}));
}

TEST(TextLayout, FormatsAreAppliedUnlessUniformAndColoursStayInTheAlphaPass) {
  TIETextControl t = Control("ab");
  TIECharFormat red = Format(-10);
  red.FontColor = clRed;
  red.BackColor = clBlue;
  red.BackStyle = bsSolid;
  t.SetCharFormat(1, red);
  struct Case {
    bool uniform, alpha;
    TColor font1, brush1;
    std::uint8_t style1;
  } cases[] = {
      {false, false, clRed, clBlue, bsSolid},
      {true, false, 0x112233, clWhite, bsClear},
      {false, true, 0x112233, 0x777777, bsSolid},  // the box brush's colour stays
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.uniform << k.alpha);
    t.UniformFont = k.uniform;
    t.AlphaPass = k.alpha;
    t.BoxBrush = {0x777777, bsClear};
    TIEFakeTextCanvas c;
    t.PaintText(c, kX, kY, 200, 40);
    const auto chars = c.Chars();
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[1].fontColor, k.font1);
    EXPECT_EQ(chars[1].brushColor, k.brush1);
    EXPECT_EQ(chars[1].brushStyle, k.style1);
  }
}

TEST(TextLayout, CaretSitsAtTheLeftEdgeOfItsCharacterOrAfterTheLastOne) {
  struct Case {
    const char* text;
    int caret;
    std::int64_t x, y;
  } cases[] = {
      {"abc", 0, 1, 1},   {"abc", 2, 11, 1},  {"abc", 3, 16, 1},
      {"ab\ncd", 2, 11, 1},  // at the line feed: after 'b'
      {"ab\ncd", 3, 1, 13}, {"ab\ncd", 5, 11, 13},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.text << " " << k.caret);
    TIETextControl t = Control(k.text);
    t.CaretIndex = k.caret;
    TIEFakeTextCanvas c;
    t.PaintText(c, kX, kY, 200, 40);
    EXPECT_EQ(t.CaretX, k.x);
    EXPECT_EQ(t.CaretY, k.y);
    EXPECT_EQ(t.CaretHeight, 12);
    // Hit testing finds the caret position back.
    EXPECT_EQ(t.CharIndexAt(k.x, k.y + 3), k.caret);
  }
  TIETextControl empty = Control("");
  empty.Font.Height = 0;
  TIEFakeTextCanvas c;
  empty.PaintText(c, kX, kY, 200, 40);
  EXPECT_EQ(empty.CaretX, 1);
  EXPECT_EQ(empty.CaretY, 1);
  EXPECT_EQ(empty.CaretHeight, 11);  // the default size
}

TEST(TextLayout, SelectedCharactersAreDrawnInverted) {
  TIETextControl t = Control("abc");
  t.SelStart = 1;
  t.SelEnd = 2;
  TIEFakeTextCanvas c;
  t.PaintText(c, kX, kY, 200, 40);
  const auto chars = c.Chars();
  EXPECT_EQ(chars[0].fontColor, 0x112233u);
  EXPECT_EQ(chars[1].fontColor, 0xEEDDCCu);
  EXPECT_EQ(chars[1].brushColor, 0x000000u);
  EXPECT_EQ(chars[1].brushStyle, bsSolid);
  EXPECT_EQ(chars[2].fontColor, 0x112233u);
  EXPECT_EQ(chars[2].brushStyle, bsClear);
}

TEST(TextLayout, MarginsAndCollectedTextStopAtTheAreasBottom) {
  TIETextControl t = Control("Put Your Text Here ");
  t.Margins[0] = 10;  // of 100: x0 = 11, W = 88
  t.Margins[1] = 25;  // of 30: 7.5 rounds to 8, so y0 = 9 and H = round(22.5) - 2 = 20
  t.CollectText = true;
  TIEFakeTextCanvas c;
  t.PaintText(c, kX, kY, 100, 30);
  EXPECT_EQ(c.Chars()[0].x, kX + 11);
  EXPECT_EQ(c.Chars()[0].clip, (TIERect{kX + 11, kY + 9, kX + 99, kY + 29}));
  // 88 wide holds 17 characters: "Put Your Text " then "Here "; the second baseline
  // (9 + 12 + 10 = 31) is below the area's bottom (9 + 20), so collection stops there.
  EXPECT_EQ(t.CollectedText, "Put Your Text \n");
}

TEST(TextLayout, BadInputIsDrawnSafely) {
  {
    SCOPED_TRACE("embedded NUL ends the text");
    TIETextControl t = Control(std::string("ab\0cd", 5));
    EXPECT_EQ(t.Length(), 2);
    TIEFakeTextCanvas c;
    t.PaintText(c, kX, kY, 200, 40);
    EXPECT_EQ(c.Lines(), "ab");
  }
  {
    SCOPED_TRACE("control characters are spaces");
    TIETextControl t = Control("a\tb\x7f");
    TIEFakeTextCanvas c;
    t.PaintText(c, kX, kY, 200, 40);
    EXPECT_EQ(c.Lines(), "a b ");
  }
  {
    SCOPED_TRACE("height 0 gets the default size");
    TIETextControl t = Control("ab");
    t.SetCharFormat(0, Format(0));
    TIEFakeTextCanvas c;
    t.PaintText(c, kX, kY, 200, 40);
    EXPECT_EQ(GlyphXs(c), (std::vector<int>{1, 6}));  // 11 / 2 = 5
  }
  {
    SCOPED_TRACE("enormous heights");
    for (std::int32_t h : {INT_MIN, INT_MAX, -2000000000}) {
      TIETextControl t = Control("ab");
      t.SetCharFormat(1, Format(h));
      TIEFakeTextCanvas c;
      t.PaintText(c, kX, kY, 200, 40);
      EXPECT_EQ(c.Lines(), "a");  // 'b' cannot fit: the layout stops
    }
    TIETextControl t = Control("a\nb\nc");
    t.FixedLineHeight = INT_MAX;
    t.LineSpacing = INT_MAX;
    TIEFakeTextCanvas c;
    t.PaintText(c, kX, kY, 200, 40);
    EXPECT_EQ(t.PosY[4], 1 + 2 * (2 * std::int64_t(INT_MAX)));  // no wrap
    TIETextControl z = Control("ab");
    z.Zoom = 1e300;
    TIEFakeTextCanvas zc;
    z.PaintText(zc, kX, kY, 200, 40);
    z.Zoom = 0;
    z.PaintText(zc, kX, kY, 200, 40);
  }
  {
    SCOPED_TRACE("format indices outside the list read as format 0");
    TIETextControl t = Control("abc");
    (*t.CharFormatIndex)[1] = 99;
    (*t.CharFormatIndex)[2] = -4;
    TIEFakeTextCanvas c;
    t.PaintText(c, kX, kY, 200, 40);
    EXPECT_EQ(GlyphXs(c), (std::vector<int>{1, 6, 11}));
  }
  {
    SCOPED_TRACE("empty text paints only the box");
    TIETextControl t = Control("");
    t.Pen = {clRed, psSolid};
    TIEFakeTextCanvas c;
    t.PaintText(c, kX, kY, 20, 20);
    ASSERT_EQ(c.drawn.size(), 1u);
    EXPECT_EQ(c.drawn[0].penColor, clRed);
  }
  {
    SCOPED_TRACE("a text changed without preparing its formats");
    TIETextControl t = Control("ab");
    t.Text = "abcdef";
    TIEFakeTextCanvas c;
    t.PaintText(c, kX, kY, 200, 40);
    EXPECT_EQ(c.Lines(), "abcdef");
  }
}

TEST(TextLayout, FontSizesConvertAtNinetySixPerInch) {
  TIEFont f;
  f.SetSize(12);
  EXPECT_EQ(f.Height, -16);
  EXPECT_EQ(f.Size(), 12);
  f.SetSize(8);
  EXPECT_EQ(f.Height, -11);
  EXPECT_EQ(f.Size(), 8);
  f.SetSize(9);  // 12 exactly
  EXPECT_EQ(f.Height, -12);
  f.SetSize(INT64_MAX);
  EXPECT_EQ(f.Height, INT32_MIN);
}

TEST(TextLayout, FormatAtCursorGoesToTheSelectionAndAlignmentToItsParagraph) {
  TIETextControl t = Control("ab\ncd\nef");
  TIEMemoEditCharInfo info = t.TextFormatAtCursor();
  EXPECT_EQ(info.Font.Name, "Fake");
  EXPECT_EQ(info.Font.Height, -10);
  int repaints = 0;
  t.OnRepaint = [&] { ++repaints; };
  t.SelStart = 4;
  t.SelEnd = 5;
  t.CaretIndex = 5;
  info.Font.Style = fsBold;
  info.Alignment = 2;
  t.ApplyTextFormatAtCursor(info);
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(t.GetCharFormat(4)->FontStyle, fsBold);
  EXPECT_EQ(t.GetCharFormat(3)->FontStyle, 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.GetCharFormat(i)->Alignment, (i >= 3 && i <= 5) ? 2 : 0) << i;
  EXPECT_EQ(t.TextFormatAtCursor().Alignment, 2);
  EXPECT_EQ(t.TextFormatAtCursor().Font.Style, fsBold);
}

TEST(TextLayout, AnAutoSizedEditorGrowsToTheLineThatFallsBelowItsArea) {
  TIETextControl t = Control("a\nb\nc");
  t.AutoSize = true;
  TIEFakeTextCanvas drawing;
  t.PaintText(drawing, 0, 0, 100, 20);  // no parent: a drawing never grows
  EXPECT_EQ(drawing.Lines(), "a\nb\nc");
  EXPECT_EQ(t.ControlHeight, 0);
  t.HasParent = true;
  t.Zoom = 2.0;
  TIEFakeTextCanvas editor;
  t.PaintText(editor, 0, 0, 100, 20);
  // The area ends at 1 + 18; "b" sits on baseline 23 and falls 2 below it: (23 + 2 + 12) x 2.
  EXPECT_EQ(editor.Lines(), "a\nb");
  EXPECT_EQ(t.ControlHeight, 74);
}
