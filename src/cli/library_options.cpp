/*
 * Matches one argument against the options that say where used units are found and stores its
 * value in the caller's settings; on NotOne both the settings and the position are left alone, so
 * a command's own loop can go on to try its other options.
 */
#include "cli/library_options.h"

namespace morvia {

TOptionTake TakeLibraryOption(const std::vector<std::string>& Args, size_t& K, TLibrarySettings& Library,
                              std::ostream& Err) {
  const std::string& a = Args[K];
  std::string* into = nullptr;
  std::string dir;
  if (a == "--delphi-root")
    into = &Library.DelphiRoot;
  else if (a == "--search-path")
    into = &Library.SearchPath;
  else if (a == "-I")
    into = &dir;
  if (into) {
    if (K + 1 >= Args.size()) {
      Err << "morvia: " << ShownText(a) << " needs a value\n";
      return TOptionTake::Failed;
    }
    *into = Args[++K];
    // Folders given with -I add up in the order given, while a repeated --delphi-root or
    // --search-path replaces the value before it.
    if (into == &dir) Library.ExtraDirs.push_back(std::move(dir));
    return TOptionTake::Taken;
  }
  if (a.size() > 2 && a.compare(0, 2, "-I") == 0) {
    Library.ExtraDirs.push_back(a.substr(2));
    return TOptionTake::Taken;
  }
  if (a == "--ignore-stamps" || a == "--no-ignore-stamps") {
    Library.IgnoreStamps = a == "--ignore-stamps";
    return TOptionTake::Taken;
  }
  return TOptionTake::NotOne;
}

}  // namespace morvia
