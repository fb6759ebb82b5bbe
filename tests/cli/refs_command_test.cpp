// morvia refs over the two cross-referring synthetic units: the lines it
// prints, its status, its errors and its JSON form against the schema.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/cli_run.h"
#include "cli/json_schema_check.h"
#include "support/test_support.h"
#include "writer/cross_units.h"

namespace morvia {
namespace {

using testing::TempDir;

using RefsRun = testing::CliRun;

// Takes the arguments by value, so putting the command word in front leaves the caller's vector as
// it was. Each call is one whole run of the tool, whose status, standard output and error output
// come back together.
RefsRun Refs(std::vector<std::string> Args) {
  Args.insert(Args.begin(), "refs");
  return testing::Morvia(Args);
}

// Each test gets its own instance and so its own folder with both units in it. Tests may therefore
// add files, such as a broken unit, without changing what another test sees. The two units lie
// side by side, and a test that wants a used unit out of reach has to write it to a different
// folder.
class RefsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    shapes_ = dir_.Write("Shapes.dcu", testing::CrossShapesUnit());
    drawing_ = dir_.Write("Drawing.dcu", testing::CrossDrawingUnit());
  }
  std::string Dir() const { return dir_.Path().string(); }
  TempDir dir_;
  std::string shapes_, drawing_;
};

TEST_F(RefsCommand, PrintsTheDeclarationAndEachReferenceOneALine) {
  // The expected text fixes the order as well as the content: the declaration comes first with its
  // file and line, then the references, those of Drawing before those of Shapes, although Shapes
  // holds the declaration. Offsets are in hexadecimal, so Paint+0x10 is 16 bytes in.
  RefsRun r = Refs({"Shapes.Helper", Dir()});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out, shapes_ + ":14: Shapes.Helper: procedure\n" +          //
                       drawing_ + ": uses Shapes: import\n" +             //
                       drawing_ + ": Hook+0x0: value\n" +                 //
                       drawing_ + ": Paint+0x1: call\n" +                 //
                       drawing_ + ": Paint+0x10: jump\n" +                //
                       shapes_ + ": TShape.Grow+0x1: call\n");
  // The query is in lower case, yet it matches, and the answer spells the name as declared.
  EXPECT_EQ(Refs({"shapes.tshape", Dir()}).Out, shapes_ + ":23: Shapes.TShape: type\n" +  //
                                                     drawing_ + ": uses Shapes: import\n" +     //
                                                     drawing_ + ": Paint.S: param\n" +          //
                                                     drawing_ + ": Paint: result\n" +           //
                                                     drawing_ + ": TCircle: ancestor\n" +       //
                                                     drawing_ + ": TCircle.FOwner: type\n" +    //
                                                     drawing_ + ": TCircle.Owner: type\n");
  // A bare name of two units, and one that no unit declares.
  EXPECT_EQ(Refs({"Grow", shapes_, drawing_}).Out, drawing_ + ":30: Drawing.TCircle.Grow: method\n\n" +  //
                                                       shapes_ + ":26: Shapes.TShape.Grow: method\n" +   //
                                                       drawing_ + ": uses Shapes: import\n" +            //
                                                       drawing_ + ": Paint+0x14: data\n" +               //
                                                       drawing_ + ": TCircle.Grow+0x1: call\n");
  // Neither unit declares this name and the folder has no System unit, so the first line has no
  // file or line number. The references are still collected from the imports of both units.
  EXPECT_EQ(Refs({"System.@LStrAsg", Dir()}).Out, "System.@LStrAsg: imported, not found in the units read\n" +
                                                      drawing_ + ": uses System: import\n" +           //
                                                      drawing_ + ": Paint+0xB: call\n" +               //
                                                      shapes_ + ": uses System: import\n" +            //
                                                      shapes_ + ": TShape.SetSize+0x1: call\n");
  // Shapes is found as the unit Drawing uses.
  EXPECT_EQ(Refs({"TShape.FSize", drawing_}).Out,
            shapes_ + ":25: Shapes.TShape.FSize: field\n" + shapes_ + ": TShape.Size: read\n");
}

