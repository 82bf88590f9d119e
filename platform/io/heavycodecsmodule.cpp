// The codec module's entry points (see heavycodecs.h), reached through dlsym. A failure to
// find memory goes out as std::bad_alloc, which the program's read turns into its refusal
// as it does for the readers built into it.
#include "heavycodecs.h"

extern "C" {

__attribute__((visibility("default"))) int pictavo_codecs_interface() { return pictavo::io::kCodecModuleInterface; }

__attribute__((visibility("default"))) bool pictavo_codecs_read(const pictavo::io::TReadRequest* r, int family) {
  using namespace pictavo::io;
  switch (static_cast<THeavyFamily>(family)) {
    case THeavyFamily::JPEG2000File: return ReadJPEG2000(*r, true);
    case THeavyFamily::JPEG2000Codestream: return ReadJPEG2000(*r, false);
    case THeavyFamily::DICOM: return ReadDICOM(*r);
    case THeavyFamily::CameraRaw: return ReadCameraRaw(*r);
  }
  return false;
}

}  // extern "C"
