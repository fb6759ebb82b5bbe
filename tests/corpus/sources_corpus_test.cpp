// The listings of real units read as their sources do: every declaration of
// the interface part of a unit's source (in ../shared/sources) is in the
// unit's declarations model with its kind, its parameters and types, its
// ancestor, members, visibility, accessors and value. MORVIA_SOURCES_MISSES
// set in the environment prints every difference to standard error, each
// line after the variable's value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "listing/listing_api.h"
#include "output/options.h"
#include "support/pascal_source.h"
#include "support/test_support.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;
using testing::PasDecl;
using testing::PasLiteral;
using testing::PasParam;

std::string Lower(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string ReadText(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A unit file with its source: in a folder of sources that mirrors the
// unit's folder (Flat: all sources in one folder), the same name in any case.
struct Pair {
  fs::path Unit, Source;
};

std::vector<Pair> PairsUnder(const fs::path& Units, const fs::path& Sources, bool Flat) {
  std::vector<Pair> out;
  std::error_code ec;
  if (!fs::is_directory(Units, ec) || !fs::is_directory(Sources, ec)) return out;
  std::map<fs::path, std::map<std::string, fs::path>> sourcesIn;  // folder -> lower-case stem -> file
  for (const auto& e : fs::recursive_directory_iterator(Sources))
    if (e.is_regular_file() && Lower(e.path().extension().string()) == ".pas")
      sourcesIn[e.path().parent_path()][Lower(e.path().stem().string())] = e.path();
  for (const auto& e : fs::recursive_directory_iterator(Units)) {
    if (!e.is_regular_file() || Lower(e.path().extension().string()) != ".dcu") continue;
    const fs::path folder = Flat ? Sources : Sources / fs::relative(e.path().parent_path(), Units);
    auto in = sourcesIn.find(folder);
    if (in == sourcesIn.end()) continue;
    auto s = in->second.find(Lower(e.path().stem().string()));
    if (s != in->second.end()) out.push_back(Pair{e.path(), s->second});
  }
  std::sort(out.begin(), out.end(), [](const Pair& A, const Pair& B) { return A.Unit < B.Unit; });
  return out;
}

testing::PasConditions ConditionsFor(int Generation) {
  testing::PasConditions c;
  c.Defines = {"MSWINDOWS", "WIN32", Generation == 6 ? "VER140" : "VER150"};
  c.CompilerVersion = Generation == 6 ? 14 : 15;
  return c;
}

// Type names that stand for one type: the aliases and distinct types that
// the sources declare (a distinct type of an ordinal or a string is its
// base type in the unit), each name taken to the type it is made from as
// the unit's own source declares it, else as the first source that
// declares it; the compiler's own aliases; and an open array of const for
// one of TVarRec.
class TypeNames {
 public:
  explicit TypeNames(const TypeNames* Outer = nullptr) : outer_(Outer) {
    if (!Outer)
      for (auto [alias, type] : {std::pair{"string", "ansistring"},
                                 {"char", "ansichar"},
                                 {"pchar", "pansichar"},
                                 {"longint", "integer"},
                                 {"longword", "cardinal"}})
        Add(alias, type);
  }
  void Add(const std::string& Alias, const std::string& Type) {
    const std::string a = Lower(Alias), t = Lower(Type.substr(Type.rfind('.') + 1));
    if (a != t) target_.emplace(a, t);
  }
  // The name at the end of the chain of aliases from N; for a chain that
  // comes round (units that name each other's types), the least name of the
  // round.
  std::string Root(std::string N) const {
    std::vector<std::string> seen;
    for (;;) {
      if (auto at = std::find(seen.begin(), seen.end(), N); at != seen.end()) return *std::min_element(at, seen.end());
      seen.push_back(N);
      const std::string* t = Target(N);
      if (!t) return N;
      N = *t;
    }
  }
  // A type's text with its names lower case, unit names left out and
  // aliases replaced by the type they stand for.
  std::string Canonical(std::string_view T) const {
    std::vector<std::string> parts;
    for (size_t k = 0; k < T.size();) {
      const char c = T[k];
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
        size_t b = k;
        while (k < T.size() && (std::isalnum(static_cast<unsigned char>(T[k])) || T[k] == '_')) ++k;
        // A unit's name before a dot is left out.
        if (k + 1 < T.size() && T[k] == '.' && T[k + 1] != '.') {
          ++k;
          continue;
        }
        parts.push_back(Root(Lower(T.substr(b, k - b))));
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++k;
      } else {
        parts.push_back(std::string(1, c));
        ++k;
      }
    }
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
    for (size_t at = s.find("of const"); at != std::string::npos; at = s.find("of const", at + 1))
      s.replace(at, 8, "of tvarrec");
    return s;
  }
  bool Same(std::string_view Source, std::string_view Listed) const {
    if (Source.empty()) return Listed.empty() || Lower(Listed) == "void";
    return Canonical(Source) == Canonical(Listed);
  }

 private:
  const std::string* Target(const std::string& N) const {
    auto it = target_.find(N);
    if (it != target_.end()) return &it->second;
    return outer_ ? outer_->Target(N) : nullptr;
  }

  const TypeNames* outer_;
  std::map<std::string, std::string> target_;
};

struct Figures {
  size_t Units = 0, Unscanned = 0;
  size_t Decls = 0, Found = 0, RightKind = 0, InInterface = 0;
  size_t Routines = 0, SameHeadings = 0;        // routines, methods and procedural types
  size_t Methods = 0, SameMethods = 0;          // of those, the methods
  size_t Bindings = 0, SameBindings = 0;        // routines and methods of classes and objects
  size_t Ancestors = 0, RightAncestor = 0;      // classes, objects and interfaces
  size_t Implementing = 0, SameInterfaces = 0;  // classes that implement interfaces
  size_t Members = 0, MembersFound = 0, RightVisibility = 0;
  size_t ExtraMembers = 0;                   // listed members that the source does not declare
  size_t Accessors = 0, RightAccessors = 0;  // properties that name accessors
  size_t Typed = 0, RightType = 0;           // variables, fields, typed constants, properties of a named type
  size_t Literals = 0, RightValue = 0;       // constants with a literal value
  size_t ValuesOfTypesNotFound = 0;          // literals not compared: the type's unit is not there
  size_t Enums = 0, SameEnumNames = 0;
  std::vector<std::string> Misses;  // what did not match, one line each
};

class Comparer {
 public:
  Comparer(const TypeNames& Names, Figures& F) : names_(Names), f_(F) {}

  void Unit(const std::string& Name, const std::vector<PasDecl>& Source, const std::vector<DeclInfo>& Model,
            const UnitDiffFacts& Facts) {
    unit_ = Name;
    byName_.clear();
    used_.clear();
    for (const DeclInfo& d : Model) byName_.emplace(Lower(d.Name), &d);
    interfaces_.clear();
    for (const ClassInterfacesInfo& c : Facts.ClassInterfaces) interfaces_[c.AddrIndex] = &c.Interfaces;
    for (const PasDecl& s : Source) Top(s);
  }

 private:
  void Miss(const PasDecl& S, const std::string& What) {
    f_.Misses.push_back(unit_ + ":" + std::to_string(S.Line) + ": " + S.Name + ": " + What);
  }

  static bool Has(const std::vector<std::string>& List, const char* Word) {
    return std::find(List.begin(), List.end(), Word) != List.end();
  }

  static bool KindFits(const PasDecl& S, const std::string& Listed) {
    if (S.Kind == "var" || S.Kind == "threadvar") return Listed == "var" || (S.Initialized && Listed == "typed const");
    if (S.Kind == "method") return Listed == "method";
    return S.Kind == Listed;
  }

  // The parameters the source writes: without Self, the hidden parameters
  // the compiler adds (named with a dot) and a function's result passed as
  // a var parameter.
  static std::vector<const ParamInfo*> WrittenParams(const PasDecl& S, const DeclInfo& M, bool Method) {
    std::vector<const ParamInfo*> out;
    for (const ParamInfo& p : M.Params) out.push_back(&p);
    if (Method && !out.empty() && Lower(out.front()->Name) == "self") out.erase(out.begin());
    std::erase_if(out, [](const ParamInfo* P) { return !P->Name.empty() && P->Name[0] == '.'; });
    const bool resultParam =
        std::any_of(S.Params.begin(), S.Params.end(), [](const PasParam& P) { return Lower(P.Name) == "result"; });
    if (S.Result && !resultParam && !out.empty() && Lower(out.back()->Name) == "result") out.pop_back();
    return out;
  }

  // Why the heading of M differs from the source's, or empty.
  std::string HeadingDiff(const PasDecl& S, const DeclInfo& M, bool Method) const {
    std::vector<const ParamInfo*> params = WrittenParams(S, M, Method);
    if (params.size() != S.Params.size())
      return std::to_string(S.Params.size()) + " parameters, listed " + std::to_string(params.size());
    for (size_t k = 0; k < params.size(); ++k) {
      const PasParam& s = S.Params[k];
      const ParamInfo& m = *params[k];
      if (Lower(s.Name) != Lower(m.Name)) return "parameter " + s.Name + " listed as " + m.Name;
      if (Lower(s.Mode) != m.Declared)
        return "parameter " + s.Name + " " + (s.Mode.empty() ? "value" : s.Mode) + ", listed " +
               (m.Declared.empty() ? "value" : m.Declared);
      if (!names_.Same(s.Type, m.Type)) return "parameter " + s.Name + ": " + s.Type + ", listed " + m.Type;
    }
    if (S.Result.has_value() != M.Result.has_value())
      return S.Result ? "a function, listed without a result" : "a procedure, listed with a result";
    if (S.Result && !names_.Same(*S.Result, *M.Result)) return "result " + *S.Result + ", listed " + *M.Result;
    std::string convention = "register";
    for (const std::string& d : S.Directives)
      if (d == "register" || d == "pascal" || d == "cdecl" || d == "stdcall" || d == "safecall") convention = d;
    // An override has the calling convention of the method it overrides.
    if (convention != M.CallingConvention && !Has(S.Directives, "override"))
      return convention + ", listed " + M.CallingConvention;
    return "";
  }

  // class, virtual, dynamic, override and overload as the source writes them
  // and as the model lists them (a message method is dynamic; an override
  // lists the kind of the method it overrides too).
  static std::string Binding(const PasDecl& S) {
    std::string b;
    if (S.ClassMethod) b += "class ";
    if (Has(S.Directives, "override"))
      b += "override ";
    else if (Has(S.Directives, "dynamic") || Has(S.Directives, "message"))
      b += "dynamic ";
    else if (Has(S.Directives, "virtual"))
      b += "virtual ";
    if (Has(S.Directives, "overload")) b += "overload ";
    return b;
  }
  static std::string Binding(const PasDecl& S, const DeclInfo& M, bool Virtuals) {
    std::string b;
    if (Has(M.Directives, "class")) b += "class ";
    if (Virtuals && Has(M.Directives, "override"))
      b += "override ";
    else if (Virtuals && Has(M.Directives, "dynamic"))
      b += "dynamic ";
    else if (Virtuals && Has(M.Directives, "virtual"))
      b += "virtual ";
    // The compiler marks an override of an overloaded method overloaded,
    // whether or not its source says so.
    if (Has(M.Directives, "overload") && !(Virtuals && Has(M.Directives, "override") && !Has(S.Directives, "overload")))
      b += "overload ";
    return b;
  }

  void Heading(const PasDecl& S, const DeclInfo& M, bool Method) {
    ++f_.Routines;
    f_.Methods += Method;
    std::string why = HeadingDiff(S, M, Method);
    if (why.empty()) {
      ++f_.SameHeadings;
      f_.SameMethods += Method;
    } else {
      Miss(S, why);
    }
  }

  // Virtuals: a method of a class or object, else a routine.
  void Bindings(const PasDecl& S, const DeclInfo& M, bool Virtuals) {
    ++f_.Bindings;
    const std::string source = Binding(S), listed = Binding(S, M, Virtuals);
    if (source == listed)
      ++f_.SameBindings;
    else
      Miss(S, "directives '" + source + "', listed '" + listed + "'");
  }

  // Of the declarations listed under S's name, the one S stands for: of
  // overloads the one with S's heading, one not taken before.
  const DeclInfo* Pick(const PasDecl& S, const std::vector<const DeclInfo*>& Candidates, bool Method) {
    const DeclInfo* best = nullptr;
    int bestScore = -1;
    for (const DeclInfo* d : Candidates) {
      int score = used_.count(d) ? 0 : 4;
      if (d->Section == "interface") score += 2;
      if (KindFits(S, d->Kind)) score += 8;
      if ((S.Kind == "procedure" || S.Kind == "function" || S.Kind == "method" || S.Kind == "constructor" ||
           S.Kind == "destructor") &&
          HeadingDiff(S, *d, Method).empty())
        score += 16;
      if (score > bestScore) {
        best = d;
        bestScore = score;
      }
    }
    if (best) used_.insert(best);
    return best;
  }

  void Top(const PasDecl& S) {
    ++f_.Decls;
    // The compiler keeps the names of System and SysInit that begin with
    // "_" with an "@" instead.
    std::string name = Lower(S.Name);
    if (!byName_.count(name) && name[0] == '_') name[0] = '@';
    auto [from, to] = byName_.equal_range(name);
    std::vector<const DeclInfo*> candidates;
    for (auto it = from; it != to; ++it) candidates.push_back(it->second);
    const DeclInfo* m = Pick(S, candidates, false);
    if (!m) {
      Miss(S, S.Kind + " not listed");
      return;
    }
    ++f_.Found;
    f_.InInterface += m->Section == "interface";
    if (!KindFits(S, m->Kind)) {
      Miss(S, S.Kind + " listed as " + m->Kind);
      return;
    }
    ++f_.RightKind;
    if (S.Kind == "procedure" || S.Kind == "function") {
      Heading(S, *m, false);
      Bindings(S, *m, false);
    }
    if (S.Kind == "var" || S.Kind == "threadvar" || S.Kind == "typed const") Typed(S, *m);
    if (S.Kind == "const" || S.Kind == "resourcestring") Value(S, *m);
    if (S.Kind == "type") Type(S, *m);
  }

  static bool NamedType(const std::string& T) { return !T.empty() && T.find_first_of(" [(^'") == std::string::npos; }

  void Typed(const PasDecl& S, const DeclInfo& M) {
    if (!NamedType(S.Type)) return;
    ++f_.Typed;
    if (names_.Same(S.Type, M.Type))
      ++f_.RightType;
    else
      Miss(S, "type " + S.Type + ", listed " + M.Type);
  }

  void Value(const PasDecl& S, const DeclInfo& M) {
    const PasLiteral& l = S.Value;
    if (l.Kind == PasLiteral::kNone) return;
    ++f_.Literals;
    bool same = false;
    if (M.ValueData) {
      const TValue& v = *M.ValueData;
      switch (l.Kind) {
        case PasLiteral::kInteger:
          same = v.Kind == TValue::vScalar && v.Scalar == TValue::sInteger && v.Int == l.Int;
          break;
        case PasLiteral::kFloat:
          same = v.Kind == TValue::vScalar && v.Scalar == TValue::sFloat &&
                 std::abs(static_cast<double>(v.Float - l.Float)) <=
                     1e-12 * std::max<long double>(1.0L, std::abs(l.Float));
          break;
        case PasLiteral::kBoolean:
          same = v.Kind == TValue::vScalar && v.Scalar == TValue::sBoolean && v.Int == l.Int;
          break;
        case PasLiteral::kString:
          if (v.Kind == TValue::vString)
            same = std::string(v.Bytes.begin(), v.Bytes.end()) == l.Bytes;
          else if (v.Kind == TValue::vScalar && (v.Scalar == TValue::sChar || v.Scalar == TValue::sWideChar))
            same = l.Bytes.size() == 1 && v.Int == static_cast<unsigned char>(l.Bytes[0]);
          else if (v.Kind == TValue::vScalar && v.Scalar == TValue::sNil)
            same = l.Bytes.empty();
          break;
        case PasLiteral::kNone:
          break;
      }
    }
    if (same) {
      ++f_.RightValue;
    } else if (M.TypeRef.Index == 0 && !M.TypeRef.Unit.empty()) {
      // Without the unit that defines the type the value is shown raw.
      --f_.Literals;
      ++f_.ValuesOfTypesNotFound;
    } else {
      Miss(S, "value listed as " + M.Value.value_or("nothing"));
    }
  }

  void Type(const PasDecl& S, const DeclInfo& M) {
    if (S.TypeKind == "procedural") Heading(S, M, false);
    if (S.TypeKind == "enumeration") {
      ++f_.Enums;
      bool same = S.EnumNames.size() == M.EnumValues.size();
      for (size_t k = 0; same && k < S.EnumNames.size(); ++k)
        same = Lower(S.EnumNames[k]) == Lower(M.EnumValues[k].Name);
      if (same)
        ++f_.SameEnumNames;
      else
        Miss(S, std::to_string(S.EnumNames.size()) + " enumeration names, listed " +
                    std::to_string(M.EnumValues.size()) + " differently");
    }
    if (S.TypeKind != "class" && S.TypeKind != "object" && S.TypeKind != "interface" && S.TypeKind != "dispinterface" &&
        S.TypeKind != "record")
      return;
    if (S.TypeKind != "record") {
      ++f_.Ancestors;
      std::string parent = S.Parent;
      if (parent.empty() && S.Name != "TObject" && S.Name != "IInterface")
        parent = S.TypeKind == "class"           ? "TObject"
                 : S.TypeKind == "interface"     ? "IInterface"
                 : S.TypeKind == "dispinterface" ? "IDispatch"
                                                 : "";
      if (names_.Same(parent, M.Parent) || (parent.empty() && M.Parent.empty()))
        ++f_.RightAncestor;
      else
        Miss(S, "ancestor " + (parent.empty() ? std::string("none") : parent) + ", listed " +
                    (M.Parent.empty() ? std::string("none") : M.Parent));
    }
    if (!S.Interfaces.empty()) {
      ++f_.Implementing;
      auto it = interfaces_.find(M.AddrIndex);
      bool all = it != interfaces_.end();
      for (const std::string& i : S.Interfaces) {
        if (!all) break;
        all = std::any_of(it->second->begin(), it->second->end(),
                          [&](const std::string& N) { return names_.Same(i, N); });
      }
      if (all)
        ++f_.SameInterfaces;
      else
        Miss(S, "implemented interfaces not all listed");
    }
    Members(S, M);
  }

  void Members(const PasDecl& S, const DeclInfo& M) {
    std::multimap<std::string, const DeclInfo*> byName;
    for (const DeclInfo& m : M.Members) byName.emplace(Lower(m.Name), &m);
    const bool visibilities = S.TypeKind == "class" || S.TypeKind == "object";
    for (const PasDecl& s : S.Members) {
      ++f_.Members;
      auto [from, to] = byName.equal_range(Lower(s.Name));
      std::vector<const DeclInfo*> candidates;
      for (auto it = from; it != to; ++it) candidates.push_back(it->second);
      const DeclInfo* m = Pick(s, candidates, true);
      if (!m || !KindFits(s, m->Kind)) {
        Miss(s, S.Name + "." + s.Kind + (m ? " listed as " + m->Kind : " not listed"));
        continue;
      }
      ++f_.MembersFound;
      // Before the first visibility section a member is published when the
      // class keeps run-time type information, else public.
      bool visible = !visibilities || s.Visibility == m->Visibility ||
                     (s.Visibility.empty() && (m->Visibility == "public" || m->Visibility == "published"));
      if (visible)
        ++f_.RightVisibility;
      else
        Miss(s, S.Name + " member " + (s.Visibility.empty() ? "before any section" : s.Visibility) + ", listed " +
                    m->Visibility);
      if (s.Kind == "field") Typed(s, *m);
      if (s.Kind == "method" || s.Kind == "constructor" || s.Kind == "destructor") {
        Heading(s, *m, true);
        if (visibilities) Bindings(s, *m, true);
      }
      if (s.Kind == "property") Property(s, *m);
    }
    for (const DeclInfo& m : M.Members)
      if (!used_.count(&m)) {
        ++f_.ExtraMembers;
        f_.Misses.push_back(unit_ + ": " + S.Name + "." + m.Name + ": " + m.Kind + " listed, not in the source");
      }
  }

  static bool SameAccessor(const std::string& Source, const std::string& Listed) {
    const std::string s = Lower(Source), l = Lower(Listed);
    return s == l || (l.size() > s.size() && l.compare(l.size() - s.size(), s.size(), s) == 0 &&
                      l[l.size() - s.size() - 1] == '.');
  }

  void Property(const PasDecl& S, const DeclInfo& M) {
    if (!S.Type.empty() && S.Params.empty()) Typed(S, M);
    if (!S.Type.empty() && !S.Params.empty()) {
      // The model types an array property as its reading function (with
      // the indices passed by reference where the function takes them so).
      std::string type = "function(";
      for (size_t k = 0; k < S.Params.size(); ++k) type += (k ? "; " : "") + S.Params[k].Name + ": " + S.Params[k].Type;
      type += "): " + S.Type;
      std::string listed = M.Type;
      for (size_t at = listed.find("var "); at != std::string::npos; at = listed.find("var ", at)) listed.erase(at, 4);
      ++f_.Typed;
      if (names_.Same(type, listed))
        ++f_.RightType;
      else
        Miss(S, "type " + type + ", listed " + M.Type);
    }
    if (S.Read.empty() && S.Write.empty()) return;
    ++f_.Accessors;
    if ((S.Read.empty() || SameAccessor(S.Read, M.Read)) && (S.Write.empty() || SameAccessor(S.Write, M.Write)))
      ++f_.RightAccessors;
    else
      Miss(S, "read " + S.Read + " write " + S.Write + ", listed read " + M.Read + " write " + M.Write);
  }

  const TypeNames& names_;
  Figures& f_;
  std::string unit_;
  std::multimap<std::string, const DeclInfo*> byName_;
  std::set<const DeclInfo*> used_;
  std::map<int32_t, const std::vector<std::string>*> interfaces_;
};

struct Source {
  Pair Files;
  int Generation = 0;
  testing::PasInterface Interface;
  std::string Error;
};

class SourcesCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path units = testing::CorpusDir67(), sources = testing::SourcesDir();
    if (units.empty() || sources.empty()) GTEST_SKIP() << "no units or sources of generations 6 and 7";
    for (const Pair& p : PairsUnder(units / "v6/earthsiege2+borland-cpp-ide/LIB/Obj",
                                    sources / "earthsiege2+borland-cpp-ide/SOURCE/Vcl", true))
      sources_.push_back(Source{p, 6, {}, {}});
    for (const Pair& p : PairsUnder(units / "v7/walterfcarvalho+Delphi7", sources / "walterfcarvalho+Delphi7", false))
      sources_.push_back(Source{p, 7, {}, {}});
    if (sources_.empty()) GTEST_SKIP() << "no unit with its source";
  }

  // Reads every source twice: the Boolean constants and aliases the first
  // reading finds are known to the second.
  void ReadSources() {
    std::map<int, testing::PasConditions> conditions{{6, ConditionsFor(6)}, {7, ConditionsFor(7)}};
    for (int pass = 0; pass < 2; ++pass) {
      std::map<int, std::map<std::string, bool>> found;
      for (Source& s : sources_) {
        s.Error.clear();
        try {
          s.Interface = testing::ReadInterfacePart(ReadText(s.Files.Source), conditions[s.Generation]);
        } catch (const std::exception& e) {
          s.Error = e.what();
        }
        for (const auto& [name, value] : s.Interface.BoolConstants) found[s.Generation][name] = value;
      }
      for (auto& [generation, c] : conditions) c.Constants = found[generation];
    }
    for (const Source& s : sources_) {
      TypeNames& names = names_[s.Generation];
      for (const PasDecl& d : s.Interface.Decls)
        if (d.TypeKind == "alias" || d.TypeKind == "distinct") names.Add(d.Name, d.Type);
    }
  }

  // The type names of Unit's source over those of all sources.
  TypeNames NamesOf(const Source& Unit) const {
    TypeNames names(&names_.at(Unit.Generation));
    for (const PasDecl& d : Unit.Interface.Decls)
      if (d.TypeKind == "alias" || d.TypeKind == "distinct") names.Add(d.Name, d.Type);
    return names;
  }

  std::vector<Source> sources_;
  std::map<int, TypeNames> names_;
};

