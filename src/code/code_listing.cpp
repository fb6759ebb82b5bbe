#include "code/code_listing.h"

#include <algorithm>
#include <cstring>

#include "code/data_block.h"
#include "code/decoder.h"
#include "code/disasm_hooks.h"
#include "code/disasm_text.h"
#include "loader/fixups.h"
#include "loader/unit.h"
#include "loader/unit_set.h"
#include "output/options.h"
#include "output/printer.h"

namespace morvia {

thread_local TCodeListingState CodeListing;

namespace {

// The helpers of the listing loop below are small and called for every
// item; inlined, they reach the thread's state without a call each.
[[gnu::always_inline]] inline TCodeListingState& S() { return CodeListing; }

constexpr char kHex[] = "0123456789ABCDEF";
// Dry passes over a routine at most: one, and one more for each round of
// code found through tables of entry points or jumps back into bytes that a
// pass took for unreachable.
constexpr int kMaxDryPasses = 8;
// What an item's text line starts with until the final prefixing puts the
// label there: as wide as "@@0000 : ".
constexpr std::string_view kNoLabel = "         ";

// "@@" and the offset in hex, at least 4 digits, as LabelName spells it.
void AppendLabel(std::string& T, uint32_t Ofs) {
  int digits = 8;
  while (digits > 4 && ((Ofs >> ((digits - 1) * 4)) & 15) == 0) --digits;
  T.append("@@");
  AppendUnsigned(T, Ofs, 16, digits);
}

uint32_t ReadLE(const uint8_t* P, int N) {
  uint32_t v = 0;
  for (int k = N - 1; k >= 0; --k) v = v << 8 | P[k];
  return v;
}

// Whether the text of a long string literal can start at Ofs (an offset in
// the routine): the 8 bytes before it are inside the routine and begin with
// the reference count -1 of a literal.
bool LiteralHeaderAt(uint32_t Ofs) {
  const TCodeListingState& st = CodeListing;
  return Ofs >= 8 && Ofs <= st.ProcSize && ReadLE(st.ProcStart + Ofs - 8, 4) == 0xFFFFFFFFu;
}

int LetterBit(char L) {
  const char* p = std::strchr(kMarkLetters, L);
  return p && L ? static_cast<int>(p - kMarkLetters) : -1;
}

// ---------------------------------------------------------------------------
// JumpTargets and DataMarks

[[gnu::always_inline]] inline bool IsTarget(uint32_t Ofs) {
  return Ofs < S().TargetMap.size() && S().TargetMap[Ofs] != 0;
}

bool InUnreached(uint32_t Ofs) {
  const auto& r = S().Unreached;
  auto it = std::upper_bound(r.begin(), r.end(), Ofs,
                             [](uint32_t O, const std::pair<uint32_t, uint32_t>& R) { return O < R.first; });
  return it != r.begin() && Ofs < (it - 1)->second;
}

void AddTarget(uint32_t Ofs) {
  TCodeListingState& st = S();
  if (Ofs >= st.TargetMap.size() || st.TargetMap[Ofs] != 0) return;
  st.TargetMap[Ofs] = 1;
  // A jump back into bytes that the dry pass has passed as unreachable: the
  // code there is decoded on the next pass.
  if (!st.Printing && Ofs < st.Cur && !st.Unreached.empty() && InUnreached(Ofs)) st.TargetPassed = true;
}

// NextFixupIndexFrom, inlined.
[[gnu::always_inline]] inline int32_t FixupIndexFrom(const TUnit* U, int32_t Start, uint32_t Ofs) {
  return NextFixupIndexIn(U->Fixups.data(), U->FixupCount, Start, Ofs);
}

[[gnu::always_inline]] inline uint16_t MarksAt(uint32_t Ofs) { return Ofs < S().MarkMask.size() ? S().MarkMask[Ofs] : 0; }

// The letter of the entry found by the key of Ofs: the one that sorts first.
[[gnu::always_inline]] inline char FirstLetter(uint32_t Ofs) {
  const uint16_t m = MarksAt(Ofs);
  if (m == 0) return 0;
  return kMarkLetters[__builtin_ctz(m)];
}

bool HasMark(uint32_t Ofs) {
  if (Ofs < S().MarkMask.size()) return S().MarkMask[Ofs] != 0;
  const auto& out = S().OutsideMarks;
  auto it = out.lower_bound({Ofs, '\0'});
  return it != out.end() && it->first == Ofs;
}

void AddMark(uint32_t Ofs, char Letter) {
  TCodeListingState& st = S();
  const int bit = LetterBit(Letter);
  if (bit < 0) return;
  if (Ofs < st.MarkMask.size()) {
    st.MarkMask[Ofs] = static_cast<uint16_t>(st.MarkMask[Ofs] | 1u << bit);
  } else {
    st.OutsideMarks.insert({Ofs, Letter});
  }
  st.MarksFound = true;
}

// ---------------------------------------------------------------------------
// Tables of entry points

// The first address fixup entry whose field starts at Ofs (a data-block
// offset), looked up without moving the listing's fixup cursor.
const TFixupEntry* AddressFixupLookup(uint32_t Ofs) {
  const TUnit* u = S().Unit;
  for (int32_t k = FirstFixupAtOrAfter(u, Ofs); k < u->FixupCount; ++k) {
    const TFixupEntry& e = u->Fixups[static_cast<size_t>(k)];
    if (e.Offset() != Ofs) break;
    if (u->Traits->IsAddressFixupKind(e.Kind())) return &e;
  }
  return nullptr;
}

// Whether an address fixup to Target starts 4 bytes before or after the
// field at Ofs (a data-block offset): the field is an entry of a table of
// addresses into the same declaration.
bool HasTableNeighbour(uint32_t Ofs, int32_t Target) {
  const TUnit* u = S().Unit;
  for (int32_t k = FirstFixupAtOrAfter(u, Ofs >= 4 ? Ofs - 4 : 0); k < u->FixupCount; ++k) {
    const TFixupEntry& e = u->Fixups[static_cast<size_t>(k)];
    if (e.Offset() > Ofs + 4) break;
    if ((e.Offset() + 4 == Ofs || e.Offset() == Ofs + 4) && e.Target == Target &&
        u->Traits->IsAddressFixupKind(e.Kind()))
      return true;
  }
  return false;
}

// Whether what an entry of an address table leads to at Ofs (an offset in
// the routine) is code: not its start (the routine itself), not the text of
// a long string literal (reference count -1 in its header, 8 bytes before),
// not another table of addresses and not data that the routine's code reads.
bool EntryIsCode(uint32_t Ofs) {
  const TCodeListingState& st = S();
  if (Ofs == 0 || Ofs >= st.ProcSize || HasMark(Ofs) || LiteralHeaderAt(Ofs)) return false;
  return AddressFixupLookup(static_cast<uint32_t>(st.Start) + Ofs) == nullptr;
}

// A DD line of the routine's own data: when it is an entry of a table of
// addresses into the routine (the method thunks of an interface, a jump
// table that no JMP names), the place it leads to is kept for the next pass.
void NoteTableEntry(const TFixupEntry* F) {
  TCodeListingState& st = S();
  if (st.Printing || F->Target != DisasmHooks.SelfAddrIndex || st.Left < 4) return;
  const uint32_t v = ReadLE(st.ProcStart + st.Cur, 4);
  if (v == 0 || v >= st.ProcSize) return;
  if (HasTableNeighbour(static_cast<uint32_t>(st.Start) + st.Cur, F->Target)) st.TableEntries.push_back(v);
}

// The offsets in the routine that tables in other routines lead to: address
// fixups to the routine whose field lies in another routine's memory, next to
// another entry to this routine, and whose value points inside it. Typed
// constants and virtual method tables point into routines too, but there at
// the texts of literals and at the interface tables kept after the thunks,
// which are data.
void LookUpOutsideEntries() {
  TCodeListingState& st = S();
  st.OutsideLookedUp = true;
  st.OutsideEntries.clear();
  const TUnit* u = st.Unit;
  const int32_t self = DisasmHooks.SelfAddrIndex;
  const uint32_t from = static_cast<uint32_t>(st.Start);
  const uint32_t to = from + st.ProcSize;
  const TFixupEntry* f = u->Fixups.data();
  const int32_t n = u->FixupCount;
  // The owner found for the entry before, and the index from which on it
  // was not looked for: each entry is walked over once.
  int32_t ownerFrom = 0, lastOwner = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (f[k].Target != self) continue;
    const TFixupEntry& e = f[k];
    const uint32_t at = e.Offset();
    if ((at >= from && at < to) || !u->Traits->IsAddressFixupKind(e.Kind())) continue;
    if (static_cast<uint64_t>(at) + 4 > static_cast<uint64_t>(u->DataBlockSize)) continue;
    const uint32_t v = ReadLE(u->DataBlock + at, 4);
    if (v == 0 || v >= st.ProcSize || !HasTableNeighbour(at, self)) continue;
    // The declaration whose memory holds the field: the last one started
    // at or before it (the routines declared after it that take their code
    // from its memory, such as the stubs of routines imported from a DLL,
    // count as that one).
    int32_t owner = 0;
    for (int32_t j = k; j-- > ownerFrom;) {
      if (u->Traits->IsDeclStartKind(f[j].Kind())) {
        owner = f[j].Target;
        break;
      }
    }
    if (owner == 0) owner = lastOwner;
    ownerFrom = k;
    lastOwner = owner;
    TDCURec* d = u->AddrDeclAt(owner);
    TNameDecl* decl = d ? d->AsNameDecl() : nullptr;
    if (decl && decl->AsProcDecl()) st.OutsideEntries.push_back(v);
  }
}

// Makes the places that tables lead to jump targets, where they are code;
// entries of tables elsewhere count only where the last dry pass found no
// way into the bytes. Whether a target was added.
bool AddEntryTargets() {
  TCodeListingState& st = S();
  bool added = false;
  auto take = [&](uint32_t V) {
    if (IsTarget(V) || !EntryIsCode(V)) return;
    AddTarget(V);
    added = true;
  };
  for (uint32_t v : st.TableEntries) take(v);
  if (!st.Unreached.empty()) {
    if (!st.OutsideLookedUp) LookUpOutsideEntries();
    for (uint32_t v : st.OutsideEntries)
      if (InUnreached(v)) take(v);
  }
  return added;
}

// ---------------------------------------------------------------------------
// The runtime's exception handlers

enum class TRuntimeJump : uint8_t {
  None,
  // @HandleFinally, @HandleAnyException, @HandleAutoException: the runtime
  // comes back to the instruction after the JMP.
  Resumes,
  // @HandleOnException: a table of the handlers follows the JMP.
  OnException,
};

// What the JMP just decoded leads to, by the name of its target: one of
// System's handlers (imported, or System's own routine).
TRuntimeJump RuntimeJumpOf(const TUnit* U) {
  const TInstrRecord& r = InstrRecord;
  const TFixupEntry* f = nullptr;
  for (int k = 0; k < r.OperandCount && k < kMaxOperands; ++k)
    if (r.Operands[k].Kind == okJumpTarget) f = r.Operands[k].Fixup;
  TDCURec* d = f ? U->AddrDeclAt(f->Target) : nullptr;
  if (!d) return TRuntimeJump::None;
  std::string_view unit;
  if (TImpDef* imp = d->AsImpDef()) {
    if (imp->UnitIndex < 0 || static_cast<size_t>(imp->UnitIndex) >= U->UsedUnits.size()) return TRuntimeJump::None;
    unit = NameView(U->UsedUnits[static_cast<size_t>(imp->UnitIndex)]->Name);
  } else {
    TNameDecl* decl = d->AsNameDecl();
    if (!decl || !decl->AsProcDecl()) return TRuntimeJump::None;
    unit = U->UnitName;
  }
  if (!SameText(unit, "System")) return TRuntimeJump::None;
  const std::string_view name = NameView(d->NameOf());
  if (SameText(name, "@HandleFinally") || SameText(name, "@HandleAnyException") ||
      SameText(name, "@HandleAutoException"))
    return TRuntimeJump::Resumes;
  if (SameText(name, "@HandleOnException")) return TRuntimeJump::OnException;
  return TRuntimeJump::None;
}

// ---------------------------------------------------------------------------
// Lines and items

// Ends the current line; a line with nothing on it is not ended (it would
// stay as an empty line inside the routine).
void EndLine() {
  if (CurrentLineLength() > 0) EmitNewLine();
}

// The first address fixup entry whose field starts at Ofs (a data-block
// offset), or none.
const TFixupEntry* AddressFixupAt(uint32_t Ofs) {
  TCodeListingState& st = S();
  const TUnit* u = st.Unit;
  int32_t k = FixupIndexFrom(u, st.DumpFixup, Ofs);
  st.DumpFixup = k;
  for (; k < u->FixupCount; ++k) {
    const TFixupEntry& e = u->Fixups[static_cast<size_t>(k)];
    if (e.Offset() != Ofs) break;
    if (u->Traits->IsAddressFixupKind(e.Kind())) return &e;
  }
  return nullptr;
}

// Whether an address fixup field starts inside [Ofs + 1, Ofs + N) (data-block
// offsets): a data line of N bytes at Ofs would cut it.
bool FixupStartsInside(uint32_t Ofs, uint32_t N) {
  const TCodeListingState& st = S();
  const TUnit* u = st.Unit;
  for (int32_t k = FixupIndexFrom(u, st.DumpFixup, Ofs + 1); k < u->FixupCount; ++k) {
    const TFixupEntry& e = u->Fixups[static_cast<size_t>(k)];
    if (e.Offset() >= Ofs + N) break;
    if (u->Traits->IsAddressFixupKind(e.Kind())) return true;
  }
  return false;
}

// The byte dump of an item with DebugMode: "{ ", the rows, " }", a line end.
void ShowInstrBytes(uint32_t N, bool ListNames) {
  TCodeListingState& st = S();
  if (!st.Printing || !Options.DebugMode) return;
  const TUnit* u = st.Unit;
  const uint32_t at = static_cast<uint32_t>(st.Start) + st.Cur;
  const int32_t k = FixupIndexFrom(u, st.DumpFixup, at);
  st.DumpFixup = k;
  const TFixupEntry* fixups = k < u->FixupCount ? u->Fixups.data() + k : nullptr;
  DumpCodeRow(st.ProcStart + st.Cur, static_cast<int32_t>(N), st.Cur, static_cast<int32_t>(st.Left), at, u, fixups,
              u->FixupCount - k, ListNames);
}

// Starts the own text of the item at Cur: its line is remembered for the
// label, and the place of the label is held by blanks (printed here, or by
// the caller as the start of its text when Print is false).
void BeginItemText(bool Print = true) {
  TCodeListingState& st = S();
  st.LineLabels.push_back(TItemLine{st.Cur, static_cast<uint32_t>(Lists.MainLines.size())});
  if (Print) EmitText(kNoLabel);
}

// Counts an item of N bytes at Cur; Shown tells for an address fixup entry
// inside it whether the item shows it.
template <class ShownFn>
void CountItem(uint32_t N, bool Unknown, bool Data, ShownFn Shown) {
  TCodeListingState& st = S();
  TCodeListingStats* s = st.Stats;
  if (!s || !st.Printing) return;
  ++s->Items;
  s->ItemBytes += N;
  if (Unknown) {
    ++s->UnknownItems;
    s->UnknownBytes += N;
  } else if (Data) {
    ++s->DataItems;
  } else {
    ++s->Instructions;
  }
  const TUnit* u = st.Unit;
  const uint32_t from = static_cast<uint32_t>(st.Start) + st.Cur;
  bool overFixup = false;
  for (int32_t k = FirstFixupAtOrAfter(u, from); k < u->FixupCount; ++k) {
    const TFixupEntry& e = u->Fixups[static_cast<size_t>(k)];
    if (e.Offset() >= from + N) break;
    if (!u->Traits->IsAddressFixupKind(e.Kind())) continue;
    overFixup = true;
    ++s->CodeFixups;
    if (Shown(&e)) ++s->FixupsShown;
  }
  if (Unknown) {
    if (overFixup) ++s->UnknownOverFixup;
    if (N == st.Left) ++s->UnknownAtEnd;
    const uint8_t* p = st.ProcStart + st.Cur;
    s->UnknownSamples.push_back({std::vector<uint8_t>(p, p + std::min<uint32_t>(st.Left, kMaxInstrLength)), overFixup});
  }
}

// After a data line: the targets of the address fixups that start inside its
// N bytes, but for the one the line shows itself (Shown), after " ; ". Real
// code has none; they come with overlapping fields or fixups inside a
// literal, and are named rather than passed over.
void NameOtherFixups(uint32_t N, const TFixupEntry* Shown) {
  TCodeListingState& st = S();
  const TUnit* u = st.Unit;
  const uint32_t from = static_cast<uint32_t>(st.Start) + st.Cur;
  bool first = true;
  for (int32_t k = FixupIndexFrom(u, st.DumpFixup, from); k < u->FixupCount; ++k) {
    const TFixupEntry& e = u->Fixups[static_cast<size_t>(k)];
    if (e.Offset() >= from + N) break;
    if (!u->Traits->IsAddressFixupKind(e.Kind()) || &e == Shown) continue;
    EmitText(first ? " ; " : ", ");
    first = false;
    WriteFixupRef(&e);
  }
}

bool AllShown(const TFixupEntry*) { return true; }

[[gnu::always_inline]] inline void Advance(uint32_t N) {
  S().Cur += N;
  S().Left -= N;
}

// "DD    " and the target of the address fixup at Cur, with the addend.
uint32_t FixupDataItem(const TFixupEntry* F) {
  TCodeListingState& st = S();
  NoteTableEntry(F);
  if (!st.Printing) {
    Advance(4);
    return 4;
  }
  ShowInstrBytes(4, false);
  BeginItemText();
  EmitText("DD    ");
  const uint32_t v = ReadLE(st.ProcStart + st.Cur, 4);
  if (WriteFixupRef(F)) {
    if (v != 0) {
      std::string& t = st.Text;
      t.clear();
      t.append("+$");
      AppendUnsigned(t, v, 16, 8);
      EmitText(t);
    }
  } else {
    std::string& t = st.Text;
    t.clear();
    t.append("$");
    AppendUnsigned(t, v, 16, 8);
    EmitText(t);
  }
  NameOtherFixups(4, F);
  CountItem(4, false, true, AllShown);
  EndLine();
  Advance(4);
  return 4;
}

// One data line of Size bytes at Cur: Mnemonic and the little-endian value.
uint32_t ValueDataItem(const char* Mnemonic, int Size) {
  TCodeListingState& st = S();
  if (!st.Printing) {
    Advance(static_cast<uint32_t>(Size));
    return static_cast<uint32_t>(Size);
  }
  ShowInstrBytes(static_cast<uint32_t>(Size), false);
  BeginItemText(false);
  std::string& t = st.Text;
  t.clear();
  t.append(kNoLabel);
  t.append(Mnemonic);
  t.append("    $");
  const uint8_t* p = st.ProcStart + st.Cur;
  for (int k = Size - 1; k >= 0; --k) {
    t.push_back(kHex[p[k] >> 4]);
    t.push_back(kHex[p[k] & 15]);
  }
  EmitText(t);
  NameOtherFixups(static_cast<uint32_t>(Size), nullptr);
  CountItem(static_cast<uint32_t>(Size), false, true, AllShown);
  EndLine();
  Advance(static_cast<uint32_t>(Size));
  return static_cast<uint32_t>(Size);
}

// One entry of a jump table: "DD    Offset  " and the label of its value.
uint32_t TableEntryItem() {
  TCodeListingState& st = S();
  const uint32_t v = ReadLE(st.ProcStart + st.Cur, 4);
  AddTarget(v);
  if (!st.Printing) {
    Advance(4);
    return 4;
  }
  ShowInstrBytes(4, false);
  BeginItemText(false);
  std::string& t = st.Text;
  t.clear();
  t.append(kNoLabel);
  t.append("DD    Offset  ");
  AppendLabel(t, v);
  if (Options.DebugMode) {
    t.append(" $");
    AppendUnsigned(t, v, 16, 8);
  }
  EmitText(t);
  NameOtherFixups(4, AddressFixupAt(static_cast<uint32_t>(st.Start) + st.Cur));
  CountItem(4, false, true, AllShown);
  EndLine();
  Advance(4);
  return 4;
}

// One item of a data run of the given letter at Cur; its size, 0 for J.
// An address fixup at Cur is always shown as the DWORD it patches.
uint32_t DataItem(char Letter) {
  TCodeListingState& st = S();
  if (Letter == 'J') return 0;
  const TFixupEntry* f = st.Left >= 4 ? AddressFixupAt(static_cast<uint32_t>(st.Start) + st.Cur) : nullptr;
  if (f && !(Letter == 'L' && f->Target == DisasmHooks.SelfAddrIndex)) return FixupDataItem(f);
  // A value never takes part of a patched address: up to the field the
  // bytes show one by one.
  static constexpr struct {
    char Letter;
    uint32_t Size;
  } kSizes[] = {{'L', 4}, {'W', 2}, {'D', 4}, {'Q', 8}, {'T', 10}};
  for (const auto& z : kSizes)
    if (z.Letter == Letter && st.Left >= z.Size &&
        FixupStartsInside(static_cast<uint32_t>(st.Start) + st.Cur, z.Size))
      return ValueDataItem("DB", 1);
  switch (Letter) {
    case 'L':
      if (st.Left >= 4) return TableEntryItem();
      break;
    case 'W':
      if (st.Left >= 2) return ValueDataItem("DW", 2);
      break;
    case 'D':
      if (st.Left >= 4) return ValueDataItem("DD", 4);
      break;
    case 'Q':
      if (st.Left >= 8) return ValueDataItem("DQ", 8);
      break;
    case 'T':
      if (st.Left >= 10) return ValueDataItem("DT", 10);
      break;
    default:
      break;
  }
  return ValueDataItem("DB", 1);
}

bool StopDataRun() {
  const TCodeListingState& st = S();
  return st.Left == 0 || MarksAt(st.Cur) != 0 || IsTarget(st.Cur) || FirstLetter(st.Cur + 8) == 'A';
}

// The first offset after Cur, short of Cur + Len, where the header of a
// literal starts whose text the code refers to and whose length the routine
// holds; 0 for none.
uint32_t LiteralHeaderInside(uint32_t Len) {
  const TCodeListingState& st = S();
  if (!st.MarksFound) return 0;
  for (uint32_t k = 1; k < Len && st.Left - k >= 8; ++k)
    if (FirstLetter(st.Cur + k + 8) == 'A' && ReadLE(st.ProcStart + st.Cur + k + 4, 4) <= st.Left - k - 8) return k;
  return 0;
}

void DumpUnreachableBytes() {
  TCodeListingState& st = S();
  const uint32_t from = st.Cur;
  while (!StopDataRun()) DataItem('B');
  if (!st.Printing && st.Cur > from) st.Unreached.push_back({from, st.Cur});
}

// The text of a literal in quotes, each byte the character of its code. A
// byte below 32 would reach the printer as a break marker, and so stands
// outside the quotes as its number (#13#10).
void AppendLiteralText(std::string& T, const uint8_t* P, uint32_t N) {
  bool open = false;
  for (uint32_t k = 0; k < N; ++k) {
    const uint8_t b = P[k];
    if (b >= 32) {
      if (!open) T.push_back('\'');
      open = true;
      T.push_back(static_cast<char>(b));
      continue;
    }
    if (open) T.push_back('\'');
    open = false;
    T.push_back('#');
    if (b >= 10) T.push_back(static_cast<char>('0' + b / 10));
    T.push_back(static_cast<char>('0' + b % 10));
  }
  if (open) T.push_back('\'');
}

// A long string literal with its 8-byte header at Cur: two DD lines and the
// text as one DB line (left open). The text is cut at the routine's end.
void StringLiteral() {
  TCodeListingState& st = S();
  if (!st.Printing) {
    Advance(8 + std::min(ReadLE(st.ProcStart + st.Cur + 4, 4), st.Left - 8));
    return;
  }
  std::string& t = st.Text;
  for (int k = 0; k < 2; ++k) {
    ShowInstrBytes(4, false);
    BeginItemText();
    t.clear();
    t.append("DD    $");
    AppendUnsigned(t, ReadLE(st.ProcStart + st.Cur, 4), 16, 8);
    EmitText(t);
    NameOtherFixups(4, nullptr);
    CountItem(4, false, true, AllShown);
    EndLine();
    Advance(4);
  }
  const uint32_t n = std::min(ReadLE(st.ProcStart + st.Cur - 4, 4), st.Left);
  if (n == 0) return;
  ShowInstrBytes(n, false);
  BeginItemText();
  t.clear();
  t.append("DB    ");
  AppendLiteralText(t, st.ProcStart + st.Cur, n);
  EmitText(t);
  NameOtherFixups(n, nullptr);
  CountItem(n, false, true, AllShown);
  Advance(n);
}

// "?" for N bytes that do not decode, and the targets of the patched
// addresses among them, so that none goes unnamed.
void PrintUnknown(uint32_t N) {
  TCodeListingState& st = S();
  const TUnit* u = st.Unit;
  const uint32_t from = static_cast<uint32_t>(st.Start) + st.Cur;
  EmitText("?");
  bool first = true;
  for (int32_t k = FixupIndexFrom(u, st.DumpFixup, from); k < u->FixupCount; ++k) {
    const TFixupEntry& e = u->Fixups[static_cast<size_t>(k)];
    if (e.Offset() >= from + N) break;
    if (!u->Traits->IsAddressFixupKind(e.Kind())) continue;
    EmitText(first ? "     " : ",");
    first = false;
    WriteFixupRef(&e);
  }
}

// After a JMP to @HandleOnException: the table the runtime reads there, a
// count and as many pairs of an exception class and the address of the
// handler for it. Shown as DD lines, the handlers made jump targets; false,
// with nothing shown, when the bytes hold no such table.
bool HandlerTable() {
  TCodeListingState& st = S();
  if (st.Left < 12 || MarksAt(st.Cur) != 0 || IsTarget(st.Cur)) return false;
  const uint32_t base = static_cast<uint32_t>(st.Start) + st.Cur;
  const uint32_t n = ReadLE(st.ProcStart + st.Cur, 4);
  if (n == 0 || n > (st.Left - 4) / 8) return false;
  if (AddressFixupLookup(base) || FixupStartsInside(base, 4)) return false;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t cls = base + 4 + 8 * k;
    const uint32_t handler = cls + 4;
    const TFixupEntry* h = AddressFixupLookup(handler);
    const uint32_t v = ReadLE(st.ProcStart + (handler - static_cast<uint32_t>(st.Start)), 4);
    if (FixupStartsInside(cls, 4) || FixupStartsInside(handler, 4) || !h ||
        h->Target != DisasmHooks.SelfAddrIndex || v == 0 || v >= st.ProcSize)
      return false;
  }
  ValueDataItem("DD", 4);
  for (uint32_t k = 0; k < n; ++k) {
    if (const TFixupEntry* c = AddressFixupAt(static_cast<uint32_t>(st.Start) + st.Cur))
      FixupDataItem(c);
    else
      ValueDataItem("DD", 4);
    AddTarget(ReadLE(st.ProcStart + st.Cur, 4));
    FixupDataItem(AddressFixupAt(static_cast<uint32_t>(st.Start) + st.Cur));
  }
  return true;
}

