// Where the view's in-place text editor goes and how it is set up: a single-line edit over a
// straight text, the caption editor over a memo. Geometry and settings only; typing, the
// caret's movement and the selection belong to the editor widget.
#pragma once

#include <string>

#include "core/ierect.h"
#include "objects/imagevect.h"
#include "text/textcontrol.h"

struct TIETextEditorPlacement {
  TVectObjectKind Kind = okNone;  // okText, okMemo, or okNone when nothing is edited
  TIERect Rect;                   // view coordinates
  // The single-line edit's settings.
  TColor FontColor = clBlack;
  TColor Color = clWhite;         // the control's colour
  std::int64_t FontHeight = 0;
  std::string FaceName;
  std::uint8_t FontStyle = 0;
};

// Lays the editor over view.EditedObject; a memo's settings, text and formats go into memo.
TIETextEditorPlacement PlaceTextEditor(TImageVect& view, TIETextControl& memo);

// The format at the editor's caret while view edits a text (editor being its caption editor);
// an empty exchange record otherwise.
TIEMemoEditCharInfo TextFormatAtCursor(const TImageVect& view, const TIETextControl* editor);
// While view edits a text: the font to the selection or the insertion point, the alignment to
// the paragraph when it differs; the editor then repaints. False when nothing is edited.
bool ApplyTextFormatAtCursor(const TImageVect& view, TIETextControl* editor, const TIEMemoEditCharInfo& info);
