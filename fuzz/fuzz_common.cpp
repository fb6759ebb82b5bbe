/*
 * Supplies fuzz targets with option sets, checks that abort the process, and the byte framing that
 * packs several pieces into one input. The checks print what differs to stderr where they can and
 * end in Fault, so a broken rule stops the run at once. Each framing has a split and a join half
 * that must agree on field widths and order. Splitting accepts any bytes and clamps lengths and
 * offsets to what is present, while joining builds inputs in the same layout and cuts what a field
 * cannot hold.
 */
#include "fuzz_common.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "loader/input_cursor.h"
#include "loader/unit.h"
#include "code/code_listing.h"
#include "code/disasm_hooks.h"
#include "code/disasm_text.h"
#include "loader/fixups.h"
#include "loader/listing_run.h"
#include "loader/record_heap.h"
#include "types/value_display.h"
#include "loader/unit_set.h"
#include "output/options.h"
#include "output/printer.h"

namespace morvia::fuzz {

bool OncePerOptionSet = false;

ListingOptions DefaultOptions() { return ListingOptions{}; }

ListingOptions AllOptions() {
  ListingOptions o;
  o.InterfaceOnly = false;
  o.ShowImpNames = true;
  o.ShowTypeTbl = true;
  o.ShowAddrTbl = true;
  o.ShowDataBlock = true;
  o.ShowFixupTbl = true;
  o.ShowAuxValues = true;
  o.ResolveMethods = true;
  o.ResolveConsts = true;
  o.ShowDotTypes = true;
  o.ShowVMT = true;
  o.DebugMode = true;
  o.RawBytes = true;
  // The declarations as values (the JSON document), the facts of a
  // comparison and the Pascal form are made from damaged units too.
  o.Declarations = true;
  o.WithDiffFacts = true;
  o.Pascal = true;
  return o;
}

void Fault(std::string_view Message) {
  // The precision bounds the print because a string_view need not end in a zero byte.
  std::fprintf(stderr, "morvia fuzz fault: %.*s\n", static_cast<int>(Message.size()), Message.data());
  std::fflush(stderr);
  std::abort();
}

namespace {

void RequireSameLines(const TTextList& A, const TTextList& B, std::string_view List, std::string_view Message) {
  if (A == B) return;
  size_t k = 0;
  while (k < A.size() && k < B.size() && A[k] == B[k]) ++k;
  const std::string first(k < A.size() ? A[k] : "(end)"), second(k < B.size() ? B[k] : "(end)");
  std::fprintf(stderr, "%s differs at line %zu:\n  first:  %s\n  second: %s\n", std::string(List).c_str(), k + 1,
               first.c_str(), second.c_str());
  Fault(Message);
}

}  // namespace

// The four text lists are compared before the error and Found, and only the first difference is
// reported. When Found alone differs, the two error texts printed are the same.
void RequireSameListing(const ListingResult& A, const ListingResult& B, std::string_view Message) {
  RequireSameLines(A.Source, B.Source, "Source", Message);
  RequireSameLines(A.AddrTable, B.AddrTable, "Address Table", Message);
  RequireSameLines(A.TypeTable, B.TypeTable, "Type Table", Message);
  RequireSameLines(A.FixupTable, B.FixupTable, "Fix Up Table", Message);
  std::string ea = A.Error ? A.Error->Describe() : std::string("(none)");
  std::string eb = B.Error ? B.Error->Describe() : std::string("(none)");
  if (ea != eb || A.Found != B.Found) {
    std::fprintf(stderr, "error differs:\n  first:  %s\n  second: %s\n", ea.c_str(), eb.c_str());
    Fault(Message);
  }
}

// Compares the thread's state with its idle values; the first mismatch aborts, so later ones go
// unreported. Idle is not zero everywhere: TypeShowSteps rests at UINT64_MAX, TypeIndices at true,
// and the fixup cursor's Kinds at the default traits. State newly kept between listings needs a
// test here unless every use sets it anew.
void RequireCleanThreadState() {
  if (!(Options == TOptionFlags{})) Fault("the options were not put back after a listing");
  if (ListingRun.Active || !ListingRun.TypeShowStack.empty() || ListingRun.TypeShowDepth != 0 ||
      ListingRun.TypeShowSteps != UINT64_MAX || !ListingRun.ShownAsMethod.empty() || ListingRun.RefUnit ||
      !ListingRun.RefAt.empty() || !ListingRun.RefText.empty())
    Fault("listing run state left after a listing");
  if (InputCursor.Window.Start || InputCursor.Window.Cur || InputCursor.Window.End || InputCursor.Window.Pushed ||
      InputCursor.TagPos)
    Fault("input window still set after a listing");
  if (Printer.NestLevel != 0 || Printer.QuietDepth != 0 || Printer.DryRun || Printer.OutputTarget != 0)
    Fault("printer state not reset after a listing");
  if (!Lists.MainLines.empty() || !Lists.AddrLines.empty() || !Lists.TypeLines.empty() ||
      !Lists.FixupLines.empty())
    Fault("printer lists not empty after a listing");
  if (CurrentLineLength() != 0) Fault("a line was left open after a listing");
  if (Printer.ShowAux || TextMarkSet()) Fault("auxiliary text or a text mark left on after a listing");
  if (InstructionTextPending()) Fault("instruction text left pending after a listing");
  if (!TUnit::DeclChainsIdle()) Fault("declaration lists still being read after a listing");
  if (ValueDisplay.Nesting != 0 || ValueDisplay.DecimalIndexFlag || !ValueDisplay.TypeIndices)
    Fault("value display state left after a listing");
  if (CodeListing.Printing || CodeListing.Stats) Fault("code listing state left after a listing");
  if (DisasmHooks.SelfAddrIndex != 0 || DisasmHooks.MarkSelfRefHook || DisasmHooks.JumpTargetHook)
    Fault("disassembly hooks left after a listing");
  if (FixupCursor.FixupsLeft != 0 || FixupCursor.FixupPos || FixupCursor.FixupUnit || FixupCursor.FixupBase ||
      FixupCursor.Kinds != &DefaultFormatTraits())
    Fault("fixup cursor left set after a listing");
  // Every unit a listing read is freed with its set: no record block stays in use.
  if (RecordBlocksPooled() && RecordBlocksInUse() != 0) Fault("records still in use after a listing");
  // The rest of the thread's state is scratch that every use sets anew: the
  // decoder's instruction record and position, the data block dump's rows,
  // the code listing's maps of the routine last listed.
}

// The result's Code points into Data, so the input must outlive it; the fixups are copied. Empty
// input gives no fixups and a null Code.
X86Input SplitX86Input(const uint8_t* Data, size_t Size) {
  X86Input in;
  if (Size == 0) return in;
  size_t count = Data[0] % 16;
  size_t head = std::min(Size, 1 + count * 4);
  // Counts again from the bytes really there, dropping a partial entry. With a first byte of 0x12
  // and 6 bytes in all, 2 entries are asked for, head is cut from 9 to 6, and count becomes 1; the
  // odd byte is skipped and the code is empty.
  count = (head - 1) / 4;
  in.Code = Data + head;
  in.CodeSize = static_cast<uint32_t>(std::min(Size - head, kMaxInput));
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* e = Data + 1 + k * 4;
    // The + 1 lets an offset stand just past the last code byte and avoids a division by zero when
    // there is no code. For 10 bytes of code, 10 stays 10 and 11 wraps to 0.
    uint32_t ofs = static_cast<uint32_t>(e[0] | e[1] << 8) % (in.CodeSize + 1);
    in.Fixups.push_back(TFixupEntry::Make(ofs, e[2], e[3]));
  }
  // The stable sort keeps entries with equal offsets in input order, so the same bytes give the
  // same list.
  std::stable_sort(in.Fixups.begin(), in.Fixups.end(),
                   [](const TFixupEntry& A, const TFixupEntry& B) { return A.Offset() < B.Offset(); });
  return in;
}

