// Switches of the JPEG writer for tests.
#pragma once

namespace pictavo::io {

// Whether WriteJPEG may hand the library its Y, Cb and Cr planes ready made (on by default).
// Off, every save goes the library's own way from the BGR rows; tests write both ways and
// compare the files byte for byte.
void SetJpegOwnPlanesForTests(bool enabled);

}  // namespace pictavo::io
