// The program's table of undo captions and their formatting.
//
// Captions are formatted without the C library's printf: a decimal point is always ".", the
// same under every locale. Each caption id has a type of its own, so a call whose arguments do
// not match the caption's %d, %f and %s conversions does not compile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

// The caption text of a table id, empty for an unknown id.
const char* IEUndoCaptionText(int id);

template <int Id>
struct TIEUndoCaptionId {
  static constexpr int value = Id;
  constexpr operator int() const { return Id; }
};

#define IE_UNDO_CAPTIONS(X)                                                  \
  X(ConvertTo24Bit, 65152, "ConvertTo24Bit")                                 \
  X(Rotate, 65153, "Rotate %f")                                              \
  X(EdgeDetect, 65154, "EdgeDetect")                                         \
  X(AddSoftShadow, 65155, "AddSoftShadow")                                   \
  X(AddInnerShadow, 65156, "AddInnerShadow")                                 \
  X(Crop, 65157, "Crop %d, %d, %d, %d")                                      \
  X(MakeTile, 65158, "MakeTile %d, %d")                                      \
  X(Deinterlace, 65159, "Deinterlace")                                       \
  X(EdgeDetect_Sobel, 65160, "EdgeDetect_Sobel")                             \
  X(AutoSharp, 65168, "AutoSharp %d, %f")                                    \
  X(AdjustBrightnessContrastSaturation, 65169,                               \
    "AdjustBrightnessContrastSaturation %d, %d, %d")                         \
  X(Contrast2, 65170, "Contrast2 %f")                                        \
  X(AdjustSaturation, 65171, "AdjustSaturation %d")                          \
  X(AdjustTint, 65172, "AdjustTint %d")                                      \
  X(Contrast3, 65173, "Contrast3")                                           \
  X(Reflection, 65174, "Reflection %d, %d, %d")                              \
  X(AdjustTemperature, 65175, "AdjustTemperature")                           \
  X(MotionBlur, 65176, "MotionBlur %f, %d, %d")                              \
  X(Resample, 65177, "Resample %d, %d")                                      \
  X(Flip, 65178, "Flip %s")                                                  \
  X(SelCutToClip, 65179, "SelCutToClip")                                     \
  X(Clear, 65180, "Clear")                                                   \
  X(ClearSel, 65181, "ClearSel")                                             \
  X(ConvertTo, 65182, "ConvertTo %d")                                        \
  X(ConvertToPalette, 65183, "ConvertToPalette")                             \
  X(Negative, 65184, "Negative")                                             \
  X(BumpMapping, 65185, "BumpMapping")                                       \
  X(Lens, 65186, "Lens")                                                     \
  X(Wave, 65187, "Wave")                                                     \
  X(Minimum, 65188, "Minimum %d")                                            \
  X(Closing, 65189, "Closing %d")                                            \
  X(Fill, 65190, "Fill (%d, %d, %d)")                                        \
  X(PaintMark, 65191, "PaintMark %d, (%d, %d, %d)")                          \
  X(GammaCorrect, 65192, "GammaCorrect")                                     \
  X(Blur, 65193, "Blur %f")                                                  \
  X(WallisFilter, 65194, "WallisFilter")                                     \
  X(Sharpen, 65195, "Sharpen %d, %d")                                        \
  X(UnsharpMask, 65196, "UnsharpMask %f, %f, %f")                            \
  X(RemoveRedEyes, 65197, "RemoveRedEyes")                                   \
  X(WhiteBalance_AutoWhite, 65198, "WhiteBalance_AutoWhite")                 \
  X(Colorize, 65199, "Colorize %d, %d, %f")                                  \
  X(ApplyFilter, 65214, "ApplyFilter")                                       \
  X(ConvertToGray, 65215, "ConvertToGray")

#define IE_UNDO_CAPTION_ID(name, id, text) inline constexpr TIEUndoCaptionId<id> IECAP_##name{};
IE_UNDO_CAPTIONS(IE_UNDO_CAPTION_ID)
#undef IE_UNDO_CAPTION_ID

namespace ie_detail {

struct TCaptionEntry {
  int id;
  const char* text;
};
#define IE_UNDO_CAPTION_ENTRY(name, id, text) TCaptionEntry{id, text},
inline constexpr TCaptionEntry kCaptionTable[] = {IE_UNDO_CAPTIONS(IE_UNDO_CAPTION_ENTRY)};
#undef IE_UNDO_CAPTION_ENTRY

constexpr const char* CaptionTextOf(int id) {
  for (const TCaptionEntry& e : kCaptionTable)
    if (e.id == id) return e.text;
  return "";
}

// What a caption argument prints as: 'd' integers, 'f' floating-point numbers, 's' text.
template <class T>
constexpr char ConversionOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) return '?';
  else if constexpr (std::is_integral_v<U>) return 'd';
  else if constexpr (std::is_floating_point_v<U>) return 'f';
  else if constexpr (std::is_convertible_v<const U&, std::string_view>) return 's';
  else return '?';
}

// True when the conversions of fmt, in order, are exactly the given ones ("%%" is a percent
// sign, any other conversion is refused).
constexpr bool ConversionsMatch(const char* fmt, const char* wanted, std::size_t n) {
  std::size_t used = 0;
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    if (*p != 'd' && *p != 'f' && *p != 's') return false;
    if (used == n || wanted[used] != *p) return false;
    ++used;
  }
  return used == n;
}

// One formatted argument: its conversion and its text.
struct TCaptionArg {
  char conversion;
  std::string text;
};
std::string FormatInteger(long long v);
std::string FormatFixed2(double v);  // two decimals, "." as the decimal point
// Replaces the conversions of fmt by the texts of args in order.
std::string FormatCaption(const char* fmt, const TCaptionArg* args, std::size_t n);

template <class T>
TCaptionArg CaptionArg(const T& v) {
  constexpr char c = ConversionOf<T>();
  static_assert(c != '?', "an undo caption takes integers, floating-point numbers or text");
  if constexpr (c == 'd') return {c, FormatInteger(static_cast<long long>(v))};
  else if constexpr (c == 'f') return {c, FormatFixed2(static_cast<double>(v))};
  else return {c, std::string(std::string_view(v))};
}

}  // namespace ie_detail

// Formats the caption of an id like IECAP_Rotate with the operation's arguments.
template <int Id, class... Args>
std::string UndoCaption(TIEUndoCaptionId<Id>, const Args&... args) {
  constexpr const char* fmt = ie_detail::CaptionTextOf(Id);
  constexpr char wanted[] = {ie_detail::ConversionOf<Args>()..., '\0'};
  static_assert(ie_detail::ConversionsMatch(fmt, wanted, sizeof...(Args)),
                "the arguments do not match the caption's conversions");
  if constexpr (sizeof...(Args) == 0) {
    return std::string(fmt);
  } else {
    const ie_detail::TCaptionArg formatted[] = {ie_detail::CaptionArg(args)...};
    return ie_detail::FormatCaption(fmt, formatted, sizeof...(Args));
  }
}