// Undoes SplitX86Input only for fixups already sorted, with offsets within the code. Entries after
// the 15th are dropped, and offsets keep their low 16 bits and targets their low 8.
std::vector<uint8_t> JoinX86Input(const std::vector<TFixupEntry>& Fixups, const std::vector<uint8_t>& Code) {
  std::vector<uint8_t> out;
  size_t n = std::min<size_t>(Fixups.size(), 15);
  out.push_back(static_cast<uint8_t>(n));
  for (size_t k = 0; k < n; ++k) {
    uint32_t ofs = Fixups[k].Offset();
    out.push_back(static_cast<uint8_t>(ofs));
    out.push_back(static_cast<uint8_t>(ofs >> 8));
    out.push_back(Fixups[k].Kind());
    out.push_back(static_cast<uint8_t>(Fixups[k].Target));
  }
  out.insert(out.end(), Code.begin(), Code.end());
  return out;
}

namespace {

// Reads a little-endian length, moves Pos past it, and limits the result to the bytes left, so
// callers can take that many unchecked. Pos must not exceed Size, or the subtraction would wrap.
// Length bytes missing at the end count as zero; a length of 5 with 3 bytes left returns 3.
size_t TakeLength(const uint8_t* Data, size_t Size, size_t& Pos, int Bytes) {
  size_t v = 0;
  for (int k = 0; k < Bytes && Pos < Size; ++k) v |= static_cast<size_t>(Data[Pos++]) << (8 * k);
  return std::min(v, Size - Pos);
}

void PutLength(std::vector<uint8_t>& Out, size_t V, int Bytes) {
  for (int k = 0; k < Bytes; ++k) Out.push_back(static_cast<uint8_t>(V >> (8 * k)));
}

}  // namespace

