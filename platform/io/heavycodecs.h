// The readers built on the large codec libraries (JPEG 2000, DICOM, camera raw) live in a
// module of their own, loaded the first time a file of theirs is read: a program that opens a
// JPEG or a PNG does not pay for mapping and relocating some thirty libraries it never calls.
// The module resolves what it uses of the engine and the readers against the program itself.
#pragma once

#include <string>

#include "readers.h"

namespace pictavo::io {

enum class THeavyFamily { JPEG2000File, JPEG2000Codestream, DICOM, CameraRaw };

// The read through the module; a module that is missing or cannot be loaded refuses the file
// with the reason.
bool ReadThroughCodecModule(THeavyFamily family, const TReadRequest& r);

// Changed whenever TReadRequest, TIOParams or TIEBitmap change shape, so that a module left
// from another build is refused rather than called.
inline constexpr int kCodecModuleInterface = 2;

// The tests load the module from another path (empty: the program's own); never from input.
void UseCodecModuleForTests(const std::string& path);

}  // namespace pictavo::io
