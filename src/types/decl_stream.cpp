// The reader of the tagged declaration stream.
#include <memory>

#include "loader/fixups.h"
#include "loader/unit.h"
#include "records/data_decls.h"
#include "records/proc_decls.h"
#include "types/array_types.h"
#include "types/simple_types.h"
#include "types/struct_types.h"

namespace morvia {

namespace {

// Lists nest through records, procedures and embedded declarations. A crafted
// file can nest them without end: the depth is bounded so that such a file
// ends in a format error instead of exhausting the stack.
constexpr int kMaxListNesting = 400;
struct TDeclStreamState {
  int ListNesting = 0;
};
thread_local TDeclStreamState DeclStream;

class NestingGuard {
 public:
  NestingGuard() {
    if (DeclStream.ListNesting >= kMaxListNesting) RaiseFormatError("Declarations nested too deep");
    ++DeclStream.ListNesting;
  }
  ~NestingGuard() { --DeclStream.ListNesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// A declaration that fails while it reads is freed and not linked.
template <class D, class... Args>
TDCURec* ReadDecl(Args... A) {
  auto d = std::make_unique<D>();
  d->Read(A...);
  return d.release();
}

// A type definition belongs to the type table once it has its slot; before
// that, a failing read frees it here.
template <class T>
void ReadTypeDef() {
  auto* t = new T();
  try {
    t->Read();
  } catch (...) {
    if (!t->InTable) delete t;
    throw;
  }
}

}  // namespace

void TUnit::ReadDeclChain(TChainKind Kind, TDCURec*& Link) {
  NestingGuard guard;
  Link = nullptr;
  TDCURec** tail = &Link;
  for (;;) {
    TDCURec* r = nullptr;
    switch (InputCursor.CurTag) {
      case ' ':
        if (Kind == ckProcArgs || Kind == ckProcTypeArgs)
          r = ReadDecl<TLocalDecl>(Kind);
        else
          r = ReadDecl<TVarDecl>();
        break;
      case '!':
      case '"':
      case '#':
      case '$':
      case ',':
        r = ReadDecl<TLocalDecl>(Kind);
        break;
      case '%':
        r = ReadDecl<TConstDecl>();
        break;
      case '&':
        r = ReadDecl<TTypePDecl>();
        break;
      case '\'':
        r = ReadDecl<TVarCDecl>();
        break;
      case '(':
        r = ReadDecl<TProcDecl>(static_cast<TDCURec*>(nullptr));
        break;
      case ')':
        r = ReadDecl<TSysProcDecl>();
        break;
      case '*':
        r = ReadDecl<TTypeDecl>();
        break;
      case '+':
        r = ReadDecl<TLabelDecl>();
        break;
      case '-':
      case '.':
      case '/':
        r = ReadDecl<TMethodDecl>(Kind);
        break;
      case '0':
        if (Kind == ckDispMembers)
          r = ReadDecl<TDispPropDecl>(Kind);
        else
          r = ReadDecl<TPropDecl>();
        break;
      case '1':
        r = ReadDecl<TVarDecl>();
        break;
      case '2':
        r = ReadDecl<TResStrDef>();
        break;
      case '@':
        ReadTypeDef<TVoidDef>();
        break;
      case 'A':
      case 'B':
      case 'D':
      case 'Q':
      case 'V':
        ReadTypeDef<TRangeDef>();
        break;
      case 'C':
        ReadTypeDef<TEnumDef>();
        break;
      case 'E':
        ReadTypeDef<TPtrDef>();
        break;
      case 'F':
        ReadTypeDef<TClassDef>();
        break;
      case 'G':
        ReadTypeDef<TObjVMTDef>();
        break;
      case 'H':
        ReadTypeDef<TProcTypeDef>();
        break;
      case 'I':
        ReadTypeDef<TFloatDef>();
        break;
      case 'J':
        ReadTypeDef<TSetDef>();
        break;
      case 'K':
        ReadTypeDef<TShortStrDef>();
        break;
      case 'L':
        ReadTypeDef<TArrayDef>();
        break;
      case 'M':
        ReadTypeDef<TRecDef>();
        break;
      case 'N':
        ReadTypeDef<TObjDef>();
        break;
      case 'O':
        ReadTypeDef<TFileDef>();
        break;
      case 'P':
        ReadTypeDef<TTextDef>();
        break;
      case 'R':
      case 'U':
        ReadTypeDef<TStringDef>();
        break;
      case 'S':
        ReadTypeDef<TVariantDef>();
        break;
      case 'T':
        ReadTypeDef<TInterfaceDef>();
        break;
      case 'i':
        r = ReadDecl<TExportDecl>();
        break;
      case 'j': {
        // Embedded declarations, then the procedure they belong to.
        InputCursor.CurTag = FetchTag();
        TDCURec* embedded = nullptr;
        try {
          ReadDeclChain(ckEmbedded, embedded);
          if (InputCursor.CurTag != 'k') RaiseWrongTag("Embedded Stop Tag");
          InputCursor.CurTag = FetchTag();
          if (InputCursor.CurTag != '(') RaiseWrongTag("Proc Tag");
        } catch (...) {
          FreeRecordChain(embedded);
          throw;
        }
        auto proc = std::make_unique<TProcDecl>();
        proc->Read(embedded);
        r = proc.release();
        break;
      }
      case 'k':
        if (Kind == ckProcTypeArgs && Traits->ProcTypeArgsPassEmbeddedStop) break;
        return;
      case 'l': {
        if (Kind != ckInterface) return;
        if (DataBlock) RaiseFormatError("2nd Data block");
        int32_t size = FetchPackedIndex();
        DataBlock = TakeBytes(size);
        DataBlockSize = size;
        break;
      }
      case 'm':
        ReadFixupTable(this);
        break;
      case 0x81:
      case 0x82:
      case 0x83:
      case 0x84:
        break;
      case 0x9A:
        r = ReadDecl<TSetDeftInfo>();
        break;
      default:
        return;
    }
    if (r) {
      *tail = r;
      tail = &r->Next;
    }
    InputCursor.CurTag = FetchTag();
  }
}

void TUnit::GroupEnumConsts(TDCURec*& Link) {
  TConstDecl* run = nullptr;
  TDCURec** runLink = nullptr;
  int64_t runLen = 0;
  for (TDCURec** link = &Link; *link;) {
    TDCURec* r = *link;
    // A routine's own enumerations stand among its locals and embedded
    // declarations in the same way. The lists nest no deeper than they were
    // read.
    TNameDecl* d = r->AsNameDecl();
    if (TProcDecl* p = d ? d->AsProcDecl() : nullptr) {
      GroupEnumConsts(p->Locals);
      GroupEnumConsts(p->Embedded);
    }
    if (TConstDecl* c = d ? d->AsConstDecl() : nullptr) {
      if (run && run->TypeIndex == c->TypeIndex) {
        ++runLen;
      } else {
        run = c;
        runLink = link;
        runLen = 1;
      }
    } else if (TTypeDecl* t = d && run ? d->AsTypeDecl() : nullptr) {
      auto* e = dynamic_cast<TEnumDef*>(TypeDefAt(t->TypeIndex));
      // An enumeration that already holds its names keeps them.
      if (e && e->NameList.empty() && e->Lo.Value() == 0 && e->Hi.Value() + 1 == runLen) {
        e->NameList.reserve(static_cast<size_t>(runLen));
        for (TDCURec* k = run; k != r; k = k->Next) e->NameList.push_back(static_cast<TConstDecl*>(k));
        *runLink = r;
        *link = nullptr;  // the last constant's Next: the run is a chain of its own
        link = &r->Next;
        run = nullptr;
        runLen = 0;
        continue;
      }
      run = nullptr;
      runLen = 0;
    } else {
      run = nullptr;
      runLen = 0;
    }
    link = &r->Next;
  }
}

}  // namespace morvia
