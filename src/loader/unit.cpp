#include "loader/unit.h"

#include "loader/format_tags.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <sys/stat.h>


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

namespace {

constexpr size_t kLargestImage = static_cast<size_t>(std::numeric_limits<int32_t>::max());

struct TFileCloser {
  void operator()(std::FILE* F) const { std::fclose(F); }
};
using TFileHandle = std::unique_ptr<std::FILE, TFileCloser>;

// An open unit file and its size: that of a regular file, -1 for a pipe or a
// device, whose bytes tell their number only as they arrive.
struct TOpenedUnitFile {
  TFileHandle File;
  int64_t Size = -1;
};

TOpenedUnitFile OpenUnitFile(const std::string& FileName) {
  TOpenedUnitFile o;
  o.File.reset(std::fopen(FileName.c_str(), "rb"));
  if (!o.File) throw EInOutError(FormatText("Cannot open file \"%s\": %s", {FileName, std::strerror(errno)}));
  struct stat st {};
  if (::fstat(::fileno(o.File.get()), &st) == 0 && S_ISREG(st.st_mode)) o.Size = static_cast<int64_t>(st.st_size);
  // Refused before a byte is read: no image can be that long.
  if (o.Size > static_cast<int64_t>(kLargestImage))
    throw EInOutError(FormatText("File \"%s\" is too large", {FileName}));
  return o;
}

// Up to N bytes from the file's start; fewer only at its end.
size_t ReadHead(std::FILE* F, const std::string& FileName, uint8_t* Into, size_t N) {
  const size_t got = std::fread(Into, 1, N, F);
  if (got < N && std::ferror(F))
    throw EInOutError(FormatText("Cannot read file \"%s\": %s", {FileName, std::strerror(errno)}));
  return got;
}

// Reads the header in Head[0, N), the file's first bytes, as loading reads it,
// and raises the errors loading raises for it: the magic, then, unless the
// generation is not the one Required, the size field against Size (not when
// it is -1) and, with Stamp, the stamp. The reader's cursor is put back.
struct THeadFacts {
  const TFormatTraits* Traits = nullptr;
  bool OtherGeneration = false;
  uint32_t StoredSize = 0;
  uint32_t Stamp = 0;
};

THeadFacts ReadUnitHead(const uint8_t* Head, size_t N, int64_t Size, const TFormatTraits* Required, bool Stamp) {
  struct CursorBack {
    TInputCursor Saved = InputCursor;
    ~CursorBack() { InputCursor = Saved; }
  } back;
  InputWindowScope window(Head, static_cast<int32_t>(N));
  InputCursor.TagPos = Head;
  InputCursor.CurTag = 0;
  THeadFacts h;
  const uint32_t magic = FetchU32();
  h.Traits = FormatTraitsByMagic(magic);
  if (!h.Traits) RaiseFormatErrorFmt("Wrong magic: 0x%x", {magic});
  if (Required && h.Traits != Required) {
    h.OtherGeneration = true;
    return h;
  }
  h.StoredSize = FetchU32();
  if (Size >= 0 && h.StoredSize != static_cast<uint64_t>(Size))
    RaiseFormatErrorFmt("Wrong size: 0x%x<>0x%x", {static_cast<int32_t>(Size), h.StoredSize});
  if (Stamp) {
    FetchU32();
    if (h.Traits->HasStampAndFlags) h.Stamp = FetchU32();
  }
  return h;
}

// Reads and drops the rest of F, counting its bytes into Count, until its end
// or until Count passes Limit.
bool CountRest(std::FILE* F, uint64_t Limit, uint64_t& Count) {
  uint8_t buf[1 << 16];
  size_t got;
  while (Count <= Limit && (got = std::fread(buf, 1, sizeof buf, F)) > 0) Count += got;
  return !std::ferror(F);
}

}  // namespace

void TUnit::LoadFromFile(const TFormatTraits* Required) {
  // The header is read and checked first: a file whose size is not the one
  // its header gives is refused before the rest of it is read, and no more
  // than that size is ever held.
  TOpenedUnitFile file = OpenUnitFile(FileName);
  std::FILE* f = file.File.get();
  uint8_t head[8];
  const size_t n = ReadHead(f, FileName, head, sizeof head);
  const THeadFacts h = ReadUnitHead(head, n, file.Size, Required, false);
  std::vector<uint8_t> image(head, head + n);
  if (!h.OtherGeneration) {
    // A regular file is read as far as its size, which the header gives; a
    // pipe one byte further, to see whether it ends there.
    const size_t limit = file.Size >= 0 ? static_cast<size_t>(file.Size) : std::min<size_t>(h.StoredSize, kLargestImage) + 1;
    bool ok = ReadPieces(f, limit, image);
    if (ok && file.Size < 0 && image.size() > h.StoredSize) {
      // Longer than its header says: the rest is only counted, for the error.
      uint64_t count = image.size();
      std::vector<uint8_t>().swap(image);
      ok = CountRest(f, kLargestImage, count);
      if (ok && count > kLargestImage) throw EInOutError(FormatText("File \"%s\" is too large", {FileName}));
      if (ok) ReadUnitHead(head, n, static_cast<int64_t>(count), Required, false);
    }
    if (!ok) throw EInOutError(FormatText("Cannot read file \"%s\": %s", {FileName, std::strerror(errno)}));
  }
  file.File.reset();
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
  TOpenedUnitFile file = OpenUnitFile(FileName);
  // More than any header takes, so that reading it never meets the window's
  // end before the file's.
  uint8_t head[64];
  const size_t n = ReadHead(file.File.get(), FileName, head, sizeof head);
  file.File.reset();
  // A pipe's size is known only once it is read to its end; the size field
  // is then not compared here, loading the unit compares it.
  const THeadFacts h = ReadUnitHead(head, n, file.Size, Required, true);
  TUnitHeaderProbe p;
  p.Traits = h.Traits;
  p.Stamp = h.Stamp;
  return p;
}

std::unique_ptr<TUnit> ConstructUnit(const std::string& FileName, const TFormatTraits* Required) {
  auto unit = std::make_unique<TUnit>(FileName);
  unit->LoadFromFile(Required);
  return unit;
}

}  // namespace morvia
