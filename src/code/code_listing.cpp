#include "code/code_listing.h"

#include <algorithm>
#include <cstring>

#include "code/data_block.h"
#include "code/decoder.h"
#include "code/disasm_hooks.h"
#include "code/disasm_text.h"
#include "loader/fixups.h"
#include "loader/unit.h"
#include "output/options.h"
#include "output/printer.h"

namespace morvia {

thread_local TCodeListingState CodeListing;

namespace {

// The helpers of the listing loop below are small and called for every
// item; inlined, they reach the thread's state without a call each.
[[gnu::always_inline]] inline TCodeListingState& S() { return CodeListing; }

constexpr char kHex[] = "0123456789ABCDEF";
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

int LetterBit(char L) {
  const char* p = std::strchr(kMarkLetters, L);
  return p && L ? static_cast<int>(p - kMarkLetters) : -1;
}

// ---------------------------------------------------------------------------
// JumpTargets and DataMarks

[[gnu::always_inline]] inline bool IsTarget(uint32_t Ofs) {
  return Ofs < S().TargetMap.size() && S().TargetMap[Ofs] != 0;
}

void AddTarget(uint32_t Ofs) {
  if (Ofs < S().TargetMap.size()) S().TargetMap[Ofs] = 1;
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

uint32_t ReadLE(const uint8_t* P, int N) {
  uint32_t v = 0;
  for (int k = N - 1; k >= 0; --k) v = v << 8 | P[k];
  return v;
}

// "DD    " and the target of the address fixup at Cur, with the addend.
uint32_t FixupDataItem(const TFixupEntry* F) {
  TCodeListingState& st = S();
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

void DumpUnreachableBytes() {
  while (!StopDataRun()) DataItem('B');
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

// Data after a RET or JMP: what the marks at Cur ask for, or the bytes up to
// the next place something refers to.
void DataAfterTransfer() {
  TCodeListingState& st = S();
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
  for (;;) {
    if (st.Cur > 0) EndLine();
    if (afterTransfer) DataAfterTransfer();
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
    const uint16_t kept = Printing && st.Cur < st.DecodedAt.size() ? st.DecodedAt[st.Cur] : 0;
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
    const uint16_t mn = LastMnemonic();
    afterTransfer = ok && (mn == ncRET || mn == ncJMP);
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
      if (Target >= 8 && Target - 8 < st.ProcSize && st.ProcStart[Target - 8] == 0xFF) {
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

  Printer.DryRun = true;
  ListProcCodePass(U, Start, Size, false);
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