// Units of generation 7 compiled from another version of their source than
// the one there (read side by side with their listings); their differences
// are counted apart.
const std::map<std::string, const char*> kOtherVersions = {
    {"Funcoes/funcSQL.dcu", "the source gives a routine's overload directive in the implementation part only"},
    {"Funcoes/uHashF.dcu", "the source changes parameters and a result and drops a method"},
    {"GuardianQuickchecker/uAjustaIP.dcu", "the source adds fields"},
    {"ListaCasamento/Senhas/ConsultaSenha.dcu", "the source drops fields"},
    {"ProgramasCF/fmCadImagem/uCadImagem(1).dcu", "the source drops fields and methods"},
    {"ProgramasCF/fmCompFornecedor/CompFornecedor.dcu", "the source renames the form class"},
    {"ProgramasCF/spedCont/uSpedCont.dcu", "the source adds a field and changes headings"},
    {"ProgramasCF/uAjCidades/fmAjCidades.dcu", "the source renames a field and its handler"},
    {"ProgramasCF/uEntSaiVdMed/fmuEntUsaivdMed.dcu", "the source renames the form class"},
    {"Relogio de ponto - biometric/senha.dcu", "the source adds methods"},
};

void ExpectShare(const char* What, int Generation, size_t Matched, size_t Total, const Figures& F) {
  constexpr double kShare = 0.995;
  if (Total == 0 || static_cast<double>(Matched) >= kShare * static_cast<double>(Total)) return;
  std::string misses;
  for (size_t k = 0; k < F.Misses.size() && k < 30; ++k) misses += "\n  " + F.Misses[k];
  ADD_FAILURE() << "generation " << Generation << ": " << Matched << " of " << Total << " " << What
                << "; the first differences:" << misses;
}

