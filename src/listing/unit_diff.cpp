#include "listing/unit_diff.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace morvia {

namespace {

bool IsRoutine(const std::string& Kind) { return Kind == "procedure" || Kind == "function"; }
bool IsMethod(const std::string& Kind) { return Kind == "method" || Kind == "constructor" || Kind == "destructor"; }
bool HasDirective(const DeclInfo& D, const char* Name) {
  return std::find(D.Directives.begin(), D.Directives.end(), Name) != D.Directives.end();
}

// Declarations that may change kind and still be the same declaration.
std::string KindGroup(const std::string& Kind) {
  if (IsRoutine(Kind)) return "routine";
  if (IsMethod(Kind)) return "method";
  return Kind;
}

// A value over several lines (a record, a raw dump) on one line: outside
// quoted strings every run of blanks and line breaks is one space, inside
// them every character counts.
std::string OneLine(const std::string& S) {
  std::string out;
  bool quoted = false;
  for (size_t k = 0; k < S.size(); ++k) {
    const char c = S[k];
    if (c == '\'') quoted = !quoted;
    if (!quoted && (c == '\n' || c == '\r' || c == ' ' || c == '\t')) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      continue;
    }
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Number(int64_t V) { return std::to_string(V); }
std::string Optional(const std::optional<int64_t>& V) { return V ? Number(*V) : std::string(); }

// A type as far as the comparison goes: the defining unit and name when it
// has one (the index differs from build to build), otherwise its text.
// Names are identifiers, equal whatever their case: a unit loaded from its
// file is named after its source file ("system"), an import as the using
// unit spells it ("System"), and a new build may spell a constant anew.
std::string Folded(std::string Name) {
  for (char& c : Name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Name;
}

bool SameName(const std::string& A, const std::string& B) { return Folded(A) == Folded(B); }

// Pascal text as the comparison sees it: on one line, identifiers whatever
// their case, quoted strings as they stand.
std::string Canonical(const std::string& Text) {
  std::string s = OneLine(Text);
  bool quoted = false;
  for (char& c : s) {
    if (c == '\'') quoted = !quoted;
    if (!quoted && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string TypeKey(const std::string& Text, const TypeRefInfo& Ref) {
  if (Ref.Name.empty()) return Canonical(Text);
  return Folded(Ref.Unit + "." + Ref.Name);
}

// A method's parameters without the Self that the implementing routine
// lists first: every method has it, and the heading does not show it.
std::vector<ParamInfo> ShownParams(const DeclInfo& D) {
  if (IsMethod(D.Kind) && !D.Params.empty() && SameName(D.Params.front().Name, "Self"))
    return {D.Params.begin() + 1, D.Params.end()};
  return D.Params;
}

// A name the compiler made (".", ".Name") as the listing shows it: "_D",
// the letter of the declaration's class, "_" and the rest.
std::string ShownName(const std::string& Name, char Letter) {
  if (Name.empty() || Name[0] != '.') return Name;
  return std::string("_D") + Letter + "_" + Name.substr(1);
}

std::string ParamsText(const std::vector<ParamInfo>& Params, bool WithNames) {
  if (Params.empty()) return std::string();
  std::string s = "(";
  for (size_t k = 0; k < Params.size(); ++k) {
    if (k) s += "; ";
    if (Params[k].Mode == "var") s += "var ";
    if (WithNames) s += ShownName(Params[k].Name, 'v') + ": ";
    s += Params[k].Type;
  }
  return s + ")";
}

std::string SignatureText(const DeclInfo& D) {
  std::string s = ParamsText(ShownParams(D), true);
  if (D.Result) s += ": " + *D.Result;
  if (!D.CallingConvention.empty() && D.CallingConvention != "register") s += "; " + D.CallingConvention;
  return s;
}

std::string ValueList(const std::vector<EnumValueInfo>& Values) {
  std::string s = "(";
  for (size_t k = 0; k < Values.size(); ++k) {
    if (k) s += ", ";
    s += Values[k].Name;
  }
  return s + ")";
}

std::string Joined(const std::vector<std::string>& Names) {
  std::string s;
  for (size_t k = 0; k < Names.size(); ++k) {
    if (k) s += ", ";
    s += Names[k];
  }
  return s;
}

// Up to eight bytes from the first one that differs, with its offset.
std::string BytesFrom(const std::vector<uint8_t>& Bytes, size_t At) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "+" + Number(static_cast<int64_t>(At)) + ":";
  for (size_t k = At; k < Bytes.size() && k < At + 8; ++k) {
    s += ' ';
    s += digits[Bytes[k] >> 4];
    s += digits[Bytes[k] & 15];
  }
  return s;
}

bool IsStructured(const std::string& TypeKind) {
  return TypeKind == "record" || TypeKind == "class" || TypeKind == "object" || TypeKind == "interface";
}

// Collects the changes of one declaration.
class Changes {
 public:
  void Add(std::string What, std::string Old, std::string New, bool Breaking) {
    list_.push_back(DiffChange{std::move(What), std::move(Old), std::move(New), Breaking});
  }
  void IfDiffers(const char* What, const std::string& Old, const std::string& New, bool Breaking) {
    if (Old != New) Add(What, Old, New, Breaking);
  }
  // Names and Pascal text, equal whatever the case of their identifiers.
  void IfTextDiffers(const char* What, const std::string& Old, const std::string& New, bool Breaking) {
    if (Canonical(Old) != Canonical(New)) Add(What, OneLine(Old), OneLine(New), Breaking);
  }
  std::vector<DiffChange> Take() { return std::move(list_); }

 private:
  std::vector<DiffChange> list_;
};

// Parameters, result, calling convention and overload of a routine, method
// or procedural type.
void CompareSignature(const DeclInfo& O, const DeclInfo& N, Changes& C) {
  const std::vector<ParamInfo> op = ShownParams(O), np = ShownParams(N);
  bool typesDiffer = op.size() != np.size();
  bool namesDiffer = false;
  for (size_t k = 0; !typesDiffer && k < op.size(); ++k) {
    const ParamInfo &a = op[k], &b = np[k];
    if (a.Mode != b.Mode || TypeKey(a.Type, a.TypeRef) != TypeKey(b.Type, b.TypeRef)) typesDiffer = true;
    if (!SameName(a.Name, b.Name)) namesDiffer = true;
  }
  if (typesDiffer)
    C.Add("parameters", ParamsText(op, true), ParamsText(np, true), true);
  else if (namesDiffer)
    C.Add("parameter names", ParamsText(op, true), ParamsText(np, true), false);
  std::string oldResult = O.Result ? TypeKey(*O.Result, O.ResultRef) : std::string();
  std::string newResult = N.Result ? TypeKey(*N.Result, N.ResultRef) : std::string();
  if (oldResult != newResult) C.Add("result", O.Result.value_or(""), N.Result.value_or(""), true);
  C.IfDiffers("calling convention", O.CallingConvention, N.CallingConvention, true);
  bool oldOverload = HasDirective(O, "overload"), newOverload = HasDirective(N, "overload");
  // An overloaded routine is exported under a name that carries its signature.
  if (oldOverload != newOverload) C.Add("overload", oldOverload ? "overload" : "", newOverload ? "overload" : "", true);
}

// The place of each method in the table it is called through: a class's or
// object's virtual and dynamic methods that do not override (an override
// takes its parent's slot), an interface's methods in order.
struct Slots {
  std::map<std::pair<std::string, int>, int> Virtual, Dynamic;
};

// Members are matched by kind group, name and the how-manieth of that name
// they are (overloads).
using MemberKey = std::tuple<std::string, std::string, int>;

std::vector<MemberKey> KeysOf(const std::vector<const DeclInfo*>& Decls) {
  std::map<std::pair<std::string, std::string>, int> seen;
  std::vector<MemberKey> keys;
  for (const DeclInfo* d : Decls) {
    std::string group = KindGroup(d->Kind);
    std::string name = Folded(d->Name);
    int nth = seen[{group, name}]++;
    keys.emplace_back(group, name, nth);
  }
  return keys;
}

Slots SlotsOf(const DeclInfo& Type, const std::vector<MemberKey>& Keys) {
  Slots s;
  int virtuals = 0, dynamics = 0;
  const bool intf = Type.TypeKind == "interface";
  for (size_t k = 0; k < Type.Members.size(); ++k) {
    const DeclInfo& m = Type.Members[k];
    if (!IsMethod(m.Kind)) continue;
    std::pair<std::string, int> key{std::get<1>(Keys[k]), std::get<2>(Keys[k])};
    if (intf)
      s.Virtual[key] = virtuals++;
    else if (!HasDirective(m, "override") && HasDirective(m, "virtual"))
      s.Virtual[key] = virtuals++;
    else if (!HasDirective(m, "override") && HasDirective(m, "dynamic"))
      s.Dynamic[key] = dynamics++;
  }
  return s;
}

std::string SlotText(const std::map<std::pair<std::string, int>, int>& Slots, const std::pair<std::string, int>& Key) {
  auto it = Slots.find(Key);
  return it == Slots.end() ? std::string() : "#" + Number(it->second);
}

std::vector<std::string> MethodDirectives(const DeclInfo& D) {
  std::vector<std::string> out;
  for (const char* d : {"class", "virtual", "dynamic", "override"})
    if (HasDirective(D, d)) out.push_back(d);
  return out;
}

class Comparer {
 public:
  Comparer(const DiffInput& Old, const DiffInput& New) : old_(Old), new_(New) {}

  std::vector<DiffEntry> Interface() {
    std::vector<DiffEntry> out;
    Uses(out);
    std::vector<const DeclInfo*> o = InterfaceDecls(old_.Declarations), n = InterfaceDecls(new_.Declarations);
    Match(o, n, nullptr, nullptr, out);
    return out;
  }

  std::vector<DiffEntry> Implementation() {
    std::vector<DiffEntry> out;
    std::vector<const DeclInfo*> o, n;
    auto routine = [](const DeclInfo& d) { return IsRoutine(d.Kind) || d.Kind == "unit procedure"; };
    for (const DeclInfo& d : old_.Declarations)
      if (routine(d)) o.push_back(&d);
    for (const DeclInfo& d : new_.Declarations)
      if (routine(d)) n.push_back(&d);
    std::vector<MemberKey> ok = KeysOf(o), nk = KeysOf(n);
    std::map<MemberKey, size_t> oldAt;
    for (size_t k = 0; k < o.size(); ++k) oldAt.emplace(ok[k], k);
    std::vector<bool> matched(o.size(), false);
    for (size_t k = 0; k < n.size(); ++k) {
      auto it = oldAt.find(nk[k]);
      if (it == oldAt.end()) {
        // An added interface routine is reported with the interface.
        if (n[k]->Section != "interface") out.push_back(Entry(DiffKind::Added, *n[k], false));
        continue;
      }
      matched[it->second] = true;
      Changes c;
      CompareCode(*o[it->second], *n[k], c);
      DiffEntry e = Entry(DiffKind::Changed, *n[k], false);
      e.Changes = c.Take();
      if (!e.Changes.empty()) out.push_back(std::move(e));
    }
    for (size_t k = 0; k < o.size(); ++k)
      if (!matched[k] && o[k]->Section != "interface") out.push_back(Entry(DiffKind::Removed, *o[k], false));
    return out;
  }

 private:
  const DiffInput& old_;
  const DiffInput& new_;

  // The interface declarations but the routines that implement methods of
  // the unit's classes: those are compared as the methods.
  static std::vector<const DeclInfo*> InterfaceDecls(const std::vector<DeclInfo>& Decls) {
    std::set<std::string> methods;
    for (const DeclInfo& d : Decls)
      if (d.Section == "interface")
        for (const DeclInfo& m : d.Members)
          if (IsMethod(m.Kind) && !m.Implementation.empty()) methods.insert(m.Implementation);
    std::vector<const DeclInfo*> out;
    for (const DeclInfo& d : Decls)
      if (d.Section == "interface" && !(IsRoutine(d.Kind) && methods.count(d.Name))) out.push_back(&d);
    return out;
  }

  static DiffEntry Entry(DiffKind Kind, const DeclInfo& D, bool Breaking) {
    DiffEntry e;
    e.Kind = Kind;
    e.DeclKind = D.Kind;
    e.Name = D.Name;
    e.Heading = DeclHeading(D);
    e.Breaking = Breaking;
    return e;
  }

  void Uses(std::vector<DiffEntry>& Out) {
    auto names = [](const UnitSummary& U) {
      std::vector<std::string> v;
      for (const UsedUnitSummary& u : U.Uses)
        if (u.Section == 0) v.push_back(u.Name);
      return v;
    };
    std::vector<std::string> o = names(old_.Unit), n = names(new_.Unit);
    // Code built against the old unit refers to none of its used units.
    auto entry = [](DiffKind Kind, const std::string& Name) {
      DiffEntry e;
      e.Kind = Kind;
      e.DeclKind = "uses";
      e.Name = Name;
      e.Heading = "uses " + Name;
      return e;
    };
    auto in = [](const std::vector<std::string>& List, const std::string& Name) {
      return std::any_of(List.begin(), List.end(), [&](const std::string& e) { return Folded(e) == Folded(Name); });
    };
    for (const std::string& u : n)
      if (!in(o, u)) Out.push_back(entry(DiffKind::Added, u));
    for (const std::string& u : o)
      if (!in(n, u)) Out.push_back(entry(DiffKind::Removed, u));
  }

  // Matches two lists of declarations or members; OldType and NewType are
  // the types holding members, or none for the unit's declarations.
  void Match(const std::vector<const DeclInfo*>& O, const std::vector<const DeclInfo*>& N, const DeclInfo* OldType,
             const DeclInfo* NewType, std::vector<DiffEntry>& Out) {
    std::vector<MemberKey> ok = KeysOf(O), nk = KeysOf(N);
    std::map<MemberKey, size_t> oldAt;
    for (size_t k = 0; k < O.size(); ++k) oldAt.emplace(ok[k], k);
    Slots oldSlots, newSlots;
    if (OldType && NewType) {
      oldSlots = SlotsOf(*OldType, ok);
      newSlots = SlotsOf(*NewType, nk);
    }
    const size_t first = Out.size();
    std::vector<bool> matched(O.size(), false);
    for (size_t k = 0; k < N.size(); ++k) {
      auto it = oldAt.find(nk[k]);
      if (it == oldAt.end()) {
        Out.push_back(Entry(DiffKind::Added, *N[k], false));
        continue;
      }
      matched[it->second] = true;
      const DeclInfo& o = *O[it->second];
      const DeclInfo& n = *N[k];
      Changes c;
      DiffEntry e = Entry(DiffKind::Changed, n, false);
      Compare(o, n, c, e.Members);
      if (OldType && IsMethod(n.Kind)) {
        std::pair<std::string, int> key{std::get<1>(nk[k]), std::get<2>(nk[k])};
        const char* what = OldType->TypeKind == "interface" ? "slot" : "virtual slot";
        std::string a = SlotText(oldSlots.Virtual, key), b = SlotText(newSlots.Virtual, key);
        // A method that became virtual or stopped being so is a directive change.
        if (!a.empty() && !b.empty()) c.IfDiffers(what, a, b, true);
        a = SlotText(oldSlots.Dynamic, key);
        b = SlotText(newSlots.Dynamic, key);
        if (!a.empty() && !b.empty()) c.IfDiffers("dynamic slot", a, b, true);
      }
      e.Changes = c.Take();
      if (e.Changes.empty() && e.Members.empty()) continue;
      Out.push_back(std::move(e));
    }
    for (size_t k = 0; k < O.size(); ++k)
      if (!matched[k]) Out.push_back(Entry(DiffKind::Removed, *O[k], true));
    for (size_t k = first; k < Out.size(); ++k) Out[k].Breaking = Out[k].Breaking || Breaks(Out[k]);
  }

  static bool Breaks(const DiffEntry& E) {
    if (E.Kind == DiffKind::Removed) return true;
    for (const DiffChange& c : E.Changes)
      if (c.Breaking) return true;
    for (const DiffEntry& m : E.Members)
      if (m.Breaking || Breaks(m)) return true;
    return false;
  }

  void Compare(const DeclInfo& O, const DeclInfo& N, Changes& C, std::vector<DiffEntry>& Members) {
    if (O.Kind != N.Kind) C.Add("kind", O.Kind, N.Kind, true);
    const std::string& kind = N.Kind;
    if (IsRoutine(kind) || IsMethod(kind)) {
      if (IsMethod(kind))
        C.IfDiffers("directives", Joined(MethodDirectives(O)), Joined(MethodDirectives(N)), true);
      CompareSignature(O, N, C);
    } else if (kind == "type") {
      CompareType(O, N, C, Members);
    } else if (kind == "property") {
      if (TypeKey(O.Type, O.TypeRef) != TypeKey(N.Type, N.TypeRef)) C.Add("type", O.Type, N.Type, true);
      C.IfTextDiffers("read", O.Read, N.Read, true);
      C.IfTextDiffers("write", O.Write, N.Write, true);
      C.IfTextDiffers("stored", O.Stored, N.Stored, true);
      C.IfDiffers("index", Optional(O.IndexSpecifier), Optional(N.IndexSpecifier), true);
      // The default only decides what is stored when a component is saved.
      C.IfDiffers("default", Optional(O.DefaultSpecifier), Optional(N.DefaultSpecifier), false);
      C.IfDiffers("default property", O.DefaultProperty ? "default" : "", N.DefaultProperty ? "default" : "", false);
    } else if (kind == "field") {
      C.IfDiffers("offset", Optional(O.Offset), Optional(N.Offset), true);
      if (TypeKey(O.Type, O.TypeRef) != TypeKey(N.Type, N.TypeRef)) C.Add("type", O.Type, N.Type, true);
    } else if (O.Kind == N.Kind) {
      // Variables, constants, typed constants, resource strings and the rest.
      if (TypeKey(O.Type, O.TypeRef) != TypeKey(N.Type, N.TypeRef)) C.Add("type", O.Type, N.Type, true);
      // A constant's value is compiled into the code that uses it, a typed
      // constant's is read where it lies: either way old code still runs.
      // Values are compared as the model writes them for that: without the
      // type indices, which differ from build to build.
      C.IfTextDiffers("value", O.ValueKey, N.ValueKey, false);
    }
    if (!O.Section.empty() || !N.Section.empty()) return;
    C.IfDiffers("visibility", O.Visibility, N.Visibility, false);
  }

  void CompareType(const DeclInfo& O, const DeclInfo& N, Changes& C, std::vector<DiffEntry>& Members) {
    if (O.TypeKind != N.TypeKind) {
      C.Add("type kind", O.TypeKind, N.TypeKind, true);
      return;
    }
    const std::string& tk = N.TypeKind;
    if (tk == "class") {
      // An instance that grows moves nothing of the old one; one that shrinks
      // lost a field.
      if (O.InstanceSize && N.InstanceSize && *O.InstanceSize != *N.InstanceSize)
        C.Add("instance size", Number(*O.InstanceSize), Number(*N.InstanceSize), *N.InstanceSize < *O.InstanceSize);
      CompareInterfaces(O, N, C);
    } else {
      C.IfDiffers("size", Optional(O.Size), Optional(N.Size), true);
    }
    if (TypeKey(O.Parent, O.ParentRef) != TypeKey(N.Parent, N.ParentRef)) C.Add("parent", O.Parent, N.Parent, true);
    C.IfTextDiffers("GUID", O.Guid, N.Guid, true);
    if (tk == "enumeration") {
      CompareEnum(O, N, C);
    } else if (tk == "procedural") {
      CompareSignature(O, N, C);
    } else if (!IsStructured(tk)) {
      // The definition as text: a declaration's own type has the same name
      // in both units whatever it stands for.
      C.IfTextDiffers("definition", O.Type, N.Type, true);
    }
    if (IsStructured(tk)) {
      std::vector<const DeclInfo*> o, n;
      for (const DeclInfo& m : O.Members) o.push_back(&m);
      for (const DeclInfo& m : N.Members) n.push_back(&m);
      Match(o, n, &O, &N, Members);
    }
  }

  static void CompareEnum(const DeclInfo& O, const DeclInfo& N, Changes& C) {
    bool differ = O.EnumValues.size() != N.EnumValues.size();
    bool breaking = false;
    for (const EnumValueInfo& v : O.EnumValues) {
      auto it = std::find_if(N.EnumValues.begin(), N.EnumValues.end(),
                             [&](const EnumValueInfo& w) { return SameName(w.Name, v.Name); });
      if (it == N.EnumValues.end() || it->Value != v.Value) differ = breaking = true;
    }
    if (differ) C.Add("values", ValueList(O.EnumValues), ValueList(N.EnumValues), breaking);
  }

  void CompareInterfaces(const DeclInfo& O, const DeclInfo& N, Changes& C) {
    const std::vector<std::string> o = InterfacesOf(old_, O), n = InterfacesOf(new_, N);
    if (o.size() == n.size() && std::equal(o.begin(), o.end(), n.begin(), SameName)) return;
    // Interfaces added after the old ones keep the old ones' places.
    bool kept = o.size() <= n.size() && std::equal(o.begin(), o.end(), n.begin(), SameName);
    C.Add("interfaces", Joined(o), Joined(n), !kept);
  }

  static std::vector<std::string> InterfacesOf(const DiffInput& In, const DeclInfo& D) {
    for (const ClassInterfacesInfo& c : In.Facts.ClassInterfaces)
      if (c.AddrIndex == D.AddrIndex) return c.Interfaces;
    return {};
  }

  static const RoutineCodeInfo* CodeOf(const DiffInput& In, const DeclInfo& D) {
    for (const RoutineCodeInfo& c : In.Facts.Code)
      if (c.AddrIndex == D.AddrIndex) return &c;
    return nullptr;
  }

  void CompareCode(const DeclInfo& O, const DeclInfo& N, Changes& C) {
    const RoutineCodeInfo* a = CodeOf(old_, O);
    const RoutineCodeInfo* b = CodeOf(new_, N);
    if (!a || !b) {
      if (a || b) C.Add("code", a ? "present" : "none", b ? "present" : "none", false);
      return;
    }
    if (a->Bytes.size() != b->Bytes.size()) {
      C.Add("code size", Number(static_cast<int64_t>(a->Bytes.size())), Number(static_cast<int64_t>(b->Bytes.size())),
            false);
    } else if (a->Bytes != b->Bytes) {
      size_t k = 0;
      while (a->Bytes[k] == b->Bytes[k]) ++k;
      C.Add("code bytes", BytesFrom(a->Bytes, k), BytesFrom(b->Bytes, k), false);
    }
    // Code of the same size patches the same places; code that grew or
    // shrank moved them, and then only what the fixups refer to counts.
    const bool samePlaces = a->Bytes.size() == b->Bytes.size();
    auto same = [samePlaces](const CodeFixupInfo& X, const CodeFixupInfo& Y) {
      return (!samePlaces || X.Offset == Y.Offset) && X.Kind == Y.Kind && SameName(X.Unit, Y.Unit) &&
             SameName(X.Target, Y.Target);
    };
    auto fixupText = [samePlaces](const CodeFixupInfo& F) {
      return (samePlaces ? "+" + Number(F.Offset) + " " : std::string()) + F.Unit + "." + F.Target;
    };
    size_t k = 0;
    const size_t common = std::min(a->Fixups.size(), b->Fixups.size());
    while (k < common && same(a->Fixups[k], b->Fixups[k])) ++k;
    if (k < common)
      C.Add("fixups", fixupText(a->Fixups[k]), fixupText(b->Fixups[k]), false);
    else if (a->Fixups.size() != b->Fixups.size())
      C.Add("fixups", Number(static_cast<int64_t>(a->Fixups.size())), Number(static_cast<int64_t>(b->Fixups.size())),
            false);
  }
};

}  // namespace

bool UnitDiff::Breaking() const {
  for (const DiffEntry& e : Interface)
    if (e.Breaking) return true;
  return false;
}

int UnitDiff::Status() const {
  if (!Interface.empty()) return 1;
  if (ComparedImplementation && !Implementation.empty()) return 1;
  return 0;
}

std::string DeclHeading(const DeclInfo& D) {
  const std::string& k = D.Kind;
  if (IsRoutine(k))
    return k + " " + ShownName(D.Name, 'F') + SignatureText(D) + (HasDirective(D, "overload") ? "; overload" : "");
  if (IsMethod(k)) {
    std::string s = HasDirective(D, "class") ? "class " : "";
    s += k == "method" ? (D.Result ? "function" : "procedure") : k;
    s += " " + D.Name + SignatureText(D);
    for (const char* d : {"virtual", "dynamic", "override", "overload"})
      if (HasDirective(D, d)) s += std::string("; ") + d;
    return s;
  }
  if (k == "field") return D.Name + ": " + D.Type;
  if (k == "property") {
    std::string s = "property " + D.Name;
    if (!D.Type.empty()) s += ": " + D.Type;
    if (D.IndexSpecifier) s += " index " + Number(*D.IndexSpecifier);
    if (!D.Read.empty()) s += " read " + D.Read;
    if (!D.Write.empty()) s += " write " + D.Write;
    if (!D.Stored.empty()) s += " stored " + D.Stored;
    if (D.DefaultSpecifier) s += " default " + Number(*D.DefaultSpecifier);
    if (D.DefaultProperty) s += "; default";
    return s;
  }
  if (k == "var") return "var " + D.Name + ": " + D.Type;
  const std::string value = !D.ValueKey.empty() ? " = " + OneLine(D.ValueKey) : std::string();
  if (k == "const") return "const " + D.Name + value;
  if (k == "typed const") return "const " + D.Name + ": " + D.Type + value;
  if (k == "resourcestring") return "resourcestring " + D.Name + value;
  if (k == "type") {
    std::string s = "type " + D.Name + " = ";
    const std::string& tk = D.TypeKind;
    if (tk == "class" || tk == "object" || tk == "interface")
      return s + tk + (D.Parent.empty() ? "" : "(" + D.Parent + ")");
    if (tk == "record") return s + "record";
    if (tk == "enumeration") return s + ValueList(D.EnumValues);
    if (tk == "procedural") return s + (D.Result ? "function" : "procedure") + SignatureText(D);
    return s + OneLine(D.Type);
  }
  if (k == "unit procedure") return "unit procedure " + (D.Name.empty() ? std::string("(unnamed)") : ShownName(D.Name, 'F'));
  return k + " " + D.Name;
}

UnitDiff CompareUnits(const DiffInput& Old, const DiffInput& New, const DiffOptions& Options) {
  UnitDiff d;
  d.OldName = Old.Unit.Name;
  d.NewName = New.Unit.Name;
  d.OldVersion = Old.Unit.Version;
  d.NewVersion = New.Unit.Version;
  d.OldStamp = Old.Unit.Stamp;
  d.NewStamp = New.Unit.Stamp;
  auto otherStamps = [](const UnitSummary& U) {
    std::vector<OtherStampUse> out;
    for (const UsedUnitSummary& u : U.Uses)
      if (u.Loaded && u.State == TUsedUnitState::OtherStamp) out.push_back(OtherStampUse{u.Name, u.FoundStamp, u.Stamp});
    return out;
  };
  d.OldOtherStamps = otherStamps(Old.Unit);
  d.NewOtherStamps = otherStamps(New.Unit);
  Comparer c(Old, New);
  d.Interface = c.Interface();
  if (Options.Implementation) {
    d.ComparedImplementation = true;
    d.Implementation = c.Implementation();
  }
  const bool sameStamp = d.OldStamp == d.NewStamp;
  if (d.InterfaceEqual())
    d.Stamp = sameStamp ? StampVerdict::SameStampSameInterface : StampVerdict::StampDiffersSameInterface;
  else
    d.Stamp = sameStamp ? StampVerdict::SameStampInterfaceDiffers : StampVerdict::StampDiffersInterfaceDiffers;
  return d;
}

}  // namespace morvia
