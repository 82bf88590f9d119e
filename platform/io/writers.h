// The format writers behind TImageIO's Write*File: each writes a 24-bit picture to an open
// descriptor and returns false on any failure of its library or of the output.
#pragma once

#include "imageio.h"

namespace pictavo::io {

bool WriteBMP(int fd, const TIEBitmap& picture, int dpiX, int dpiY);
bool WriteGIF(int fd, const TIEBitmap& picture);
bool WriteJPEG(int fd, const TIEBitmap& picture, const TImageIO::TSaveParams& params);

}  // namespace pictavo::io
