// Binary PPM/PGM reading and writing, so every tool in a comparison reads and writes the same
// uncompressed file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/iebitmap.h"

bool ReadPNM(const std::string& path, TIEBitmap& out);  // P6 gives ie24RGB, P5 ie8g
bool WritePNM(const std::string& path, TIEBitmap& bmp);  // ie24RGB as P6, ie8g as P5, ieCIELab as raw P6 bytes, others via 24 bits
// Red and blue change places in pixels of three bytes: the file's order to the bitmap's and
// back. d may be s.
void SwapRedBlue(std::uint8_t* d, const std::uint8_t* s, std::size_t pixels);