// Each round uses up at least one byte, and bytes after the third image are ignored. An input
// ending right after a name still yields that unit, with an empty image.
std::vector<UnitImage> SplitImages(const uint8_t* Data, size_t Size) {
  std::vector<UnitImage> images;
  size_t pos = 0;
  while (images.size() < kMaxUsedUnitImages && pos < Size) {
    UnitImage image;
    if (images.empty()) {
      image.Name = "Main";
    } else {
      size_t n = TakeLength(Data, Size, pos, 1);
      image.Name.assign(reinterpret_cast<const char*>(Data + pos), n);
      pos += n;
      bool plain = !image.Name.empty();
      for (char c : image.Name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') plain = false;
      // "Main" is refused as well because the listed unit already has that name.
      if (!plain || image.Name == "Main") image.Name = images.size() == 1 ? "UsedA" : "UsedB";
      // Keeps the two used units apart: a second "Foo" becomes "Foo_2".
      if (images.size() == 2 && image.Name == images[1].Name) image.Name += "_2";
    }
    size_t len = TakeLength(Data, Size, pos, 4);
    image.Bytes.assign(Data + pos, Data + pos + len);
    pos += len;
    images.push_back(std::move(image));
  }
  return images;
}

// The first image's name is not written, since SplitImages always calls it Main. Images past the
// third are left out, and names are cut to the 255 bytes their length byte can express.
std::vector<uint8_t> JoinImages(const std::vector<UnitImage>& Images) {
  std::vector<uint8_t> out;
  for (size_t k = 0; k < Images.size() && k < kMaxUsedUnitImages; ++k) {
    if (k > 0) {
      size_t n = std::min<size_t>(Images[k].Name.size(), 255);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), Images[k].Name.begin(), Images[k].Name.begin() + static_cast<std::ptrdiff_t>(n));
    }
    PutLength(out, Images[k].Bytes.size(), 4);
    out.insert(out.end(), Images[k].Bytes.begin(), Images[k].Bytes.end());
  }
  return out;
}

}  // namespace morvia::fuzz
