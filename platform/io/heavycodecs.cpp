#include "heavycodecs.h"

#include <dlfcn.h>

#include <mutex>

#include "geometry/geometry.h"
#include "rotate/rotate.h"

namespace pictavo::io {
namespace {

using TReadEntry = bool (*)(const TReadRequest*, int family);
using TInterfaceEntry = int (*)();

// Where the build put the module, beside the program; a path fixed when the program is built,
// so that neither the current folder nor the environment can hand the program other code.
#ifndef PICTAVO_CODEC_MODULE
#error "PICTAVO_CODEC_MODULE names the codec module's path"
#endif
constexpr const char* kModulePath = PICTAVO_CODEC_MODULE;

// The module takes the engine's routines from the program it is loaded into. A program that
// calls none of these itself (the open tool) would leave them out of its link, and loading
// the module would then fail: naming them here keeps them in every program that can read.
[[gnu::used]] const void* const kTakenByTheModule[] = {
    reinterpret_cast<const void*>(&FlipBitmap),      reinterpret_cast<const void*>(&QuarterTurnCW8),
    reinterpret_cast<const void*>(&QuarterTurnCCW8), reinterpret_cast<const void*>(&QuarterTurnCW24),
    reinterpret_cast<const void*>(&QuarterTurnCCW24),
};

struct TModule {
  std::mutex lock;
  bool tried = false;
  TReadEntry read = nullptr;
  std::string why;  // when read is null
  std::string path = kModulePath;
};
TModule& Module() {
  static TModule module;
  return module;
}

// Loads the module once; the handle is never closed, since the libraries under it keep
// registrations of their own for the life of the process.
TReadEntry Entry(std::string& why) {
  TModule& m = Module();
  std::lock_guard<std::mutex> hold(m.lock);
  if (!m.tried) {
    m.tried = true;
    const std::string refusal = "the part of the program that reads this type of file ";
    void* handle = ::dlopen(m.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* e = ::dlerror();
      m.why = refusal + "cannot be loaded (" + (e != nullptr ? e : m.path) + ")";
    } else {
      auto version = reinterpret_cast<TInterfaceEntry>(::dlsym(handle, "pictavo_codecs_interface"));
      auto read = reinterpret_cast<TReadEntry>(::dlsym(handle, "pictavo_codecs_read"));
      if (version == nullptr || read == nullptr) m.why = refusal + "is damaged (" + m.path + ")";
      else if (version() != kCodecModuleInterface) m.why = refusal + "belongs to another version (" + m.path + ")";
      else m.read = read;
    }
  }
  if (m.read == nullptr) why = m.why;
  return m.read;
}

}  // namespace

bool ReadThroughCodecModule(THeavyFamily family, const TReadRequest& r) {
  std::string why;
  const TReadEntry read = Entry(why);
  if (read == nullptr) {
    if (r.why != nullptr && r.why->empty()) *r.why = why;
    return false;
  }
  return read(&r, static_cast<int>(family));
}

void UseCodecModuleForTests(const std::string& path) {
  TModule& m = Module();
  std::lock_guard<std::mutex> hold(m.lock);
  m.path = path.empty() ? kModulePath : path;
  m.tried = false;
  m.read = nullptr;
  m.why.clear();
}

}  // namespace pictavo::io
