#include "loader/unit.h"

#include "loader/format_tags.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>


namespace morvia {

UsedUnitRec::~UsedUnitRec() {
  FreeRecordChain(Imports);
  delete UnitRef;
}

TUnit::TUnit(std::string AFileName) : FileName(std::move(AFileName)) {}

TUnit::~TUnit() {
  Fixups.clear();
  NameIndex.clear();
  // Imported types belong to their uses block; everything else in the type
  // table (definitions and placeholders) belongs to the table. The table is
  // emptied first, while the imports can still be told apart.
  for (TBaseDef* entry : TypeTable)
    if (entry && !entry->AsImpDef()) delete entry;
  TypeTable.clear();
  UsedUnits.clear();
  AddrTable.clear();
  FreeRecordChain(DeclList);
  DeclList = nullptr;
}

std::string UnitNameFromSource(std::string_view SourceName) {
  size_t cut = SourceName.find_last_of("\\/:");
  std::string_view base = cut == std::string_view::npos ? SourceName : SourceName.substr(cut + 1);
  size_t dot = base.find('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  return std::string(base);
}

bool ReadPieces(std::FILE* F, size_t Limit, std::vector<uint8_t>& Into) {
  constexpr size_t kPiece = 1 << 16;
  while (Into.size() < Limit) {
    const size_t had = Into.size();
    const size_t want = std::min(kPiece, Limit - had);
    Into.resize(had + want);
    const size_t got = std::fread(Into.data() + had, 1, want, F);
    Into.resize(had + got);
    if (got < want) break;
  }
  return !std::ferror(F);
}

void TUnit::LoadFromFile(const TFormatTraits* Required) {
  std::FILE* f = std::fopen(FileName.c_str(), "rb");
  if (!f) throw EInOutError(FormatText("Cannot open file \"%s\": %s", {FileName, std::strerror(errno)}));
  constexpr size_t kLargest = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  std::vector<uint8_t> image;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  bool tooLarge = ok && static_cast<unsigned long>(size) > kLargest;
  if (ok && !tooLarge) {
    image.resize(static_cast<size_t>(size));
    ok = std::fread(image.data(), 1, image.size(), f) == image.size();
  } else if (!ok && errno == ESPIPE) {
    // A pipe (morvia <(gunzip -c Foo.dcu.gz)) has no size: it is read to
    // its end, up to the largest image there can be.
    ok = ReadPieces(f, kLargest + 1, image);
    tooLarge = image.size() > kLargest;
  }
  int err = errno;
  std::fclose(f);
  if (tooLarge) throw EInOutError(FormatText("File \"%s\" is too large", {FileName}));
  if (!ok) throw EInOutError(FormatText("Cannot read file \"%s\": %s", {FileName, std::strerror(err)}));
  LoadFromImage(std::move(image), Required);
}

void TUnit::LoadFromImage(std::vector<uint8_t> Image, const TFormatTraits* Required) {
  if (Image.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EInOutError(FormatText("File \"%s\" is too large", {FileName}));
  ImageSize = static_cast<int32_t>(Image.size());
  // The buffer lives as long as the unit; every name and data pointer of the
  // unit's records points into it.
  FileImage = std::move(Image);
  ParseImage(Required);
  // The tables grew by doubling while the unit was read; a unit is kept as
  // long as it is used and gives the unused room back.
  AddrTable.shrink_to_fit();
  TypeTable.shrink_to_fit();
  NameIndex.shrink_to_fit();
}

void TUnit::ParseImage(const TFormatTraits* Required) {
  InputWindowScope window(FileImage.data(), ImageSize);
  // No tag read yet: errors in the header report the file start as Def.
  InputCursor.TagPos = FileImage.data();
  InputCursor.CurTag = 0;
  uint32_t magic = FetchU32();
  const TFormatTraits* traits = FormatTraitsByMagic(magic);
  if (!traits) RaiseFormatErrorFmt("Wrong magic: 0x%x", {magic});
  Traits = traits;
  UnitVersion = traits->Generation;
  InputCursor.WidePackedInts = traits->WidePackedInts;
  if (Required && traits != Required) {
    HeaderOnly = true;
    return;
  }
  uint32_t storedSize = FetchU32();
  if (storedSize != static_cast<uint32_t>(ImageSize))
    RaiseFormatErrorFmt("Wrong size: 0x%x<>0x%x", {ImageSize, storedSize});
  FetchU32();
  if (!traits->HasStampAndFlags) {
    FetchU8();
  } else {
    UnitStamp = FetchU32();
    FetchU8();
    if (traits->ThirdByteBeforeFlags) HeaderByte = FetchU8();
    FetchU8();
    UnitFlags = FetchPackedUInt();
    if (traits->ByteAfterFlags) FetchU8();
  }
  InputCursor.CurTag = FetchTag();
  ReadSourceFiles();
  ReadUnitBody();
}

void TUnit::ReadSourceFiles() {
  while (tag::IsSourceFile(InputCursor.CurTag)) {
    SourceFileRec rec;
    rec.RecPos = InputCursor.TagPos;
    FetchName();
    rec.FileTime = static_cast<int32_t>(FetchU32());
    rec.SourceFlag = FetchU8();
    SourceFiles.push_back(rec);
    InputCursor.CurTag = FetchTag();
  }
  if (SourceFiles.empty()) RaiseFormatError("No source files");
  UnitName = UnitNameFromSource(NameView(SourceFiles.front().FileNameRef()));
}

void TUnit::ReadUnitBody() {
  if (Traits->InitRoutineFirstSlot) {
    RegisterAddrDecl(nullptr);
    InitSlotFree = true;
  }
  ReadUsesBlock(tag::UsesInterface);
  ReadUsesBlock(tag::UsesImplementation);
  ReadUsesBlock(tag::DllImports);
  // The unit-level list is read once and ends at its first stop tag; what
  // follows that tag is not read.
  ReadDeclChain(ckInterface, DeclList);
  BuildNameIndex(DeclList);
  GroupEnumConsts(DeclList);
}

TUnitHeaderProbe ProbeUnitHeader(const std::string& FileName, const TFormatTraits* Required) {
  std::FILE* f = std::fopen(FileName.c_str(), "rb");
  if (!f) throw EInOutError(FormatText("Cannot open file \"%s\": %s", {FileName, std::strerror(errno)}));
  // More than any header takes, so that reading it never meets the window's
  // end before the file's.
  uint8_t head[64];
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  const size_t want = ok ? std::min(sizeof head, static_cast<size_t>(size)) : 0;
  ok = ok && std::fread(head, 1, want, f) == want;
  const int err = errno;
  std::fclose(f);
  if (!ok) throw EInOutError(FormatText("Cannot read file \"%s\": %s", {FileName, std::strerror(err)}));
  if (static_cast<unsigned long>(size) > static_cast<unsigned long>(std::numeric_limits<int32_t>::max()))
    throw EInOutError(FormatText("File \"%s\" is too large", {FileName}));
  // The header is read as loading reads it; the reader's cursor is put back.
  struct CursorBack {
    TInputCursor Saved = InputCursor;
    ~CursorBack() { InputCursor = Saved; }
  } back;
  InputWindowScope window(head, static_cast<int32_t>(want));
  InputCursor.TagPos = head;
  InputCursor.CurTag = 0;
  TUnitHeaderProbe p;
  const uint32_t magic = FetchU32();
  p.Traits = FormatTraitsByMagic(magic);
  if (!p.Traits) RaiseFormatErrorFmt("Wrong magic: 0x%x", {magic});
  if (Required && p.Traits != Required) return p;
  const uint32_t storedSize = FetchU32();
  if (storedSize != static_cast<uint32_t>(size))
    RaiseFormatErrorFmt("Wrong size: 0x%x<>0x%x", {static_cast<int32_t>(size), storedSize});
  FetchU32();
  if (p.Traits->HasStampAndFlags) p.Stamp = FetchU32();
  return p;
}

std::unique_ptr<TUnit> ConstructUnit(const std::string& FileName, const TFormatTraits* Required) {
  auto unit = std::make_unique<TUnit>(FileName);
  unit->LoadFromFile(Required);
  return unit;
}

}  // namespace morvia
