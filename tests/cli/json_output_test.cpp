// The declarations as JSON: the sample unit's document conforms to the
// documented schema and says what the unit holds; every corpus unit's
// document parses and conforms.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/json_output.h"
#include "cli/json_schema_check.h"
#include "support/test_support.h"
#include "writer/sample_unit.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

using nlohmann::json;

const testing::JsonSchemaCheck& Schema() {
  static const testing::JsonSchemaCheck check = [] {
    std::ifstream f(MORVIA_DOCS_DIR "/json.schema.json");
    return testing::JsonSchemaCheck(json::parse(f));
  }();
  return check;
}

ListingOptions JsonOptions() {
  ListingOptions o;
  o.Declarations = true;
  o.Text = false;
  return o;
}

std::string SampleText() {
  testing::TempDir dir;
  std::string path = dir.Write("Sample.dcu", testing::SampleUnitImage());
  return UnitJson(ListUnitFile(path, JsonOptions()), "Sample.dcu", 2);
}

json SampleDocument() { return json::parse(SampleText()); }

const json* Find(const json& Decls, const std::string& Name) {
  for (const json& d : Decls)
    if (d["name"] == Name) return &d;
  return nullptr;
}

TEST(JsonOutput, SampleUnitConformsToTheSchema) {
  json doc = SampleDocument();
  EXPECT_EQ(Schema().Check(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["schema"], 1);
  EXPECT_EQ(doc["unit"]["name"], "Sample");
  EXPECT_EQ(doc["unit"]["generation"], 5);
  EXPECT_EQ(doc["unit"]["stamp"], 0x5A3C1E07u);
  EXPECT_EQ(doc["unit"]["sourceFiles"][0]["time"], "1999-08-11 14:30:12");
  EXPECT_EQ(doc["unit"]["sourceFiles"][2]["kind"], "resource");
  EXPECT_TRUE(doc["error"].is_null());
  ASSERT_EQ(doc["uses"].size(), 4u);
  EXPECT_EQ(doc["uses"][0]["name"], "System");
  EXPECT_EQ(doc["uses"][0]["imports"][0]["kind"], "type");
  EXPECT_FALSE(doc["uses"][0]["resolved"]);
  EXPECT_EQ(doc["uses"][3]["section"], "dll");
}

// Example is a cut-down copy of Whole: its objects have some of the members
// with the same values, its arrays some of the elements in the same order.
bool IsPartOf(const json& Example, const json& Whole) {
  if (Example.is_object()) {
    if (!Whole.is_object()) return false;
    for (const auto& [key, value] : Example.items())
      if (!Whole.contains(key) || !IsPartOf(value, Whole[key])) return false;
    return true;
  }
  if (Example.is_array()) {
    if (!Whole.is_array()) return false;
    size_t k = 0;
    for (const json& e : Example) {
      while (k < Whole.size() && !IsPartOf(e, Whole[k])) ++k;
      if (k++ >= Whole.size()) return false;
    }
    return true;
  }
  return Example == Whole;
}

// The documented example is what the tool writes for the sample unit.
TEST(JsonOutput, DocumentedExampleIsTheSampleUnits) {
  std::ifstream f(MORVIA_DOCS_DIR "/json.md");
  std::string md((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t begin = md.find("```json\n");
  ASSERT_NE(begin, std::string::npos);
  begin += 8;
  size_t end = md.find("```", begin);
  ASSERT_NE(end, std::string::npos);
  json example = json::parse(md.substr(begin, end - begin));
  EXPECT_EQ(Schema().Check(example), std::vector<std::string>{});
  json sample = SampleDocument();
  for (const json& d : example["declarations"])
    EXPECT_TRUE(IsPartOf(json::array({d}), sample["declarations"])) << d.dump(2);
  EXPECT_TRUE(IsPartOf(example, sample)) << sample.dump(2);
}

// The checker itself must catch what breaks the schema.
TEST(JsonOutput, CheckerRejectsDocumentsThatBreakTheSchema) {
  json doc = SampleDocument();
  struct Case {
    const char* What;
    std::function<void(json&)> Break;
  };
  std::vector<Case> cases = {
      {"schema version", [](json& D) { D["schema"] = 2; }},
      {"missing key", [](json& D) { D.erase("uses"); }},
      {"unknown key", [](json& D) { D["extra"] = 1; }},
      {"wrong type", [](json& D) { D["unit"]["stamp"] = "0"; }},
      {"enum", [](json& D) { D["uses"][0]["section"] = "elsewhere"; }},
      {"nested declaration", [](json& D) { D["declarations"][0]["kind"] = "gadget"; }},
      {"negative count", [](json& D) { D["uses"][0]["stamp"] = -1; }},
  };
  for (const Case& c : cases) {
    json broken = doc;
    c.Break(broken);
    EXPECT_FALSE(Schema().Check(broken).empty()) << c.What;
  }
}

TEST(JsonOutput, SampleDeclarationsCarryTheirDetails) {
  json decls = SampleDocument()["declarations"];
  const json* max = Find(decls, "MaxItems");
  ASSERT_TRUE(max);
  EXPECT_EQ((*max)["kind"], "const");
  EXPECT_EQ((*max)["section"], "interface");
  EXPECT_EQ((*max)["typeRef"]["unit"], "System");
  EXPECT_EQ((*max)["typeRef"]["index"], 0);  // System is not there to resolve it
  EXPECT_NE((*max)["value"].get<std::string>().find("$64"), std::string::npos);
  const json* hidden = Find(decls, "Hidden");
  ASSERT_TRUE(hidden);
  EXPECT_EQ((*hidden)["section"], "implementation");

  const json* color = Find(decls, "TColor");
  ASSERT_TRUE(color);
  EXPECT_EQ((*color)["kind"], "type");
  EXPECT_EQ((*color)["typeKind"], "enumeration");
  ASSERT_EQ((*color)["values"].size(), 3u);
  EXPECT_EQ((*color)["values"][2]["name"], "clBlue");
  EXPECT_EQ((*color)["values"][2]["value"], 2);
  EXPECT_EQ((*color)["typeRef"]["unit"], "Sample");

  const json* point = Find(decls, "TPoint");
  ASSERT_TRUE(point);
  EXPECT_EQ((*point)["typeKind"], "record");
  ASSERT_EQ((*point)["members"].size(), 2u);
  EXPECT_EQ((*point)["members"][1]["kind"], "field");
  EXPECT_EQ((*point)["members"][1]["offset"], 4);
  EXPECT_EQ((*point)["members"][1]["type"], "System.Integer");
  EXPECT_EQ((*point)["members"][1]["typeRef"]["unit"], "System");

  // Routines: code range and what the code refers to.
  int routines = 0;
  for (const json& d : decls) {
    if (d["kind"] != "procedure" && d["kind"] != "function") continue;
    ++routines;
    ASSERT_TRUE(d.contains("code")) << d.dump();
    EXPECT_GE(d["code"]["offset"], 0);
    EXPECT_TRUE(d.contains("callingConvention"));
  }
  EXPECT_GE(routines, 2);
  bool refers = false;
  for (const json& d : decls)
    if (d.contains("fixupTargets"))
      for (const json& t : d["fixupTargets"]) refers = refers || t["name"] == "Counter";
  EXPECT_TRUE(refers);
}

// The texts print parameter and member lists through the declaration list
// printer, which a thread has only once something installed it: a worker
// that lists nothing but JSON must get the same texts as one that listed
// Pascal text before.
TEST(JsonOutput, TextsAreWholeOnAFreshThread) {
  auto onFreshThread = [](bool TextFirst) {
    std::string out;
    std::thread([&] {
      testing::TempDir dir;
      std::string path = dir.Write("Sample.dcu", testing::SampleUnitImage());
      if (TextFirst) ListUnitFile(path, ListingOptions{});
      out = UnitJson(ListUnitFile(path, JsonOptions()), "Sample.dcu", 2);
    }).join();
    return json::parse(out);
  };
  json fresh = onFreshThread(false);
  EXPECT_EQ(fresh, onFreshThread(true));
  const json* twice = Find(fresh["declarations"], "Twice");
  ASSERT_TRUE(twice);
  EXPECT_NE((*twice)["text"].get<std::string>().find("(A: System.Integer): System.Integer"), std::string::npos)
      << (*twice)["text"];
  const json* point = Find(fresh["declarations"], "TPoint");
  ASSERT_TRUE(point);
  EXPECT_NE((*point)["text"].get<std::string>().find("Y: System.Integer"), std::string::npos) << (*point)["text"];
}

TEST(JsonOutput, NamesAreUtf8AndTheDocumentIsStable) {
  testing::TempDir dir;
  auto image = testing::StartUnit(5, "Caf\xE9.pas").Tag(0x90).Finish();
  std::string path = dir.Write("Cafe.dcu", image);
  json doc = json::parse(UnitJson(ListUnitFile(path, JsonOptions()), path, -1));
  EXPECT_EQ(doc["unit"]["name"], "Caf\xC3\xA9");
  EXPECT_EQ(doc["unit"]["sourceFiles"][0]["name"], "Caf\xC3\xA9.pas");
  EXPECT_EQ(SampleText(), SampleText());
}

// With InterfaceOnly the declarations are those of the interface part, as in
// the text; the unit's uses stay whole.
TEST(JsonOutput, InterfaceOnlyKeepsTheInterfaceDeclarations) {
  testing::TempDir dir;
  const std::string path = dir.Write("Sample.dcu", testing::SampleUnitImage());
  ListingOptions o = JsonOptions();
  const json all = json::parse(UnitJson(ListUnitFile(path, o), path, -1));
  o.InterfaceOnly = true;
  const json part = json::parse(UnitJson(ListUnitFile(path, o), path, -1));
  EXPECT_EQ(Schema().Check(part), std::vector<std::string>{});
  json interfaceDecls = json::array();
  for (const json& d : all["declarations"])
    if (d["section"] == "interface") interfaceDecls.push_back(d);
  EXPECT_LT(interfaceDecls.size(), all["declarations"].size());
  EXPECT_EQ(part["declarations"], interfaceDecls);
  EXPECT_EQ(part["uses"], all["uses"]);
}

// The declarations are written out one at a time; the text must be the one
// the whole document gives when it is dumped at once, pretty or compact,
// with declarations or none, with an error or none.
TEST(JsonOutput, TheTextIsThatOfTheWholeDocument) {
  testing::TempDir dir;
  const std::string units[] = {dir.Write("Sample.dcu", testing::SampleUnitImage()),
                               dir.Write("Empty.dcu", testing::StartUnit(5, "Empty.pas").Tag(0x90).Finish()),
                               dir.Write("Broken.dcu", {0x8B, 0x14, 0x1F, 0xF2, 1, 2})};
  for (const std::string& p : units) {
    const ListingResult r = ListUnitFile(p, JsonOptions());
    for (int indent : {-1, 0, 2, 4}) {
      const std::string text = UnitJson(r, p, indent);
      EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(indent)) << p << " indent " << indent;
    }
  }
}

TEST(JsonOutput, BrokenAndMissingUnitsGiveADocumentWithTheError) {
  testing::TempDir dir;
  std::string broken = dir.Write("Broken.dcu", {0x8B, 0x14, 0x1F, 0xF2, 1, 2});
  for (const std::string& p : {broken, dir.File("Missing.dcu")}) {
    json doc = json::parse(UnitJson(ListUnitFile(p, JsonOptions()), p, -1));
    EXPECT_EQ(Schema().Check(doc), std::vector<std::string>{}) << p;
    EXPECT_TRUE(doc["error"].is_object()) << p;
    EXPECT_FALSE(doc["error"].contains("usedUnitFile")) << p;
  }
  // An error that arose in a used unit names its file.
  ListingResult r = ListUnitFile(broken, JsonOptions());
  ASSERT_TRUE(r.Error);
  r.Error->UsedUnitFile = "lib/Base.dcu";
  json doc = json::parse(UnitJson(r, broken, -1));
  EXPECT_EQ(Schema().Check(doc), std::vector<std::string>{});
  EXPECT_EQ(doc["error"]["usedUnitFile"], "lib/Base.dcu");
}

// A used unit that is there but damaged does not stop the document; its
// uses entry says why it is not resolved, where "resolved": false alone
// would read as a unit not found.
TEST(JsonOutput, AUsedUnitThatCannotBeReadSaysWhy) {
  testing::TempDir dir;
  testing::UnitWriter w(5);
  w.Header().SourceFile("Top.pas").Uses('d', "Base", 0).ImportType("Integer", 1).EndBlock();
  w.Uses('d', "Gone", 0).ImportType("Word", 2).EndBlock();
  w.Tag(0x90);
  const std::string top = dir.Write("Top.dcu", w.Finish());
  auto base = testing::StartUnit(5, "Base.pas").Tag(0x90).Finish();
  dir.Write("Base.dcu", std::vector<uint8_t>(base.begin(), base.begin() + 20));

  ListingResult r = ListUnitFile(top, JsonOptions());
  EXPECT_FALSE(r.Error);
  json doc = json::parse(UnitJson(r, top, -1));
  EXPECT_EQ(Schema().Check(doc), std::vector<std::string>{});
  EXPECT_TRUE(doc["error"].is_null());
  const json& uses = doc["uses"];
  ASSERT_EQ(uses.size(), 2u);
  EXPECT_EQ(uses[0]["resolved"], false);
  ASSERT_TRUE(uses[0].contains("error"));
  EXPECT_EQ(uses[0]["error"]["usedUnitFile"], dir.File("Base.dcu"));
  EXPECT_NE(uses[0]["error"]["message"].get<std::string>().find("Wrong size: 0x14<>"), std::string::npos);
  EXPECT_EQ(uses[1]["resolved"], false);  // not found: no error
  EXPECT_FALSE(uses[1].contains("error"));
  EXPECT_EQ(uses[0]["state"], "unreadable");
  EXPECT_EQ(uses[1]["state"], "notOnPath");
}

// A used unit of another stamp is refused, and taken with IgnoreStamps; the
// entry says which stamp was found either way.
TEST(JsonOutput, AUsedUnitOfAnotherStampSaysSo) {
  testing::TempDir dir;
  testing::UnitWriter w(5);
  w.Header().SourceFile("Top.pas").Uses('d', "Base", 0x1111).ImportType("Integer", 1).EndBlock();
  w.Uses('d', "Same", 0x3333).EndBlock().Tag(0x90);
  const std::string top = dir.Write("Top.dcu", w.Finish());
  dir.Write("Base.dcu", testing::UnitWriter(5).Header(0x2222).SourceFile("Base.pas").Tag(0x90).Finish());
  dir.Write("Same.dcu", testing::UnitWriter(5).Header(0x3333).SourceFile("Same.pas").Tag(0x90).Finish());
  for (bool ignore : {false, true}) {
    ListingOptions o = JsonOptions();
    o.Library.IgnoreStamps = ignore;
    json doc = json::parse(UnitJson(ListUnitFile(top, o), top, -1));
    EXPECT_EQ(Schema().Check(doc), std::vector<std::string>{});
    const json& uses = doc["uses"];
    EXPECT_EQ(uses[0]["state"], "otherStamp");
    EXPECT_EQ(uses[0]["foundStamp"], 0x2222);
    EXPECT_EQ(uses[0]["resolved"], ignore);
    EXPECT_EQ(uses[1]["state"], "found");
    EXPECT_FALSE(uses[1].contains("foundStamp"));
    EXPECT_TRUE(doc["error"].is_null());
  }
}

TEST(JsonOutput, EveryCorpusUnitGivesAConformingDocument) {
  auto units = testing::CorpusUnits();
  if (units.empty()) GTEST_SKIP() << "no corpus";
  ListingOptions o = JsonOptions();
  o.Library.ExtraDirs.push_back((testing::CorpusDir() / "v5/Moobylicious+delphi5compiler/lib").string());
  ListingSession session;
  size_t members = 0;
  for (const auto& p : units) {
    std::string text = UnitJson(session.ListUnitFile(p.string(), o), p.string(), -1);
    json doc = json::parse(text);  // throws on malformed JSON or bad UTF-8
    std::vector<std::string> errors = Schema().Check(doc);
    ASSERT_EQ(errors, std::vector<std::string>{}) << p;
    for (const json& d : doc["declarations"])
      if (d.contains("members")) members += d["members"].size();
  }
  EXPECT_GT(members, 1000u);
}

}  // namespace
}  // namespace morvia
