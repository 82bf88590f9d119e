// The codec module's entry points (see heavycodecs.h), reached through dlsym. A failure to
// find memory goes out as std::bad_alloc, which the program's read turns into its refusal
// as it does for the readers built into it.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include "heavycodecs.h"

namespace {

// The DICOM reader registers the toolkit's decoders on its first file and keeps them. The
// module's statics end before the toolkit's (it was loaded after it), so this hands them back
// while the toolkit's list of them still stands; unregistered decoders are passed over.
struct TDicomDecodersReturned {
  ~TDicomDecodersReturned() {
    DcmRLEDecoderRegistration::cleanup();
    DJDecoderRegistration::cleanup();
    DJLSDecoderRegistration::cleanup();
  }
} dicomDecodersReturned;

}  // namespace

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
