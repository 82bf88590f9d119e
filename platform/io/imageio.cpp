#include "imageio.h"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "readers.h"

namespace {

// The whole file, refused when it cannot be held in memory.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > TImageIO::MaxPixelBytes()) return false;
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
  return true;
}

}  // namespace

bool TImageIO::Decode(const std::uint8_t* data, std::size_t size, TIOFileType type, bool paramsOnly) {
  using namespace pictavo::io;
  TIEBitmap fresh;
  TReadRequest r{data, size, &params_, &fresh, paramsOnly};
  bool ok = false;
  switch (type) {
    case ioPNG: ok = ReadPNG(r); break;
    case ioJPEG: ok = ReadJPEG(r); break;
    case ioGIF: ok = ReadGIF(r); break;
    case ioBMP: ok = ReadBMP(r); break;
    case ioPXM: ok = ReadPNM(r); break;
    case ioJP2: ok = ReadJPEG2000(r, true); break;
    case ioJ2K: ok = ReadJPEG2000(r, false); break;
    case ioDICOM: ok = ReadDICOM(r); break;
    case ioRAW: ok = ReadCameraRaw(r); break;
    case ioPCX: ok = ReadPCX(r); break;
    case ioTGA: ok = ReadTGA(r); break;
    case ioPSD: ok = ReadPSD(r); break;
    default: ok = false; break;
  }
  if (!ok || paramsOnly) return ok;
  if (target_ == nullptr) return false;
  fresh.MoveTo(*target_);
  return true;
}

bool TImageIO::Load(const std::string& path, TIOFileType forced, bool paramsOnly) {
  std::vector<std::uint8_t> bytes;
  params_ = TIOParams{};
  aborting_ = true;
  if (!paramsOnly) ReportProgress(0);
  if (!ReadWholeFile(path, bytes)) return false;
  params_.FileSize = bytes.size();
  const TIOFileType detected =
      DetectFileType(bytes.data(), std::min(bytes.size(), kSignatureBytes), bytes.size(), path);
  const TIOFileType type = forced != ioUnknown ? forced : detected;
  params_.FileType = type;
  if (!IsReadableFileType(type)) return paramsOnly && type != ioUnknown ? (aborting_ = false, true) : false;
  const bool ok = Decode(bytes.data(), bytes.size(), type, paramsOnly);
  params_.FileType = type;
  params_.FileSize = bytes.size();
  aborting_ = !ok;
  if (ok && !paramsOnly) ReportProgress(100);
  return ok;
}

bool TImageIO::ReadFileParams(const std::string& path) { return Load(path, ioUnknown, true); }

bool TImageIO::ReadFileByContent(const std::string& path) { return Load(path, ioUnknown, false); }

bool TImageIO::ReadFileByExtension(const std::string& path, int imageIndex) {
  if (imageIndex > 0) {  // every family read here holds one picture
    aborting_ = true;
    return false;
  }
  const TIOFileType type = FileTypeFromExtension(path);
  if (type == ioUnknown) {
    aborting_ = true;
    return false;
  }
  return Load(path, type, false);
}

bool TImageIO::ReadPNGFile(const std::string& path) { return Load(path, ioPNG, false); }

bool TImageIO::ReadPNGStream(std::istream& stream) {
  params_ = TIOParams{};
  aborting_ = true;
  std::vector<std::uint8_t> bytes;
  char buf[65536];
  while (stream.read(buf, sizeof buf) || stream.gcount() > 0) {
    bytes.insert(bytes.end(), buf, buf + stream.gcount());
    if (bytes.size() > MaxPixelBytes()) return false;
  }
  params_.FileSize = bytes.size();
  ReportProgress(0);
  const bool ok = Decode(bytes.data(), bytes.size(), ioPNG, false);
  params_.FileType = ioPNG;
  aborting_ = !ok;
  if (ok) ReportProgress(100);
  return ok;
}
