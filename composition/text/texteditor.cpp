/*
 * Places the view's in-place editor over the edited object and forwards format exchanges to the
 * caption editor; the format calls act only while an object is edited and an editor is given.
 */
#include "text/texteditor.h"

#include <algorithm>
#include <climits>

#include "text/textmath.h"
#include "text/textobject.h"

TIETextEditorPlacement PlaceTextEditor(TImageVect& view, TIETextControl& memo) {
  TIETextEditorPlacement out;
  if (view.EditedObject < 0) return out;
  TVectObjectRecord* r = view.ObjectRecord(view.EditedObject);
  if (!r || (r->Kind != okText && r->Kind != okMemo)) return out;
  const TIEDisplayMapping& m = view.Mapping;
  // Edges are sorted and the far ones mapped one past, so the rect covers the last object pixel
  // even for a record stored right to left.
  const int x1 = m.XToView(std::min(r->Left, r->Right)), y1 = m.YToView(std::min(r->Top, r->Bottom));
  const int x2 = m.XToView(std::int64_t(std::max(r->Left, r->Right)) + 1);
  const int y2 = m.YToView(std::int64_t(std::max(r->Top, r->Bottom)) + 1);
  out.Kind = r->Kind;
  if (r->Kind == okText) {
    out.Rect = TIERect{x1, y1, x2, y2};
    const TIEFont f = r->Font ? FontFromLogFont(*r->Font, r->PenColor) : TIEFont{};
    out.FontColor = r->PenColor;
    out.Color = r->BrushStyle == bsClear ? view.Background : r->BrushColor;
    // A description height of 0 takes the whole box: y1 20 and y2 44 give 24.
    out.FontHeight = f.Height == 0 ? std::int64_t(y2) - y1 : textmath::Round64(static_cast<long double>(f.Height) * m.zoomY);
    out.FaceName = f.Name;
    out.FontStyle = f.Style;
    return out;
  }
  // The memo's rect reaches one pixel further, saturated at the int limit.
  out.Rect = TIERect{x1, y1, textmath::Sat(std::int64_t(x2) + 1), textmath::Sat(std::int64_t(y2) + 1)};
  ConfigureMemoControl(memo, *r, false, m.zoomY);
  memo.HasParent = true;
  memo.ControlHeight = static_cast<int>(std::min<std::int64_t>(out.Rect.Height(), INT32_MAX));
  return out;
}

TIEMemoEditCharInfo TextFormatAtCursor(const TImageVect& view, const TIETextControl* editor) {
  if (view.EditedObject < 0 || !editor) return TIEMemoEditCharInfo{};
  return editor->TextFormatAtCursor();
}

bool ApplyTextFormatAtCursor(const TImageVect& view, TIETextControl* editor, const TIEMemoEditCharInfo& info) {
  if (view.EditedObject < 0 || !editor) return false;
  editor->ApplyTextFormatAtCursor(info);
  return true;
}