void PrintFigures(const std::string& Title, const Figures& F) {
  std::printf(
      "%s: %zu units (%zu sources not read); %zu declarations: %zu listed, %zu of their kind, %zu in the interface "
      "part; %zu headings (%zu of methods): %zu (%zu) the same; %zu with directives: %zu the same; %zu ancestors: "
      "%zu right; %zu classes implementing interfaces: %zu with them all; %zu members: %zu listed, %zu in their "
      "section (%zu listed that the source lacks); %zu properties with accessors: %zu the same; %zu named types: %zu "
      "the same; %zu literal values: "
      "%zu equal (%zu of types not found apart); %zu enumerations: %zu with the same names\n",
      Title.c_str(), F.Units, F.Unscanned, F.Decls, F.Found, F.RightKind, F.InInterface, F.Routines, F.Methods,
      F.SameHeadings, F.SameMethods, F.Bindings, F.SameBindings, F.Ancestors, F.RightAncestor, F.Implementing,
      F.SameInterfaces, F.Members, F.MembersFound, F.RightVisibility, F.ExtraMembers, F.Accessors, F.RightAccessors,
      F.Typed, F.RightType, F.Literals, F.RightValue, F.ValuesOfTypesNotFound, F.Enums, F.SameEnumNames);
}

TEST_F(SourcesCorpusTest, ListingsHoldTheDeclarationsOfTheirSources) {
  ReadSources();
  std::map<int, Figures> figures, otherVersions;
  Figures runtime;  // the five runtime units of generation 6
  const std::set<std::string> runtimeUnits{"system", "sysutils", "classes", "controls", "forms"};
  ListingOptions options;
  options.RawBytes = true;
  options.Text = false;
  options.Declarations = true;
  options.WithDiffFacts = true;
  options.ResolveUses = false;
  ListingSession session;
  const fs::path v7 = testing::CorpusDir67() / "v7/walterfcarvalho+Delphi7";
  for (const Source& s : sources_) {
    const bool other = s.Generation == 7 && kOtherVersions.count(fs::relative(s.Files.Unit, v7).generic_string());
    Figures& f = (other ? otherVersions : figures)[s.Generation];
    ++f.Units;
    if (!s.Error.empty()) {
      ++f.Unscanned;
      f.Misses.push_back(s.Files.Source.string() + ": " + s.Error);
      continue;
    }
    ListingOptions o = options;
    if (fs::path lib = testing::CorpusLibraryFor(s.Files.Unit); !lib.empty()) o.Library.ExtraDirs = {lib.string()};
    ListingResult r = session.ListUnitFile(s.Files.Unit.string(), o);
    ASSERT_FALSE(r.Failed()) << s.Files.Unit << ": " << (r.Error ? r.Error->Describe() : "not found");
    const std::string name = s.Files.Unit.filename().string();
    const TypeNames names = NamesOf(s);
    Comparer(names, f).Unit(name, s.Interface.Decls, r.Declarations, r.DiffFacts);
    if (s.Generation == 6 && runtimeUnits.count(Lower(s.Files.Unit.stem().string()))) {
      ++runtime.Units;
      Comparer(names, runtime).Unit(name, s.Interface.Decls, r.Declarations, r.DiffFacts);
    }
  }
  ResetOptionsToDefaults();
  for (auto& [generation, f] : figures) {
    const Figures& apart = otherVersions[generation];
    PrintFigures("sources, generation " + std::to_string(generation) + " (" + std::to_string(apart.Units) +
                     " units of other versions of their sources apart, " + std::to_string(apart.Misses.size()) +
                     " differences)",
                 f);
    if (const char* dump = std::getenv("MORVIA_SOURCES_MISSES"))
      for (const std::string& m : f.Misses) std::fprintf(stderr, "%s%s\n", dump, m.c_str());
    EXPECT_EQ(f.Unscanned, 0u);
    EXPECT_GT(f.Decls, 0u);
    ExpectShare("declarations listed", generation, f.Found, f.Decls, f);
    ExpectShare("declarations of their kind", generation, f.RightKind, f.Found, f);
    ExpectShare("declarations in the interface part", generation, f.InInterface, f.Found, f);
    ExpectShare("headings the same", generation, f.SameHeadings, f.Routines, f);
    ExpectShare("directives the same", generation, f.SameBindings, f.Bindings, f);
    ExpectShare("ancestors right", generation, f.RightAncestor, f.Ancestors, f);
    ExpectShare("classes with their interfaces", generation, f.SameInterfaces, f.Implementing, f);
    ExpectShare("members listed", generation, f.MembersFound, f.Members, f);
    ExpectShare("members in their section", generation, f.RightVisibility, f.MembersFound, f);
    ExpectShare("listed members in the source", generation, f.MembersFound, f.MembersFound + f.ExtraMembers, f);
    ExpectShare("accessors the same", generation, f.RightAccessors, f.Accessors, f);
    ExpectShare("named types the same", generation, f.RightType, f.Typed, f);
    ExpectShare("literal values equal", generation, f.RightValue, f.Literals, f);
    ExpectShare("enumerations the same", generation, f.SameEnumNames, f.Enums, f);
  }
  // System, SysUtils, Classes, Controls and Forms read as their sources do:
  // every declaration with its name and kind, every class with its
  // ancestor, every member in its section, every method with its heading,
  // every property with its accessors, every literal constant with its value.
  if (runtime.Units == 0) return;
  PrintFigures("sources, System, SysUtils, Classes, Controls and Forms", runtime);
  std::string misses;
  for (const std::string& m : runtime.Misses) misses += "\n  " + m;
  EXPECT_EQ(runtime.Units, 5u);
  EXPECT_EQ(runtime.Found, runtime.Decls) << misses;
  EXPECT_EQ(runtime.RightKind, runtime.Found) << misses;
  EXPECT_EQ(runtime.InInterface, runtime.Found) << misses;
  EXPECT_EQ(runtime.RightAncestor, runtime.Ancestors) << misses;
  EXPECT_EQ(runtime.MembersFound, runtime.Members) << misses;
  EXPECT_EQ(runtime.RightVisibility, runtime.MembersFound) << misses;
  EXPECT_EQ(runtime.ExtraMembers, 0u) << misses;
  EXPECT_EQ(runtime.SameMethods, runtime.Methods) << misses;
  EXPECT_EQ(runtime.RightAccessors, runtime.Accessors) << misses;
  EXPECT_EQ(runtime.RightType, runtime.Typed) << misses;
  EXPECT_EQ(runtime.RightValue, runtime.Literals) << misses;
  EXPECT_EQ(runtime.SameEnumNames, runtime.Enums) << misses;
  EXPECT_EQ(runtime.SameHeadings, runtime.Routines) << misses;
  EXPECT_EQ(runtime.SameBindings, runtime.Bindings) << misses;
}

}  // namespace
}  // namespace morvia
