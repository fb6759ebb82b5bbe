// What changed between two versions of a unit: the interface declarations
// matched by name and kind (routines also by overload position, members of
// classes, objects, interfaces and records one by one), each change marked by
// whether code built against the old unit still works with the new one. With
// the implementation part, routines whose code changed, were added or removed.
//
// The comparison is a pure function of the two units' summaries and
// declarations; it reads no files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listing/decl_model.h"
#include "listing/listing_api.h"
#include "listing/diff_facts.h"

namespace morvia {

// One unit as the comparison sees it.
struct DiffInput {
  UnitSummary Unit;
  std::vector<DeclInfo> Declarations;
  UnitDiffFacts Facts;  // the code is read only for the implementation part
};

struct DiffOptions {
  bool Implementation = false;  // also compare the implementation part
};

// One thing that changed about a declaration or member.
struct DiffChange {
  std::string What;  // "parameters", "result", "calling convention", "offset", "value", ...
  std::string Old, New;  // the old and new value as text; empty for none
  bool Breaking = false;
};

enum class DiffKind { Added, Removed, Changed };

// A declaration, or a member of one, that was added, removed or changed.
struct DiffEntry {
  DiffKind Kind = DiffKind::Changed;
  std::string DeclKind;  // the model's kind: "function", "type", "field", "method", "uses", ...
  std::string Name;
  // One line naming the declaration: the new one, or the old one when removed.
  std::string Heading;
  bool Breaking = false;  // this entry or any of its changes and members breaks old code
  std::vector<DiffChange> Changes;
  std::vector<DiffEntry> Members;
};

enum class StampVerdict {
  SameStampSameInterface,
  SameStampInterfaceDiffers,   // the compiler would not notice the change
  StampDiffersSameInterface,   // users are rebuilt although nothing they see changed
  StampDiffersInterfaceDiffers,
};

// A used unit that a side was listed against although its stamp is not the
// one recorded (the library settings' IgnoreStamps).
struct OtherStampUse {
  std::string Unit;
  uint32_t Stamp = 0;     // the stamp of the unit taken
  uint32_t Expected = 0;  // the stamp the compared unit recorded
};

struct UnitDiff {
  std::string OldName, NewName;
  int32_t OldVersion = 0, NewVersion = 0;
  uint32_t OldStamp = 0, NewStamp = 0;
  StampVerdict Stamp = StampVerdict::SameStampSameInterface;
  std::vector<DiffEntry> Interface;       // the uses first, then the declarations in the new unit's order
  bool ComparedImplementation = false;
  std::vector<DiffEntry> Implementation;  // routines only
  std::vector<OtherStampUse> OldOtherStamps, NewOtherStamps;

  bool InterfaceEqual() const { return Interface.empty(); }
  bool Breaking() const;
  // The exit status of the command: 0 equal, 1 different (the implementation
  // part counts when it was compared).
  int Status() const;
};

UnitDiff CompareUnits(const DiffInput& Old, const DiffInput& New, const DiffOptions& Options);

// The one-line heading the report shows for a declaration or member.
std::string DeclHeading(const DeclInfo& D);

}  // namespace morvia
