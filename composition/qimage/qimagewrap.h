// Lends a bitmap's pixels to Qt's drawing without a copy.
#pragma once

#include <QImage>

#include "core/iebitmap.h"

// A QImage over the bitmap's own rows (BGR888, Grayscale8, Indexed8, Mono or RGB32), or a
// null image when the kind has no Qt format. The bitmap is made contiguous first; the image
// is valid while the bitmap keeps its storage.
QImage WrapAsQImage(TIEBitmap& bitmap);
