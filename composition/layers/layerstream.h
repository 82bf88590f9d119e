// The layers' undo records: length (4 bytes, the whole record), the 16-byte identifier, then the
// layer's fields and, in a full record, its bitmap with palette and alpha.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "layers/layer.h"

#include <memory>

void WriteLayerRecord(std::ostream& s, const TIELayer& layer, bool full);
// Reads the body of a record (what follows the identifier, length bytes) into layer. False,
// with the layer unchanged, when the body is damaged or its bitmap could not have its memory.
bool ReadLayerRecord(std::istream& s, std::uint32_t length, TIELayer& layer);

// The same in two steps, so that several records can all be read before any layer changes:
// everything that can fail happens in the parse, the apply only moves what was read.
struct TIELayerRecordData {
  TIELayer fields{nullptr, nullptr, false};
  std::unique_ptr<TIEBitmap> bitmap;  // a full record's
};
bool ParseLayerRecord(std::istream& s, std::uint32_t length, TIELayerRecordData& out);
void ApplyLayerRecord(TIELayerRecordData& data, TIELayer& layer);
