// The Pascal form compiles: that of the golden units of the Pascal cases, and
// of a few real units with the units they use, with the Free Pascal compiler
// in Delphi mode (its own System, none of its other runtime units) where it
// is installed; the tests skip where it is not.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "golden/golden_case.h"
#include "support/test_support.h"

namespace morvia::testing {

namespace {

namespace fs = std::filesystem;

// What a command writes to its standard output; empty when it fails.
std::string CommandOutput(const std::string& Command) {
  std::string out;
  if (std::FILE* p = ::popen((Command + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (::pclose(p) != 0) out.clear();
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The compiler and a folder with only its System and the unit Delphi mode
// loads with it (its other runtime units would stand in for the units
// compiled), and an empty Variants, which it loads for published Variant
// properties.
class Compiler {
 public:
  Compiler() {
    const std::string version = CommandOutput("fpc -iV");
    if (version.empty()) return;
    const std::string target = CommandOutput("fpc -iTP") + "-" + CommandOutput("fpc -iTO");
    for (const char* root : {"/usr/lib/x86_64-linux-gnu/fpc", "/usr/lib/fpc", "/usr/local/lib/fpc"}) {
      const fs::path rtl = fs::path(root) / version / "units" / target / "rtl";
      std::error_code ec;
      if (!fs::exists(rtl / "system.ppu", ec)) continue;
      for (const char* unit : {"system", "objpas"})
        for (const char* ext : {".ppu", ".o"}) fs::create_symlink(rtl / (std::string(unit) + ext), shim_.Path() / (std::string(unit) + ext), ec);
      std::ofstream(shim_.Path() / "variants.pas") << "unit Variants;\ninterface\nimplementation\nend.\n";
      found_ = true;
      return;
    }
  }
  bool Found() const { return found_; }

  // Compiles the unit file Unit of Dir, with Dir's units on the unit path;
  // empty when it compiles, else the compiler's first error.
  std::string Compile(const fs::path& Dir, const std::string& Unit) const {
    const fs::path log = Dir / "fpc.log";
    const std::string cmd = "cd '" + Dir.string() + "' && fpc -n -Mdelphi -vew -Fu'" + shim_.Path().string() +
                            "' -Fu. -FU. '" + Unit + "' > '" + log.string() + "' 2>&1";
    if (std::system(cmd.c_str()) == 0) return {};
    std::ifstream in(log);
    std::string first, line;
    while (std::getline(in, line))
      if (line.find("Error: ") != std::string::npos || line.find("Fatal: ") != std::string::npos) {
        first = line;
        break;
      }
    return first.empty() ? "the compiler failed" : first;
  }

 private:
  TempDir shim_;
  bool found_ = false;
};

const Compiler& TheCompiler() {
  static const Compiler c;
  return c;
}

std::string Text(const TTextList& Lines) {
  std::string s;
  for (std::string_view l : Lines) {
    s += l;
    s.push_back('\n');
  }
  return s;
}

// The unit's name, from the first line of its Pascal form.
std::string UnitNameOf(const std::string& Pascal) {
  std::smatch m;
  return std::regex_search(Pascal, m, std::regex("^unit ([A-Za-z0-9_]+)")) ? m[1].str() : std::string();
}

// Writes the Pascal form of a unit file as NAME.pas (its unit's name, in
// lower case as the compiler looks for it) into Dir; the name.
std::string WritePascal(const fs::path& Dir, const ListingResult& R) {
  const std::string text = Text(R.Pascal);
  std::string name = UnitNameOf(text);
  std::string file = name;
  for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::ofstream(Dir / (file + ".pas"), std::ios::binary) << text;
  return file + ".pas";
}

// The units the uses clauses of a Pascal form name, in lower case.
std::vector<std::string> UsesOf(const std::string& Text) {
  std::vector<std::string> out;
  static const std::regex uses("\nuses\n([^;]*);");
  for (auto it = std::sregex_iterator(Text.begin(), Text.end(), uses); it != std::sregex_iterator(); ++it) {
    std::stringstream list((*it)[1].str());
    for (std::string name; std::getline(list, name, ',');) {
      name.erase(0, name.find_first_not_of(" \n"));
      name.erase(name.find_last_not_of(" \n") + 1);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      out.push_back(name);
    }
  }
  return out;
}

ListingOptions PascalOptions() {
  ListingOptions o;
  o.Pascal = true;
  o.Text = false;
  return o;
}

// Cases whose synthetic units no compiler would have made, and why.
const std::map<std::string, std::string>& Exempt() {
  static const std::map<std::string, std::string> cases = {
      {"PascalClass", "its class implements interfaces without the methods of IUnknown"},
      {"PascalInterfaces", "its interface's property reads a method that takes a parameter"},
      {"PascalImportedAlias", "its units use each other in their interface parts"},
      {"PascalSampleTruncated", "no unit is read"},
  };
  return cases;
}

TEST(PascalCompile, GoldenUnits) {
  if (!TheCompiler().Found()) GTEST_SKIP() << "fpc is not installed";
  size_t compiled = 0;
  for (const GoldenEntry& e : GoldenCases()) {
    GoldenCase c;
    c.Name = e.Name;
    e.Build(c);
    if (!c.Pascal || Exempt().count(c.Name)) continue;
    SCOPED_TRACE(c.Name);
    TempDir units, sources;
    for (const auto& [file, image] : c.UsedUnits) units.Write(file, image);
    // The used units' Pascal forms beside the unit's.
    for (const auto& [file, image] : c.UsedUnits) WritePascal(sources.Path(), ListUnitFile(units.File(file), PascalOptions()));
    const ListingResult r = ListUnitFile(units.Write(c.Name + ".dcu", c.Image), PascalOptions());
    const std::string main = WritePascal(sources.Path(), r);
    // A unit whose used units the case does not give cannot compile.
    bool whole = true;
    for (const std::string& used : UsesOf(Text(r.Pascal))) whole = whole && fs::exists(sources.Path() / (used + ".pas"));
    if (!whole) continue;
    EXPECT_EQ(TheCompiler().Compile(sources.Path(), main), "");
    ++compiled;
  }
  EXPECT_GT(compiled, 10u);
}

// A real unit and the units it uses from its folder (the generated ones,
// System and SysInit left to the compiler's own).
std::string CompileWithUsedUnits(const fs::path& Folder, const std::string& UnitFile) {
  ListingSession session;
  ListingOptions o = PascalOptions();
  o.Library.ExtraDirs = {Folder.string()};
  std::map<std::string, fs::path> files;  // lower-case unit name -> file
  for (const auto& f : fs::directory_iterator(Folder)) {
    std::string stem = f.path().stem().string(), ext = f.path().extension().string();
    for (char& ch : stem) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".dcu") files.emplace(stem, f.path());
  }
  TempDir sources;
  std::set<std::string> done = {"system", "sysinit"};
  std::vector<fs::path> todo = {Folder / UnitFile};
  std::string main;
  while (!todo.empty()) {
    const fs::path next = todo.back();
    todo.pop_back();
    ListingResult r = session.ListUnitFile(next.string(), o);
    if (r.Failed()) return next.string() + ": " + (r.Error ? r.Error->Line() : "not listed");
    const std::string written = WritePascal(sources.Path(), r);
    if (main.empty()) main = written;
    for (const std::string& name : UsesOf(Text(r.Pascal))) {
      if (!done.insert(name).second) continue;
      auto f = files.find(name);
      if (f == files.end()) return "the unit " + name + " is not in " + Folder.string();
      todo.push_back(f->second);
    }
  }
  return TheCompiler().Compile(sources.Path(), main);
}

TEST(PascalCompile, CorpusUnits) {
  if (!TheCompiler().Found()) GTEST_SKIP() << "fpc is not installed";
  const fs::path lib5 = CorpusDir().empty() ? fs::path() : CorpusDir() / "v5/Moobylicious+delphi5compiler/lib";
  const fs::path lib6 = CorpusDir67().empty() ? fs::path() : CorpusDir67() / "v6/earthsiege2+borland-cpp-ide/LIB/Obj";
  const std::vector<std::pair<fs::path, std::string>> units = {
      {lib5, "contnrs.dcu"}, {lib5, "forms.dcu"}, {lib6, "CONTNRS.DCU"}, {lib6, "REGISTRY.DCU"}};
  size_t compiled = 0;
  for (const auto& [folder, file] : units) {
    std::error_code ec;
    if (folder.empty() || !fs::exists(folder / file, ec)) continue;
    SCOPED_TRACE((folder / file).string());
    EXPECT_EQ(CompileWithUsedUnits(folder, file), "");
    ++compiled;
  }
  if (compiled == 0) GTEST_SKIP() << "no corpus";
}

}  // namespace

}  // namespace morvia::testing
