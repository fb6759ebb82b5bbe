/*
 * Turns a listing result into warning lines and at most one note, which groups the used units not
 * found by reason.
 */
#include "listing/used_unit_notes.h"

namespace morvia {

namespace {

void AppendNames(std::string& Out, const std::vector<std::string>& Names) {
  for (size_t k = 0; k < Names.size(); ++k) {
    if (k > 0) Out += ", ";
    Out += Names[k];
  }
}

}  // namespace

UsedUnitMessages UsedUnitMessagesOf(const ListingResult& R, const UsedUnitHints& Hints) {
  UsedUnitMessages m;
  for (const ListingError& w : R.Warnings) m.Warnings.push_back("warning: " + w.WarningLine());
  // Without a unit there are no uses to examine, so the warnings stand alone.
  if (!R.Unit) return m;
  std::vector<std::string> notOnPath, otherStamp;
  for (const UsedUnitSummary& u : R.Unit->Uses) {
    if (u.Section == 2 || u.Loaded) continue;
    if (u.State == TUsedUnitState::NotOnPath) notOnPath.push_back(u.Name);
    if (u.State == TUsedUnitState::OtherStamp) otherStamp.push_back(u.Name);
  }
  if (notOnPath.empty() && otherStamp.empty()) return m;
  m.Note = "note: used units not found: ";
  AppendNames(m.Note, notOnPath);
  if (!notOnPath.empty()) m.Note += std::string(" (") + Hints.NotOnPath + ")";
  if (!otherStamp.empty()) {
    // With both reasons present the note ends like "SysUtils (see -I); Classes with another stamp
    // (see --ignore-stamps)".
    if (!notOnPath.empty()) m.Note += "; ";
    AppendNames(m.Note, otherStamp);
    m.Note += std::string(" with another stamp (") + Hints.OtherStamp + ")";
  }
  return m;
}

}  // namespace morvia
