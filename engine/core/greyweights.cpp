/*
 * Builds the grey weights from the global settings' red, green and blue percentages.
 */
#include "greyweights.h"

#include "globalsettings.h"

TIEGreyWeights::TIEGreyWeights() {
  const TIEGlobalSettings& s = GlobalSettings();
  r = s.RedWeight;
  g = s.GreenWeight;
  b = s.BlueWeight;
}