// Data after a RET or JMP: the table of handlers after a JMP to
// @HandleOnException, what the marks at Cur ask for, or the bytes up to the
// next place something refers to.
void DataAfterTransfer(bool HandlersFollow) {
  TCodeListingState& st = S();
  if (HandlersFollow) HandlerTable();
  if (MarksAt(st.Cur) == 0) {
    if (IsTarget(st.Cur)) return;
    DumpUnreachableBytes();
    // Bytes that the code reads are data, not code: a run of unreachable
    // bytes that ends at one goes on with the data found there.
    if (st.Left == 0 || IsTarget(st.Cur) || MarksAt(st.Cur) == 0) return;
  }
  char letter = FirstLetter(st.Cur);
  for (;;) {
    uint32_t step;
    do {
      step = DataItem(letter);
    } while (step != 0 && !StopDataRun());
    if (step == 0 || st.Left == 0 || IsTarget(st.Cur) || MarksAt(st.Cur) == 0) return;
    letter = FirstLetter(st.Cur);
  }
}

// Puts the labels of the jump targets in front of their items' lines, and
// leaves the blanks of the others. A label of an offset past $FFFF is longer
// than the blanks: the lines from the first such one on are rewritten once.
void PrefixLabels(size_t FirstLine) {
  TCodeListingState& st = S();
  TTextList& lines = Lists.MainLines;
  std::string& t = st.Text;
  // Most items are no jump target: that is asked first, the line looked up
  // only for the others.
  auto labelled = [&](const TItemLine& Item) {
    return IsTarget(Item.Offset) && Item.Line >= FirstLine && Item.Line < lines.size() &&
           lines[Item.Line].starts_with(kNoLabel);
  };
  auto labelText = [&](uint32_t Ofs) {
    t.clear();
    AppendLabel(t, Ofs);
    t.append(" : ");
  };
  bool longer = false;
  for (const TItemLine& item : st.LineLabels) {
    if (!labelled(item)) continue;
    labelText(item.Offset);
    if (t.size() == kNoLabel.size())
      std::memcpy(lines.MutableLine(item.Line), t.data(), t.size());
    else
      longer = true;
  }
  if (!longer) return;
  TTextList tail;
  std::string joined;
  size_t next = FirstLine;
  for (const TItemLine& item : st.LineLabels) {
    if (item.Line < next || !labelled(item)) continue;
    for (; next < item.Line; ++next) tail.push_back(lines[next]);
    labelText(item.Offset);
    joined.assign(t);
    joined.append(lines[next].substr(kNoLabel.size()));
    tail.push_back(joined);
    ++next;
  }
  for (; next < lines.size(); ++next) tail.push_back(lines[next]);
  lines.Truncate(FirstLine);
  for (std::string_view l : tail) lines.push_back(l);
}

