#include "loader/unit.h"

#include "loader/format_tags.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>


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

// An open unit file. A regular file tells its size; a pipe or a device has
// none, and its bytes are waited for as the caller's TFileWait says: it is
// opened without blocking (a named pipe that nobody writes would block the
// open itself) and each read waits in poll, a tenth of a second at a time
// when the wait can be stopped.
class TUnitFileReader {
 public:
  TUnitFileReader(const std::string& FileName, const TFileWait* Wait) : name_(FileName), wait_(Wait) {
    // Not even opened: opening a named pipe lets a writer that waits for a
    // reader go on, and it would then write into a pipe nobody reads.
    struct stat named {};
    if (Wait && Wait->RegularOnly && ::stat(FileName.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
      throw EInOutError(FormatText("Cannot read file \"%s\": not a regular file", {FileName}));
    fd_ = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw EInOutError(FormatText("Cannot open file \"%s\": %s", {FileName, std::strerror(errno)}));
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<int64_t>(st.st_size);
      ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    } else if (Wait && Wait->RegularOnly) {
      ::close(fd_);
      throw EInOutError(FormatText("Cannot read file \"%s\": not a regular file", {FileName}));
    }
    // Refused before a byte is read: no image can be that long.
    if (size_ > static_cast<int64_t>(kLargestImage)) {
      ::close(fd_);
      throw EInOutError(FormatText("File \"%s\" is too large", {FileName}));
    }
  }
  ~TUnitFileReader() { Close(); }
  TUnitFileReader(const TUnitFileReader&) = delete;
  TUnitFileReader& operator=(const TUnitFileReader&) = delete;

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The size of a regular file, -1 for a pipe or a device.
  int64_t Size() const { return size_; }

  // Up to N bytes; fewer only at the file's end.
  size_t Read(uint8_t* Into, size_t N) {
    size_t had = 0;
    while (had < N) {
      const size_t got = ReadSome(Into + had, N - had);
      if (got == 0) break;
      had += got;
    }
    return had;
  }
  // Appends to Into until it holds Limit bytes or the file ends.
  void ReadPieces(size_t Limit, std::vector<uint8_t>& Into) {
    constexpr size_t kPiece = 1 << 16;
    while (Into.size() < Limit) {
      const size_t had = Into.size();
      const size_t want = std::min(kPiece, Limit - had);
      Into.resize(had + want);
      const size_t got = Read(Into.data() + had, want);
      Into.resize(had + got);
      if (got < want) break;
    }
  }
  // Reads and drops the rest, counting its bytes into Count, until the end
  // or until Count passes Limit.
  void CountRest(uint64_t Limit, uint64_t& Count) {
    uint8_t buf[1 << 16];
    size_t got;
    while (Count <= Limit && (got = Read(buf, sizeof buf)) > 0) Count += got;
  }

 private:
  size_t ReadSome(uint8_t* Into, size_t N) {
    if (size_ >= 0) return Checked(::read(fd_, Into, N));
    const bool stoppable = wait_ && (wait_->Stop.stop_possible() || wait_->Waiting);
    for (;;) {
      // Poll before reading: a named pipe whose writer has not come yet
      // reads as its end.
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, stoppable ? 100 : -1);
      if (ready < 0 && errno != EINTR) Checked(-1);
      if (ready > 0) {
        const ssize_t n = ::read(fd_, Into, N);
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
          waitedSince_.reset();
          return Checked(n);
        }
      }
      if (!wait_) continue;
      if (wait_->Stop.stop_requested())
        throw EInOutError(FormatText("Reading file \"%s\" was given up", {name_}));
      const auto now = std::chrono::steady_clock::now();
      if (!waitedSince_) waitedSince_ = now;
      if (!told_ && wait_->Waiting && now - *waitedSince_ >= wait_->WaitingAfter) {
        told_ = true;
        wait_->Waiting();
      }
    }
  }
  size_t Checked(ssize_t N) {
    if (N < 0) throw EInOutError(FormatText("Cannot read file \"%s\": %s", {name_, std::strerror(errno)}));
    return static_cast<size_t>(N);
  }

  std::string name_;
  const TFileWait* wait_;
  int fd_ = -1;
  int64_t size_ = -1;
  std::optional<std::chrono::steady_clock::time_point> waitedSince_;
  bool told_ = false;
};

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

}  // namespace

void TUnit::LoadFromFile(const TFormatTraits* Required, const TFileWait* Wait) {
  // The header is read and checked first: a file whose size is not the one
  // its header gives is refused before the rest of it is read, and no more
  // than that size is ever held.
  TUnitFileReader file(FileName, Wait);
  uint8_t head[8];
  const size_t n = file.Read(head, sizeof head);
  const THeadFacts h = ReadUnitHead(head, n, file.Size(), Required, false);
  std::vector<uint8_t> image(head, head + n);
  if (!h.OtherGeneration) {
    // A regular file is read as far as its size, which the header gives (a
    // file that grew meanwhile no further); a pipe one byte further, to see
    // whether it ends there.
    if (file.Size() >= 0) {
      // Never below the head: a file that grew since its size was taken.
      image.resize(std::max(n, static_cast<size_t>(file.Size())));
      image.resize(n + file.Read(image.data() + n, image.size() - n));
    } else {
      file.ReadPieces(std::min<size_t>(h.StoredSize, kLargestImage) + 1, image);
    }
    if (file.Size() < 0 && image.size() > h.StoredSize) {
      // Longer than its header says: the rest is only counted, for the error.
      uint64_t count = image.size();
      std::vector<uint8_t>().swap(image);
      file.CountRest(kLargestImage, count);
      if (count > kLargestImage) throw EInOutError(FormatText("File \"%s\" is too large", {FileName}));
      ReadUnitHead(head, n, static_cast<int64_t>(count), Required, false);
    }
  }
  file.Close();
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

TUnitHeaderProbe ProbeUnitHeader(const std::string& FileName, const TFormatTraits* Required, const TFileWait* Wait) {
  TUnitFileReader file(FileName, Wait);
  // More than any header takes, so that reading it never meets the window's
  // end before the file's.
  uint8_t head[64];
  const size_t n = file.Read(head, sizeof head);
  file.Close();
  // A pipe's size is known only once it is read to its end; the size field
  // is then not compared here, loading the unit compares it.
  const THeadFacts h = ReadUnitHead(head, n, file.Size(), Required, true);
  TUnitHeaderProbe p;
  p.Traits = h.Traits;
  p.Stamp = h.Stamp;
  return p;
}

std::unique_ptr<TUnit> ConstructUnit(const std::string& FileName, const TFormatTraits* Required, const TFileWait* Wait) {
  auto unit = std::make_unique<TUnit>(FileName);
  unit->LoadFromFile(Required, Wait);
  return unit;
}

}  // namespace morvia
