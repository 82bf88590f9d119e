// The layers' undo records: length (4 bytes, the whole record), the 16-byte identifier, then the
// layer's fields and, in a full record, its bitmap with palette and alpha.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "layers/layer.h"

void WriteLayerRecord(std::ostream& s, const TIELayer& layer, bool full);
// Reads the body of a record (what follows the identifier, length bytes) into layer. False,
// with the layer unchanged, when the body is damaged.
bool ReadLayerRecord(std::istream& s, std::uint32_t length, TIELayer& layer);
