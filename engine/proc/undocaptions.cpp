#include "undocaptions.h"

#include <utility>

namespace {
const std::pair<int, const char*> kCaptions[] = {
    {65152, "ConvertTo24Bit"},
    {65153, "Rotate %f"},
    {65154, "EdgeDetect"},
    {65155, "AddSoftShadow"},
    {65156, "AddInnerShadow"},
    {65157, "Crop %d, %d, %d, %d"},
    {65158, "MakeTile %d, %d"},
    {65159, "Deinterlace"},
    {65160, "EdgeDetect_Sobel"},
    {65168, "AutoSharp %d, %f"},
    {65169, "AdjustBrightnessContrastSaturation %d, %d, %d"},
    {65170, "Contrast2 %f"},
    {65171, "AdjustSaturation %d"},
    {65172, "AdjustTint %d"},
    {65173, "Contrast3"},
    {65174, "Reflection %d, %d, %d"},
    {65175, "AdjustTemperature"},
    {65176, "MotionBlur %f, %d, %d"},
    {65177, "Resample %d, %d"},
    {65178, "Flip %s"},
    {65179, "SelCutToClip"},
    {65180, "Clear"},
    {65181, "ClearSel"},
    {65182, "ConvertTo %d"},
    {65183, "ConvertToPalette"},
    {65184, "Negative"},
    {65185, "BumpMapping"},
    {65186, "Lens"},
    {65187, "Wave"},
    {65188, "Minimum %d"},
    {65189, "Closing %d"},
    {65190, "Fill (%d, %d, %d)"},
    {65191, "PaintMark %d, (%d, %d, %d)"},
    {65192, "GammaCorrect"},
    {65193, "Blur %f"},
    {65194, "WallisFilter"},
    {65195, "Sharpen %d, %d"},
    {65196, "UnsharpMask %f, %f, %f"},
    {65197, "RemoveRedEyes"},
    {65198, "WhiteBalance_AutoWhite"},
    {65199, "Colorize %d, %d, %f"},
    {65214, "ApplyFilter"},
    {65215, "ConvertToGray"},
};
}  // namespace

const char* IEUndoCaptionText(int id) {
  for (const auto& [k, text] : kCaptions)
    if (k == id) return text;
  return "";
}

std::string ie_detail::PrepareCaptionFormat(const char* fmt) {
  std::string out;
  for (const char* p = fmt; *p; ++p) {
    if (p[0] == '%' && p[1] == 'f') {
      out += "%.2f";
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += "%%";
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}