// Used units are found on the library search path as a listing finds them:
// after -I come the folders of MORVIA_PATH.
TEST_F(RefsCommand, UsedUnitsFoundThroughMorviaPath) {
  // Drawing goes alone into a second folder, so Shapes is not beside it and can only come from the
  // search path.
  TempDir other;
  const std::string drawing = other.Write("Drawing.dcu", testing::CrossDrawingUnit());
  const std::string field = shapes_ + ":25: Shapes.TShape.FSize: field\n";
  {
    // Set to empty so that a value from the environment the tests run in cannot supply Shapes and
    // make this check fail.
    testing::ScopedEnv none("MORVIA_PATH", "");
    EXPECT_EQ(Refs({"TShape.FSize", drawing}).Out.find(field), std::string::npos);
  }
  // The list is separated by colons, and the search must go on past the first folder to reach the
  // second, which holds Shapes.
  testing::ScopedEnv path("MORVIA_PATH", ("/nowhere:" + Dir()).c_str());
  EXPECT_EQ(Refs({"TShape.FSize", drawing}).Out, field + shapes_ + ": TShape.Size: read\n");
}

TEST_F(RefsCommand, UnusedListsTheInterfaceRoutinesNothingRefersTo) {
  // TShape.Grow and Helper are absent because code in the two units calls them, while TCircle.Grow
  // is listed because nothing refers to it. The lines go by unit, then by line number.
  RefsRun r = Refs({"--unused", Dir()});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, drawing_ + ":16: Drawing.Paint: function\n" +            //
                       drawing_ + ":20: Drawing.Unrelated: procedure\n" +   //
                       drawing_ + ":30: Drawing.TCircle.Grow: method\n" +   //
                       shapes_ + ":16: Shapes.Unused: procedure\n");
}

TEST_F(RefsCommand, StatusSaysWhetherAnythingMatchedOrWhatWasWrong) {
  // Status 1 means that units were read but nothing matched. Status 2, in the cases below, means
  // that the arguments were wrong or that there was nothing to read.
  RefsRun missing = Refs({"Nowhere", Dir()});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Out, "");
  EXPECT_EQ(missing.Err, "morvia: Nowhere: not found\n");

  // Only the path is built; the folder is never created.
  const std::string gone = (dir_.Path() / "gone").string();
  const struct {
    std::vector<std::string> Args;
    std::string Err;  // the start of the error
  } errors[] = {
      {{}, "Usage: morvia refs"},
      {{"Helper"}, "morvia: refs needs the unit files or folders"},
      {{"Helper", gone}, "morvia: " + gone + ": no such file or folder\n"},
      {{"--unused"}, "morvia: refs needs the unit files or folders"},
      {{"--frobnicate", "Helper", Dir()}, "morvia: unknown option --frobnicate"},
      {{"-j", "0", "Helper", Dir()}, "morvia: -j needs a number"},
      {{"Helper", Dir(), "-I"}, "morvia: -I needs a value"},
  };
  for (const auto& e : errors) {
    RefsRun r = Refs(e.Args);
    EXPECT_EQ(r.Status, 2) << e.Err;
    // Searching backwards from position 0 can match only at the very start, so this tests a prefix
    // and lets the message go on after it.
    EXPECT_EQ(r.Err.rfind(e.Err, 0), 0u) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
  // The only file is not a unit, so no unit is left to answer from and the status is 2. One good
  // unit beside a damaged one is enough for status 0, as the next test shows.
  TempDir empty;
  empty.Write("Broken.dcu", {1, 2, 3});
  RefsRun none = Refs({"Helper", empty.Path().string()});
  EXPECT_EQ(none.Status, 2);
  EXPECT_NE(none.Err.find("no unit could be read"), std::string::npos) << none.Err;
  TempDir nothing;
  RefsRun folderless = Refs({"Helper", nothing.Path().string()});
  EXPECT_EQ(folderless.Status, 2);
  EXPECT_EQ(folderless.Err, "morvia: no unit files in the PATHs (-r looks in their subfolders)\n");
  // Help that was asked for is a success, unlike the usage text given for empty arguments, which
  // comes with status 2.
  EXPECT_EQ(Refs({"--help"}).Status, 0);
}

