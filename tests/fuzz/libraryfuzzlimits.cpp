// The limits a fuzz target built on a library runs under, set by the target itself so that
// they match what its reader allows, whatever the runner passes: they come after the runner's
// flags, and the last of a flag counts.
//
// PICTAVO_FUZZ_MALLOC_LIMIT_MB: the largest single allocation. DCMTK reserves the length an
// element claims (up to 4 GB) before it finds that the file is shorter; the pages are never
// written, so the resident limit stays as the runner set it.
#include <cstddef>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> added = {"-malloc_limit_mb=" + std::to_string(PICTAVO_FUZZ_MALLOC_LIMIT_MB)};
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  for (std::string& a : added) args.push_back(a.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}