void PrintMarks() {
  TCodeListingState& st = S();
  std::string& t = st.Text;
  EmitText(" There maybe some local Constants");
  auto entry = [&](uint32_t Ofs, char L) {
    EmitNewLine();
    t.clear();
    AppendUnsigned(t, Ofs, 16, 8);
    t.push_back('=');
    t.push_back(L);
    EmitText(t);
  };
  for (uint32_t ofs = 0; ofs < st.MarkMask.size(); ++ofs) {
    uint16_t m = st.MarkMask[ofs];
    for (int bit = 0; m != 0; ++bit, m >>= 1)
      if (m & 1) entry(ofs, kMarkLetters[bit]);
  }
  for (const auto& m : st.OutsideMarks) entry(m.first, m.second);
  EmitNewLine();
}

void ListProcCodePass(TUnit* U, int32_t Start, int32_t Size, bool Printing) {
  TCodeListingState& st = S();
  if (Printing) {
    AuxText aux;
    EmitFormat("//raw[0x%x]", {Size});
    if (Start != -1) EmitFormat("at 0x%x", {Start});
    EmitNewLine();
  }
  int32_t left = 0;
  const uint8_t* bytes = BlockBytes(U, Start, Size, left);
  if (!bytes || left <= 0) return;
  st.Unit = U;
  st.Start = Start;
  st.Printing = Printing;
  st.ProcStart = bytes;
  st.ProcSize = static_cast<uint32_t>(left);
  st.Cur = 0;
  st.Left = st.ProcSize;
  // The marks of the routine's offsets and the one just past its end.
  st.MarkMask.assign(st.ProcSize + 1, 0);
  st.OutsideMarks.clear();
  st.MarksFound = false;
  st.LineLabels.clear();
  st.TableEntries.clear();
  st.Unreached.clear();
  st.TargetPassed = false;
  // Entries from 3 bytes before the routine on: a field that starts there
  // reaches into it.
  int32_t fixupIndex = FirstFixupAtOrAfter(U, Start >= 3 ? static_cast<uint32_t>(Start) - 3 : 0);
  st.DumpFixup = fixupIndex;
  SetFixupBlock(U->DataBlock, bytes, left);
  RearmFixupList(U, fixupIndex, bytes);
  SetDecodePosition(bytes);
  ResetDecoder();
  const size_t firstLine = Lists.MainLines.size();
  bool afterTransfer = false;
  bool handlersFollow = false;
  for (;;) {
    if (st.Cur > 0) EndLine();
    if (afterTransfer) {
      DataAfterTransfer(handlersFollow);
      handlersFollow = false;
    }
    if (st.Left >= 8 && FirstLetter(st.Cur + 8) == 'A') {
      StringLiteral();
      if (st.Left == 0) break;
      continue;
    }
    if (st.Left == 0) break;
    // A patched address is no instruction: it shows as the DWORD it is.
    if (st.Left >= 4) {
      if (const TFixupEntry* f = AddressFixupAt(static_cast<uint32_t>(Start) + st.Cur)) {
        FixupDataItem(f);
        afterTransfer = false;
        if (st.Left == 0) break;
        continue;
      }
    }
    bool ok;
    uint32_t len;
    const uint16_t kept = st.Cur < st.DecodedAt.size() ? st.DecodedAt[st.Cur] : 0;
    if (kept != 0) {
      const TCodeListingState::TDecoded& d = st.Decoded[kept - 1u];
      InstrRecord = d.Record;
      ok = d.Ok;
      len = d.Length;
    } else {
      // Each instruction starts afresh: whatever a failed attempt before it
      // passed, only the fixup fields that reach its bytes refuse them.
      const uint32_t at = static_cast<uint32_t>(Start) + st.Cur;
      fixupIndex = FixupIndexFrom(U, fixupIndex, at >= 3 ? at - 3 : 0);
      const uint8_t* pos = bytes + st.Cur;
      RearmFixupList(U, fixupIndex, pos);
      SetDecodePosition(pos);
      ok = DecodeInstruction();
      len = 1;
      if (ok)
        len = InstrLength();
      else if (FixupCursor.CoveredUntil > pos)
        len = static_cast<uint32_t>(FixupCursor.CoveredUntil - pos);
      len = std::min(len, st.Left);
      if (!Printing && st.Decoded.size() < TCodeListingState::kMaxKeptDecodes && st.Cur < st.DecodedAt.size()) {
        st.Decoded.push_back({InstrRecord, len, ok});
        st.DecodedAt[st.Cur] = static_cast<uint16_t>(st.Decoded.size());
      }
    }
    // The header of a literal whose text the code refers to is no part of an
    // instruction: the bytes before it show as data.
    if (const uint32_t header = LiteralHeaderInside(len)) {
      const uint32_t stop = st.Cur + header;
      while (st.Left > 0 && st.Cur < stop) DataItem('B');
      afterTransfer = false;
      if (st.Left == 0) break;
      continue;
    }
    const uint16_t mn = LastMnemonic();
    afterTransfer = ok && (mn == ncRET || mn == ncJMP);
    if (afterTransfer && mn == ncJMP) {
      // The runtime's exception handlers come back after the JMP, or read
      // the table of handlers there.
      const TRuntimeJump to = RuntimeJumpOf(U);
      if (to == TRuntimeJump::Resumes) afterTransfer = false;
      handlersFollow = to == TRuntimeJump::OnException;
    }
    if (Printing) {
      ShowInstrBytes(len, !ok);
      BeginItemText(!ok);
      if (ok)
        PrintInstruction(kNoLabel, true);
      else
        PrintUnknown(len);
      CountItem(len, !ok, false, [ok](const TFixupEntry* E) {
        if (!ok) return true;
        const TInstrRecord& r = InstrRecord;
        if (r.MemDispFixup == E) return true;
        for (int k = 0; k < r.OperandCount && k < kMaxOperands; ++k)
          if (r.Operands[k].Fixup == E) return true;
        return false;
      });
      if (ok && mn == ncUnknown && st.Stats) ++st.Stats->UnnamedInstructions;
    } else if (ok) {
      NoteInstructionRefs();
    }
    Advance(len);
    if (st.Left == 0) break;
  }
  EndLine();
  if (!Printing) return;
  PrefixLabels(firstLine);
  if (st.MarksFound && Options.DebugMode) PrintMarks();
}

}  // namespace