TEST_F(RefsCommand, ADamagedUnitGivesOneErrorLineAndTheRestAnswers) {
  const std::string broken = dir_.Write("Broken.dcu", {'H', 'e', 'l', 'l', 'o', 0, 1, 2});
  // The broken file is reached twice, through its folder and by its own path, but must be reported
  // once.
  RefsRun r = Refs({"Shapes.Counter", Dir(), broken});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, shapes_ + ":12: Shapes.Counter: var\n" + drawing_ + ": uses Shapes: import\n" + drawing_ +
                       ": Paint+0x6: address\n");
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_EQ(r.Err.rfind("morvia: " + broken + ": ", 0), 0u) << r.Err;
}

TEST_F(RefsCommand, JsonFollowsItsSchema) {
  std::ifstream f(MORVIA_DOCS_DIR "/refs.schema.json");
  ASSERT_TRUE(f) << "docs/refs.schema.json";
  const testing::JsonSchemaCheck schema(nlohmann::json::parse(f));
  // A third, unreadable file in the folder gives each document below exactly one entry in its
  // errors, without changing the status.
  dir_.Write("Broken.dcu", {1, 2, 3});
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", "Shapes.TShape", Dir()},
                                               {"--json", "Helper", Dir()},
                                               {"--json", "System.@LStrAsg", Dir()},
                                               {"--json", "--unused", Dir()},
                                               {"--json", "Nowhere", Dir()}}) {
    RefsRun r = Refs(args);
    const nlohmann::json doc = nlohmann::json::parse(r.Out);
    EXPECT_EQ(schema.Check(doc), std::vector<std::string>{}) << args[1];
    EXPECT_EQ(doc["errors"].size(), 1u);
    // A query without a match still prints a document, with no declarations and status 1; the text
    // form prints nothing to standard output then.
    EXPECT_EQ(r.Status, doc["declarations"].empty() ? 1 : 0) << args[1];
  }
  const nlohmann::json doc = nlohmann::json::parse(Refs({"--json", "TShape.Grow", Dir()}).Out);
  const nlohmann::json& grow = doc["declarations"][0];
  EXPECT_EQ(doc["query"], "TShape.Grow");
  // The folder holds three files, but the broken one does not count as indexed.
  EXPECT_EQ(doc["units"]["indexed"], 2);
  EXPECT_EQ(grow["qualifiedName"], "Shapes.TShape.Grow");
  EXPECT_EQ(grow["section"], "interface");
  EXPECT_EQ(grow["line"], 26);
  // The routine's slot, as the unit's own JSON gives it.
  std::ostringstream out, err;
  ASSERT_EQ(RunMorvia({"--json", shapes_}, out, err), 0) << err.str();
  const nlohmann::json unit = nlohmann::json::parse(out.str());
  // Stays 0 if the unit's document has no such declaration, which the check after the loop catches
  // before the two numbers are compared.
  int32_t routine = 0;
  for (const nlohmann::json& d : unit["declarations"])
    if (d["name"] == "TShape.Grow") routine = d["addrIndex"];
  EXPECT_GT(routine, 0);
  EXPECT_EQ(grow["implementationAddrIndex"], routine);
  EXPECT_EQ(grow["codeLine"].is_number(), true);
  // Stops the test here if the count differs, since the lines below index into the array.
  ASSERT_EQ(grow["references"].size(), 3u);
  EXPECT_EQ(grow["references"][1]["from"], "Paint");
  EXPECT_EQ(grow["references"][1]["kind"], "data");
  // The text form shows this reference as Paint+0x14; JSON gives the same offset as a plain
  // number, 0x14 = 20.
  EXPECT_EQ(grow["references"][1]["offset"], 20);
  EXPECT_EQ(grow["references"][0]["usedUnit"], "Shapes");
  const nlohmann::json param = nlohmann::json::parse(Refs({"--json", "Shapes.TShape", Dir()}).Out);
  // The text form joins routine and parameter as Paint.S, while JSON has the parameter's name in a
  // key of its own. Entry 0 is the import, so the parameter is entry 1.
  EXPECT_EQ(param["declarations"][0]["references"][1]["param"], "S");
}

}  // namespace
}  // namespace morvia
