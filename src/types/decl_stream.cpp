// The reader of the tagged declaration stream.
#include <memory>

#include "loader/fixups.h"
#include "loader/format_tags.h"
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
TDCURec* ReadDecl(TUnit* U, Args... A) {
  auto d = std::make_unique<D>();
  d->Owner = U;
  d->Read(A...);
  return d.release();
}

// A type definition belongs to the type table once it has its slot; before
// that, a failing read frees it here.
template <class T>
void ReadTypeDef(TUnit* U) {
  auto* t = new T();
  t->Owner = U;
  try {
    t->Read();
  } catch (...) {
    if (!t->InTable) delete t;
    throw;
  }
}

}  // namespace

bool TUnit::DeclChainsIdle() { return DeclStream.ListNesting == 0; }

void TUnit::ReadDeclChain(TChainKind Kind, TDCURec*& Link) {
  NestingGuard guard;
  Link = nullptr;
  TDCURec** tail = &Link;
  for (;;) {
    TDCURec* r = nullptr;
    switch (InputCursor.CurTag) {
      case tag::Local:
        if (Kind == ckProcArgs || Kind == ckProcTypeArgs)
          r = ReadDecl<TLocalDecl>(this, Kind);
        else
          r = ReadDecl<TVarDecl>(this);
        break;
      case tag::ValueParam:
      case tag::VarParam:
      case tag::ResultVar:
      case tag::AbsoluteLocal:
      case tag::Field:
        r = ReadDecl<TLocalDecl>(this, Kind);
        break;
      case tag::Const:
        r = ReadDecl<TConstDecl>(this);
        break;
      case tag::Vmt:
        r = ReadDecl<TTypePDecl>(this);
        break;
      case tag::TypedConst:
        r = ReadDecl<TVarCDecl>(this);
        break;
      case tag::Proc:
        // The routine the declarations after an embedded stop belong to.
        if (Kind == ckEmbeddedTail) return;
        r = ReadDecl<TProcDecl>(this, static_cast<TDCURec*>(nullptr), Kind == ckInterface);
        break;
      case tag::SysProc:
        r = ReadDecl<TSysProcDecl>(this);
        break;
      case tag::TypeName:
        r = ReadDecl<TTypeDecl>(this);
        break;
      case tag::Label:
        r = ReadDecl<TLabelDecl>(this);
        break;
      case tag::Method:
      case tag::Constructor:
      case tag::Destructor:
        r = ReadDecl<TMethodDecl>(this, Kind);
        break;
      case tag::Property:
        if (Kind == ckDispMembers)
          r = ReadDecl<TDispPropDecl>(this, Kind);
        else
          r = ReadDecl<TPropDecl>(this);
        break;
      case tag::Var:
        r = ReadDecl<TVarDecl>(this);
        break;
      case tag::ResString:
        r = ReadDecl<TResStrDef>(this);
        break;
      case tag::Void:
        ReadTypeDef<TVoidDef>(this);
        break;
      case tag::BoolRange:
      case tag::CharRange:
      case tag::IntRange:
      case tag::WideCharRange:
      case tag::Range:
        ReadTypeDef<TRangeDef>(this);
        break;
      case tag::Enum:
        ReadTypeDef<TEnumDef>(this);
        break;
      case tag::Pointer:
        ReadTypeDef<TPtrDef>(this);
        break;
      case tag::Class:
        ReadTypeDef<TClassDef>(this);
        break;
      case tag::ClassRef:
        ReadTypeDef<TObjVMTDef>(this);
        break;
      case tag::ProcType:
        ReadTypeDef<TProcTypeDef>(this);
        break;
      case tag::Float:
        ReadTypeDef<TFloatDef>(this);
        break;
      case tag::Set:
        ReadTypeDef<TSetDef>(this);
        break;
      case tag::ShortString:
        ReadTypeDef<TShortStrDef>(this);
        break;
      case tag::Array:
        ReadTypeDef<TArrayDef>(this);
        break;
      case tag::Record:
        ReadTypeDef<TRecDef>(this);
        break;
      case tag::Object:
        ReadTypeDef<TObjDef>(this);
        break;
      case tag::File:
        ReadTypeDef<TFileDef>(this);
        break;
      case tag::Text:
        ReadTypeDef<TTextDef>(this);
        break;
      case tag::LongString:
      case tag::WideString:
        ReadTypeDef<TStringDef>(this);
        break;
      case tag::Variant:
        ReadTypeDef<TVariantDef>(this);
        break;
      case tag::Interface:
        ReadTypeDef<TInterfaceDef>(this);
        break;
      case tag::Export:
        r = ReadDecl<TExportDecl>(this);
        break;
      case tag::EmbeddedStart: {
        if (Kind == ckEmbeddedTail) return;
        // Embedded declarations, then the procedure they belong to.
        TDCURec* embedded = nullptr;
        try {
          ReadEmbeddedDecls(embedded);
        } catch (...) {
          FreeRecordChain(embedded);
          throw;
        }
        auto proc = std::make_unique<TProcDecl>();
        proc->Owner = this;
        proc->Read(embedded, Kind == ckInterface);
        r = proc.release();
        break;
      }
      case tag::EmbeddedStop:
        // Passed over before the default values of the parameters of a
        // routine without a body, where the generation puts one there.
        if (Kind == ckProcTypeArgs && Traits->ProcTypeArgsPassEmbeddedStop) break;
        if (Kind == ckProcArgs && Traits->ProcArgsPassEmbeddedStop) break;
        return;
      case tag::DataBlock: {
        if (Kind != ckInterface) return;
        if (DataBlock) RaiseFormatError("2nd Data block");
        int32_t size = FetchPackedIndex();
        DataBlock = TakeBytes(size);
        DataBlockSize = size;
        break;
      }
      case tag::FixupTable:
        ReadFixupTable(this);
        break;
      case tag::CallConvFirst:
      case tag::CallConvFirst + 1:
      case tag::CallConvFirst + 2:
      case tag::CallConvLast:
        break;
      case tag::SetDefault:
        r = ReadDecl<TSetDeftInfo>(this);
        break;
      case tag::UnitName:
        if (!Traits->UnitNameRecords || Kind != ckInterface) return;
        r = ReadDecl<TUnitNameDecl>(this);
        break;
      case tag::InitMark:
        if (!Traits->InitMarkRecords) return;
        r = ReadDecl<TInitMarkDecl>(this);
        break;
      case tag::DispatchMark:
        if (!Traits->DispatchRecords) return;
        r = ReadDecl<TDispatchMarkDecl>(this);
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

void TUnit::ReadEmbeddedDecls(TDCURec*& Link) {
  // 'j', the declarations, 'k'; where the generation goes on after the stop
  // tag, more declarations and more such groups, up to the routine: all of
  // them belong to it.
  // Each part is read onto the end of Link, so that what a failing part has
  // read already is the caller's to free.
  TDCURec** tail = &Link;
  auto readPart = [&](TChainKind Kind) {
    ReadDeclChain(Kind, *tail);
    while (*tail) tail = &(*tail)->Next;
  };
  auto group = [&] {
    InputCursor.CurTag = FetchTag();
    readPart(ckEmbedded);
    if (InputCursor.CurTag != tag::EmbeddedStop) RaiseWrongTag("Embedded Stop Tag");
    InputCursor.CurTag = FetchTag();
  };
  group();
  if (Traits->EmbeddedGoesOnAfterStop) {
    while (InputCursor.CurTag != tag::Proc) {
      if (InputCursor.CurTag == tag::EmbeddedStart) {
        group();
        continue;
      }
      const uint8_t* at = InputCursor.TagPos;
      readPart(ckEmbeddedTail);
      // A tag that neither goes on nor ends the group.
      if (InputCursor.TagPos == at && InputCursor.CurTag != tag::EmbeddedStart) break;
    }
  }
  if (InputCursor.CurTag != tag::Proc) RaiseWrongTag("Proc Tag");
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
      auto* e = RecordCast<TEnumDef>(TypeDefAt(t->TypeIndex));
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
