// Drawing the text objects of the editing view: the multi-line boxes through the caption
// layout, the single-line texts straight (turned by their escapement) or along their path.
#pragma once

#include "objects/vectobject.h"
#include "text/textcanvas.h"
#include "text/textcontrol.h"

struct TIETextObjectOptions {
  bool ZoomObjectsWidth = true;
  bool Edited = false;   // the object is the one being edited in place: its editor shows it
  double PenWidth = 1;   // the pen width the drawing uses (already scaled)
};

// Draws an okText or okMemo object whose edges are (x1, y1)..(x2, y2) in canvas pixels
// (inclusive, in order). Colours are the record's: the alpha pass replaces them before it
// calls. A memo lends its text and formats for the drawing and gets them back unchanged.
void DrawTextObject(TIETextCanvas& canvas, int x1, int y1, int x2, int y2, TVectObjectRecord& r, bool drawingAlpha,
                    double zoomY, double zoomX, const TIETextObjectOptions& options = {});

// The memo object's settings in an editor control: text and formats are copied.
void ConfigureMemoControl(TIETextControl& t, const TVectObjectRecord& r, bool drawingAlpha, double zoom);

// The object's font description as the platform's font: style bits from weight (700 and up
// bold), italic, underline and strike-out.
TIEFont FontFromLogFont(const TIELogFont& lf, TColor color);
