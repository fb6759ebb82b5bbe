/*
 * Turns a unit name typed by the user into the path of an existing file, trying the name as
 * written, then in any case, then the same two steps with the extension added; when nothing fits,
 * the input comes back unchanged, so the caller's own open reports the failure.
 */
#include "cli/unit_file_name.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace morvia {

namespace fs = std::filesystem;

namespace {

char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameWithoutCase(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t k = 0; k < A.size(); ++k)
    if (LowerAscii(A[k]) != LowerAscii(B[k])) return false;
  return true;
}

bool IsFile(const fs::path& P) {
  std::error_code ec;
  return fs::is_regular_file(P, ec);
}

// The file of Folder named Name in any case, the first in name order.
std::optional<fs::path> FileInAnyCase(const fs::path& Folder, const std::string& Name) {
  std::error_code ec;
  // A bare "classes" has an empty folder, which cannot be opened, so "." is read instead; the
  // result is still joined to the empty folder and carries no "./".
  fs::directory_iterator it(Folder.empty() ? fs::path(".") : Folder, ec);
  if (ec) return std::nullopt;
  std::optional<std::string> best;
  for (const fs::directory_entry& e : it) {
    std::string name = e.path().filename().string();
    // Directory order is unspecified, so the smallest name is kept: CLASSES.dcu wins over
    // Classes.dcu. The file check comes last, after the cheaper comparisons.
    if (!SameWithoutCase(name, Name) || (best && name >= *best) || !IsFile(e.path())) continue;
    best = std::move(name);
  }
  if (!best) return std::nullopt;
  return Folder / *best;
}

}  // namespace

std::string FindUnitFileName(const std::string& Given) {
  std::error_code ec;
  const fs::path given(Given);
  // symlink_status does not follow links, so a link whose target is gone also counts as existing
  // and is returned as written.
  if (Given.empty() || fs::exists(fs::symlink_status(given, ec)) || !given.has_filename()) return Given;
  const fs::path folder = given.parent_path();
  const std::string name = given.filename().string();
  if (std::optional<fs::path> p = FileInAnyCase(folder, name)) return p->string();
  // Keeps Classes.dcu from being looked for as Classes.dcu.dcu; the size test keeps the
  // subtraction from wrapping on shorter names.
  if (name.size() >= 4 && SameWithoutCase(name.substr(name.size() - 4), ".dcu")) return Given;
  const fs::path withExtension = folder / (name + ".dcu");
  if (IsFile(withExtension)) return withExtension.string();
  if (std::optional<fs::path> p = FileInAnyCase(folder, name + ".dcu")) return p->string();
  return Given;
}

}  // namespace morvia