void AddJumpTarget(uint32_t Target) { AddTarget(Target); }

void MarkSelfRef(uint32_t Target, uint8_t SizeClass, uint16_t Mnemonic) {
  TCodeListingState& st = S();
  if (st.Printing && Options.DebugMode) EmitText(" (Self) ");
  char letter = 0;
  switch (SizeClass) {
    case msNone:
      // The header of a long string literal: its reference count -1 eight
      // bytes before the text (read only inside the routine).
      if (LiteralHeaderAt(Target)) {
        letter = 'A';
      } else if (Mnemonic == ncPUSH) {
        if (HasMark(Target)) return;
        AddTarget(Target);
        letter = 'J';
      } else {
        return;
      }
      break;
    case msByte:
      letter = 'B';
      break;
    case msWord:
      letter = 'W';
      break;
    case msDword:
      letter = Mnemonic == ncJMP ? 'L' : 'D';
      break;
    case msQword:
      letter = 'Q';
      break;
    case msTbyte:
      letter = 'T';
      break;
    case msFarDword:
      letter = 'D';
      break;
    default:
      letter = '?';
      break;
  }
  AddMark(Target, letter);
}

void ListProcCode(TUnit* U, int32_t Start, int32_t Size, int32_t SelfIndex) {
  TCodeListingState& st = S();
  FixupCursorScope cursorScope;
  const TDisasmHooks savedHooks = DisasmHooks;
  DisasmHooks.SelfAddrIndex = SelfIndex;
  DisasmHooks.MarkSelfRefHook = &MarkSelfRef;
  DisasmHooks.JumpTargetHook = &AddJumpTarget;
  const bool outerDryRun = Printer.DryRun;

  int32_t avail = 0;
  const bool has = BlockBytes(U, Start, Size, avail) != nullptr;
  // The map of targets covers the routine and the offset just past it.
  st.TargetMap.assign(has && avail > 0 ? static_cast<size_t>(avail) + 1 : 0, 0);
  st.DecodedAt.assign(st.TargetMap.size(), 0);
  st.Decoded.clear();

  st.OutsideEntries.clear();
  st.OutsideLookedUp = false;
  Printer.DryRun = true;
  ListProcCodePass(U, Start, Size, false);
  // Tables of entry points, or jumps found after the pass had gone by, lead
  // to code that the pass took for data: the pass again, with those places
  // as targets.
  for (int pass = 1; pass < kMaxDryPasses; ++pass) {
    const bool entries = AddEntryTargets();
    if (!entries && !st.TargetPassed) break;
    ListProcCodePass(U, Start, Size, false);
  }
  Printer.DryRun = outerDryRun;
  ResetPrinter();
  const size_t linesBefore = Lists.MainLines.size();
  const uint64_t itemBytesBefore = st.Stats ? st.Stats->ItemBytes : 0;
  ListProcCodePass(U, Start, Size, true);
  if (st.Stats && has && avail > 0) {
    ++st.Stats->Routines;
    st.Stats->RoutineBytes += static_cast<uint64_t>(avail);
    if (st.Stats->ItemBytes - itemBytesBefore != static_cast<uint64_t>(avail)) ++st.Stats->SizeMismatches;
  }
  TTextList& lines = Lists.MainLines;
  if (lines.size() > linesBefore &&
      lines.back().find_first_not_of(' ') == std::string_view::npos)
    lines.pop_back();
  st.Printing = false;
  DisasmHooks = savedHooks;
}

}  // namespace morvia
