// fuzz_used_units: the input holds two or three unit images (see
// SplitImages). They are written to a folder of their own as Main.dcu,
// UsedA.dcu and UsedB.dcu and the first is listed from there, so that the
// used units load on demand through the search, version and stamp checks,
// and imported types and values resolve across units.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_common.h"

using namespace morvia;
using namespace morvia::fuzz;

namespace {

// The folder of this process, removed at exit.
class ImageFolder {
 public:
  ImageFolder() {
    std::string base = (std::filesystem::temp_directory_path() / "morvia-fuzz-XXXXXX").string();
    if (!mkdtemp(base.data())) Fault("cannot create a temporary folder");
    path_ = base;
  }
  ~ImageFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(int K) const { return (path_ / kUsedUnitFileNames[K]).string(); }
  // Writes image K, or removes its file when there is none; a file that
  // already holds the image is left as it is.
  void Write(int K, const std::vector<uint8_t>* Image) {
    Slot& slot = slots_[K];
    if (Image ? slot.Present && slot.Bytes == *Image : !slot.Present) return;
    std::string name = File(K);
    slot.Present = false;
    if (!Image) {
      std::error_code ec;
      std::filesystem::remove(name, ec);
      return;
    }
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(Image->data()), static_cast<std::streamsize>(Image->size()));
    f.close();
    if (!f) Fault("cannot write a unit image");
    slot.Present = true;
    slot.Bytes = *Image;
  }

 private:
  struct Slot {
    bool Present = false;
    std::vector<uint8_t> Bytes;
  };
  std::filesystem::path path_;
  Slot slots_[kMaxUsedUnitImages];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > kMaxInput) return -1;
  static ImageFolder folder;
  std::vector<std::vector<uint8_t>> images = SplitImages(Data, Size);
  if (images.empty()) return 0;
  // The listed unit is read from memory; the used units only from their files.
  folder.Write(0, nullptr);
  for (int k = 1; k < kMaxUsedUnitImages; ++k)
    folder.Write(k, static_cast<size_t>(k) < images.size() ? &images[static_cast<size_t>(k)] : nullptr);

  const std::string main = folder.File(0);
  ListingResult first = ListUnitImage(images[0], main, DefaultOptions());
  RequireCleanThreadState();
  ListUnitImage(images[0], main, AllOptions());
  RequireCleanThreadState();
  if (OncePerOptionSet) return 0;
  ListingResult again = ListUnitImage(images[0], main, DefaultOptions());
  RequireCleanThreadState();
  RequireSameListing(first, again, "a listing after a listing with every option on differs from the first");
  for (const char* name : {"UsedA", "UsedB"}) {
    FindUsedUnit(name, 0, main, DefaultOptions());
    RequireCleanThreadState();
  }
  return 0;
}
