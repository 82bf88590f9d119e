// The program's table of undo captions and their formatting.
#pragma once

#include <cstdio>
#include <string>

// The caption text of a table id, empty for an unknown id.
const char* IEUndoCaptionText(int id);

namespace ie_detail {
std::string PrepareCaptionFormat(const char* fmt);  // "%f" prints two decimals
}

// Formats a caption like "Rotate %f" with the operation's arguments.
template <class... Args>
std::string FormatUndoCaption(const char* fmt, Args... args) {
  const std::string f = ie_detail::PrepareCaptionFormat(fmt);
  if constexpr (sizeof...(Args) == 0) {
    return std::string(fmt);
  } else {
    char buf[512];
    std::snprintf(buf, sizeof buf, f.c_str(), args...);
    return std::string(buf);
  }
}
template <class... Args>
std::string UndoCaption(int id, Args... args) {
  return FormatUndoCaption(IEUndoCaptionText(id), args...);
}

enum : int {
  IECAP_ConvertTo24Bit = 65152,
  IECAP_Rotate = 65153,
  IECAP_EdgeDetect = 65154,
  IECAP_AddSoftShadow = 65155,
  IECAP_AddInnerShadow = 65156,
  IECAP_Crop = 65157,
  IECAP_MakeTile = 65158,
  IECAP_Deinterlace = 65159,
  IECAP_EdgeDetect_Sobel = 65160,
  IECAP_AutoSharp = 65168,
  IECAP_AdjustBrightnessContrastSaturation = 65169,
  IECAP_Contrast2 = 65170,
  IECAP_AdjustSaturation = 65171,
  IECAP_AdjustTint = 65172,
  IECAP_Contrast3 = 65173,
  IECAP_Reflection = 65174,
  IECAP_AdjustTemperature = 65175,
  IECAP_MotionBlur = 65176,
  IECAP_Resample = 65177,
  IECAP_Flip = 65178,
  IECAP_SelCutToClip = 65179,
  IECAP_Clear = 65180,
  IECAP_ClearSel = 65181,
  IECAP_ConvertTo = 65182,
  IECAP_ConvertToPalette = 65183,
  IECAP_Negative = 65184,
  IECAP_BumpMapping = 65185,
  IECAP_Lens = 65186,
  IECAP_Wave = 65187,
  IECAP_Minimum = 65188,
  IECAP_Closing = 65189,
  IECAP_Fill = 65190,
  IECAP_PaintMark = 65191,
  IECAP_GammaCorrect = 65192,
  IECAP_Blur = 65193,
  IECAP_WallisFilter = 65194,
  IECAP_Sharpen = 65195,
  IECAP_UnsharpMask = 65196,
  IECAP_RemoveRedEyes = 65197,
  IECAP_WhiteBalance_AutoWhite = 65198,
  IECAP_Colorize = 65199,
  IECAP_ApplyFilter = 65214,
  IECAP_ConvertToGray = 65215,
};
