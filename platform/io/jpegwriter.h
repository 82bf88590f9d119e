// Switches of the JPEG writer for tests.
#pragma once

namespace pictavo::io {

// How WriteJPEG hands the picture to the library. Library: the BGR rows, which it converts,
// samples, transforms and codes itself. Planes: Y, Cb and Cr planes converted and sampled
// here. Coefficients (the default): for baseline files with the standard tables the
// quantised DCT coefficients are made here too and the library only codes them (optimised
// or progressive files then take the planes). Every road writes the same bytes; smoothing
// always takes the library's.
enum class TJpegRoad { Library, Planes, Coefficients };
void SetJpegRoadForTests(TJpegRoad road);
// Whether our roads gave the library's own bytes on the small picture the writer tries them
// on once a process (when they do not, every file takes the library's road).
bool JpegOwnRoadsAgree();

}  // namespace pictavo::io
