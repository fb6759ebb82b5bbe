#include "cli/json_output.h"

#include <nlohmann/json.hpp>

#include "listing/unit_listing.h"

namespace morvia {

namespace {

using nlohmann::ordered_json;

const char* SourceKind(char Tag) {
  switch (Tag) {
    case 'p':
      return "pascal";
    case 'q':
      return "object";
    case 'r':
      return "resource";
    case 's':
      return "assembler";
    default:
      return "other";
  }
}

// Any value other than 0 and 1 is reported as "dll".
const char* UsesSection(uint8_t S) {
  switch (S) {
    case 0:
      return "interface";
    case 1:
      return "implementation";
    default:
      return "dll";
  }
}

// What the search made of a used unit; none for DLL imports and units not
// looked for.
const char* UsedUnitStateName(TUsedUnitState S) {
  switch (S) {
    case TUsedUnitState::Found:
      return "found";
    case TUsedUnitState::OtherStamp:
      return "otherStamp";
    case TUsedUnitState::NotOnPath:
      return "notOnPath";
    case TUsedUnitState::Unreadable:
      return "unreadable";
    default:
      return nullptr;
  }
}

// Serves both the error of the listing and the load error of a single used unit.
ordered_json ErrorJson(const ListingError& E) {
  ordered_json j = {{"class", E.ClassName}, {"message", E.Message}, {"offset", E.Offset}};
  if (!E.UsedUnitFile.empty()) j["usedUnitFile"] = E.UsedUnitFile;
  return j;
}

ordered_json Ref(const TypeRefInfo& R) {
  ordered_json j;
  j["unit"] = R.Unit;
  j["index"] = R.Index;
  if (!R.Name.empty()) j["name"] = R.Name;
  return j;
}

// Presence decides, not the value: a size of 0 is written as 0, while an unset one leaves no key.
template <class T>
void Put(ordered_json& J, const char* Key, const std::optional<T>& V) {
  if (V) J[Key] = *V;
}

// For plain strings, empty counts as absent and the key is left out.
void PutText(ordered_json& J, const char* Key, const std::string& V) {
  if (!V.empty()) J[Key] = V;
}

// An empty object with room for N keys. The keys of an ordered object are
// kept in a vector whose keys are const, so that each time it grew, every
// value already in it (parameter lists, members) was copied.
ordered_json ObjectWithRoom(size_t N) {
  ordered_json j = ordered_json::object();
  j.get_ref<ordered_json::object_t&>().reserve(N);
  return j;
}

ordered_json Decl(const DeclInfo& D) {
  ordered_json j = ObjectWithRoom(16);
  j["kind"] = D.Kind;
  j["name"] = D.Name;
  PutText(j, "section", D.Section);
  PutText(j, "visibility", D.Visibility);
  if (D.AddrIndex >= 0) j["addrIndex"] = D.AddrIndex;
  j["flags"] = D.Flags;
  j["text"] = D.Text;
  if (!D.Type.empty()) {
    j["type"] = D.Type;
    j["typeRef"] = Ref(D.TypeRef);
  }
  PutText(j, "typeKind", D.TypeKind);
  Put(j, "size", D.Size);
  Put(j, "instanceSize", D.InstanceSize);
  if (!D.Parent.empty()) {
    j["parent"] = D.Parent;
    j["parentRef"] = Ref(D.ParentRef);
  }
  PutText(j, "guid", D.Guid);
  if (!D.EnumValues.empty()) {
    ordered_json values = ordered_json::array();
    for (const EnumValueInfo& e : D.EnumValues) values.push_back({{"name", e.Name}, {"value", e.Value}});
    j["values"] = std::move(values);
  }
  Put(j, "offset", D.Offset);
  Put(j, "position", D.Position);
  bool routine = !D.CallingConvention.empty();
  if (routine || !D.Params.empty()) {
    ordered_json params = ordered_json::array();
    for (const ParamInfo& p : D.Params)
      params.push_back(
          {{"name", p.Name}, {"mode", p.Mode}, {"flags", p.Flags}, {"type", p.Type}, {"typeRef", Ref(p.TypeRef)}});
    j["params"] = std::move(params);
  }
  if (D.Result) {
    j["result"] = *D.Result;
    j["resultRef"] = Ref(D.ResultRef);
  }
  PutText(j, "callingConvention", D.CallingConvention);
  if (!D.Directives.empty()) j["directives"] = D.Directives;
  if (!D.Hints.empty()) j["hints"] = D.Hints;
  PutText(j, "implementation", D.Implementation);
  PutText(j, "read", D.Read);
  PutText(j, "write", D.Write);
  PutText(j, "stored", D.Stored);
  Put(j, "indexSpecifier", D.IndexSpecifier);
  Put(j, "defaultSpecifier", D.DefaultSpecifier);
  if (D.DefaultProperty) j["defaultProperty"] = true;
  Put(j, "value", D.Value);
  if (D.CodeOffset) {
    j["code"] = {{"offset", *D.CodeOffset}, {"size", D.CodeSize.value_or(0)}};
    ordered_json targets = ordered_json::array();
    for (const FixupTargetInfo& f : D.FixupTargets)
      targets.push_back({{"unit", f.Unit}, {"name", f.Name}, {"count", f.Count}});
    j["fixupTargets"] = std::move(targets);
  }
  if (!D.Members.empty()) {
    ordered_json members = ordered_json::array();
    for (const DeclInfo& m : D.Members) members.push_back(Decl(m));
    j["members"] = std::move(members);
  }
  return j;
}

}  // namespace

std::string UnitJson(const ListingResult& R, const std::string& Path, int Indent) {
  ordered_json doc;
  doc["schema"] = kJsonSchema;
  doc["file"] = Path;
  if (R.Unit) {
    const UnitSummary& u = *R.Unit;
    ordered_json unit;
    unit["name"] = u.Name;
    unit["generation"] = u.Version;
    unit["stamp"] = u.Stamp;
    unit["flags"] = u.Flags;
    ordered_json sources = ordered_json::array();
    for (const SourceFileSummary& f : u.SourceFiles) {
      ordered_json s;
      s["name"] = f.Name;
      s["kind"] = SourceKind(f.Tag);
      if (f.FileTime != -1)
        s["time"] = FileTimeText(f.FileTime);
      else
        s["time"] = nullptr;
      sources.push_back(std::move(s));
    }
    unit["sourceFiles"] = std::move(sources);
    doc["unit"] = std::move(unit);
    ordered_json uses = ordered_json::array();
    for (const UsedUnitSummary& e : u.Uses) {
      ordered_json j;
      j["name"] = e.Name;
      j["section"] = UsesSection(e.Section);
      j["stamp"] = e.Stamp;
      j["resolved"] = e.Loaded;
      if (const char* state = UsedUnitStateName(e.State)) j["state"] = state;
      if (e.State == TUsedUnitState::OtherStamp) j["foundStamp"] = e.FoundStamp;
      if (e.LoadError) j["error"] = ErrorJson(*e.LoadError);
      ordered_json imports = ordered_json::array();
      for (const ImportedName& n : e.Imports) {
        ordered_json i;
        i["name"] = n.Name;
        i["kind"] = n.Kind == 'A' ? "address" : n.Kind == 'T' ? "type" : "other";
        imports.push_back(std::move(i));
      }
      j["imports"] = std::move(imports);
      uses.push_back(std::move(j));
    }
    doc["uses"] = std::move(uses);
  } else {
    doc["unit"] = nullptr;
    doc["uses"] = ordered_json::array();
  }
  ordered_json error;
  if (R.Error) {
    error = ErrorJson(*R.Error);
  } else if (!R.Found)
    error = {{"class", "EInOutError"}, {"message", "not a unit file"}, {"offset", -1}};

  // The declarations are made into JSON and written out one at a time, not
  // held as one tree: the tree of a large unit took many times the memory
  // of its text, and as much time again to build and free. The text is that
  // of the whole document dumped at once.
  const bool pretty = Indent >= 0;
  const std::string newLine = pretty ? "\n" : "";
  const std::string level1(pretty ? static_cast<size_t>(Indent) : 0, ' ');
  const std::string level2 = level1 + level1;
  const char* colon = pretty ? ": " : ":";
  auto dump = [&](const ordered_json& J) { return J.dump(Indent, ' ', false, ordered_json::error_handler_t::replace); };
  // A value dumped on its own, written at a deeper level: its lines after
  // the first are moved in (strings hold no line breaks, they are escaped).
  auto append = [&](std::string& Out, const std::string& Text, const std::string& Lead) {
    if (!pretty || Lead.empty()) return void(Out += Text);
    size_t from = 0;
    for (size_t nl = Text.find('\n'); nl != std::string::npos; nl = Text.find('\n', from)) {
      Out.append(Text, from, nl + 1 - from);
      Out += Lead;
      from = nl + 1;
    }
    Out.append(Text, from, std::string::npos);
  };

  std::string out = dump(doc);
  out.pop_back();  // the closing brace, and before it the line break of a pretty document
  if (pretty) out.pop_back();
  out += "," + newLine + level1 + "\"declarations\"" + colon;
  if (R.Declarations.empty()) {
    out += "[]";
  } else {
    out += "[" + newLine;
    for (size_t k = 0; k < R.Declarations.size(); ++k) {
      if (k > 0) out += "," + newLine;
      out += level2;
      append(out, dump(Decl(R.Declarations[k])), level2);
    }
    out += newLine + level1 + "]";
  }
  out += "," + newLine + level1 + "\"error\"" + colon;
  append(out, dump(error), level1);
  out += newLine + "}";
  return out;
}

}  // namespace morvia
