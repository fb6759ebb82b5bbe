// fuzz_used_units: the input holds a unit image and up to two used units
// with their names (see SplitImages). The used units are written to a folder
// of their own, and the first image is listed as Main.dcu of that folder, so
// that the used units load on demand through the search, version and stamp
// checks, and imported types and values resolve across units. The first
// image is also written as a file of a folder of its own, and the reference
// index built of it and the units it uses (not in the replay's runs of one
// listing per option set: the sweep writes that file for every input).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "fuzz_common.h"
#include "listing/reference_index.h"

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
  std::string File(const std::string& Name) const { return (path_ / (Name + ".dcu")).string(); }
  std::string Folder() const { return path_.string(); }

  // The first image as Main.dcu of a folder of its own.
  std::string IndexedMain(const std::vector<uint8_t>& Bytes) const {
    const std::filesystem::path dir = path_ / "indexed";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string file = (dir / "Main.dcu").string();
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    f.close();
    if (!f) Fault("cannot write a unit image");
    return file;
  }

  // Makes the folder hold exactly the used units of Images; files that
  // already hold their image are left as they are.
  void Hold(const std::vector<UnitImage>& Images) {
    std::map<std::string, const std::vector<uint8_t>*> wanted;
    for (size_t k = 1; k < Images.size(); ++k) wanted[Images[k].Name] = &Images[k].Bytes;
    for (auto it = written_.begin(); it != written_.end();) {
      if (wanted.count(it->first)) {
        ++it;
        continue;
      }
      std::error_code ec;
      std::filesystem::remove(File(it->first), ec);
      it = written_.erase(it);
    }
    for (const auto& [name, bytes] : wanted) {
      auto at = written_.find(name);
      if (at != written_.end() && at->second == *bytes) continue;
      std::ofstream f(File(name), std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      f.close();
      if (!f) Fault("cannot write a unit image");
      written_[name] = *bytes;
    }
  }

 private:
  std::filesystem::path path_;
  std::map<std::string, std::vector<uint8_t>> written_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > kMaxInput) return -1;
  static ImageFolder folder;
  std::vector<UnitImage> images = SplitImages(Data, Size);
  if (images.empty()) return 0;
  // The listed unit is read from memory; the used units only from their files.
  folder.Hold(images);

  const std::string main = folder.File("Main");
  ListingResult first = ListUnitImage(images[0].Bytes, main, DefaultOptions());
  RequireCleanThreadState();
  ListUnitImage(images[0].Bytes, main, AllOptions());
  RequireCleanThreadState();
  if (OncePerOptionSet) return 0;
  ReferenceIndexOptions index;
  index.Paths = {folder.IndexedMain(images[0].Bytes)};
  index.Jobs = 1;
  index.Listing = DefaultOptions();
  index.Listing.Library.ExtraDirs = {folder.Folder()};
  BuildReferenceIndex(index);
  RequireCleanThreadState();
  ListingResult again = ListUnitImage(images[0].Bytes, main, DefaultOptions());
  RequireCleanThreadState();
  RequireSameListing(first, again, "a listing after a listing with every option on differs from the first");
  for (size_t k = 1; k < images.size(); ++k) {
    FindUsedUnit(images[k].Name, 0, 0, main, DefaultOptions());
    RequireCleanThreadState();
  }
  return 0;
}
