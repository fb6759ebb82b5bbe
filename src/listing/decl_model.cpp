/*
 * Turns the records a unit was loaded into, kept as linked chains, into plain data: declarations
 * with their types, values, parameters, members and referenced targets. BuildDeclarations opens a
 * listing run and lets the builder walk the unit's chain; Top picks the kind of each record and
 * hands it to helpers that members and parameters share. Texts come from running the listing's own
 * print methods under a capture, while the data is read from record fields or decoded into a value
 * tree, so the texts can be switched off. Failures stay local: a failed print gives "?", a failed
 * decode gives no value, and an exception that reaches Build drops that one declaration.
 */
#include "listing/decl_model.h"

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "records/decl_chain.h"
#include "loader/format_tags.h"
#include "loader/listing_run.h"
#include "output/options.h"
#include "types/value_display.h"
#include "code/data_block.h"
#include "loader/fixups.h"
#include "loader/unit_set.h"
#include "loader/unit.h"
#include "output/printer.h"
#include "records/data_decls.h"
#include "records/proc_decls.h"
#include "types/array_types.h"
#include "types/simple_types.h"
#include "types/struct_types.h"

namespace morvia {

namespace {

// Text of what Fn prints, without auxiliary values; "?" when printing fails.
template <class Fn>
std::string Captured(Fn&& F) {
  // The capture is opened outside the try block so that the handler can still take from it:
  // whatever was printed before the exception is thrown away and only "?" is returned. Exceptions
  // not derived from std::exception pass through.
  TextCapture capture;
  try {
    F();
  } catch (const std::exception&) {
    capture.Take();
    return "?";
  }
  return capture.Take();
}

std::string Name(PName N) { return std::string(NameView(N)); }

// The member sections are named as their headers read.
const char* VisibilityName(TSectionKind K) { return K >= secPrivate && K <= secPublished ? SectionHeader(K) : ""; }

// Codes 0 to 4 index the name table; 5 and above would read past the names, so they give "?".
std::string CallConvName(uint8_t C) { return C < 5 ? CallConvNames[C] : "?"; }

// Holds only the unit pointer, which must outlive the builder, and the text switch. No result is
// kept between calls, so a builder can be made for a single query.
class ModelBuilder {
 public:
  // Texts: the listing's texts of declarations, types and values as well as
  // the data (the Pascal form needs the data only).
  explicit ModelBuilder(TUnit* U, bool Texts = true) : u_(U), texts_(Texts) {}

  // Params appends to a DeclInfo, so a scratch one collects the list and only its parameters are
  // moved out. No locals are passed, so default values stay unset here.
  std::vector<ParamInfo> ParamsOf(TDCURec* First, bool Method) {
    DeclInfo i;
    Params(i, First, Method);
    return std::move(i.Params);
  }

  std::vector<DeclInfo> Build() {
    // Each declaration is made in its place: the records are large.
    size_t n = 0;
    // Counts all records, including those skipped later, so the reserve below is an upper bound
    // and emplace_back never has to move the entries already built.
    for (TDCURec* r = u_->DeclList; r; r = r->Next) ++n;
    std::vector<DeclInfo> out;
    out.reserve(n);
    for (TDCURec* r = u_->DeclList; r; r = r->Next) {
      auto* d = RecordCast<TNameDecl>(r);
      if (!d) continue;
      bool kept = false;
      try {
        kept = Top(d, out.emplace_back());
      } catch (const std::exception&) {
        kept = false;
      }
      // Top fills the entry in place and may have written part of it before it returned false or
      // threw, so the entry has to be removed again.
      if (!kept) out.pop_back();
    }
    return out;
  }

 private:
  TUnit* u_;
  bool texts_ = true;

  // The index of a type in its unit's table.
  static int32_t IndexIn(TUnit* U, const TTypeDef* T) {
    // The stored index counts only if the table's entry there is T itself; otherwise 0 stands for
    // no index.
    return T->InTable && U->TypeDefAt(T->TableIndex) == T ? T->TableIndex : 0;
  }


  std::string UsedUnitName(int32_t Index) const {
    if (Index < 0 || static_cast<size_t>(Index) >= u_->UsedUnits.size()) return "?";
    return Name(u_->UsedUnits[static_cast<size_t>(Index)]->Name);
  }

  TypeRefInfo TypeRef(int32_t Index) { return TypeRefIn(u_, Index); }

 public:
  // An entry defined in U is named by U and Index as they are. An import entry first gets the name
  // of the used unit it points to, then the defining unit and the index there if it resolves. An
  // index without an entry gives an empty reference.
  TypeRefInfo TypeRefIn(TUnit* U, int32_t Index) {
    TypeRefInfo r;
    TBaseDef* e = U->TypeDefAt(Index);
    if (!e) return r;
    if (!NameIsEmpty(e->Name)) r.Name = Name(e->Name);
    auto* imp = RecordCast<TImpDef>(e);
    if (!imp) {
      r.Unit = U->UnitName;
      r.Index = Index;
      return r;
    }
    r.Unit = imp->UnitIndex >= 0 && static_cast<size_t>(imp->UnitIndex) < U->UsedUnits.size()
                 ? Name(U->UsedUnits[static_cast<size_t>(imp->UnitIndex)]->Name)
                 : "?";
    // Via keeps the unit the import names, even when Unit is replaced below by the unit that
    // really defines the type.
    r.Via = r.Unit;
    TResolved<TTypeDef> found = U->ResolveTypeDef(Index);
    // A type of the built-in System has no index in a file's type table.
    if (found.Entry && found.Unit && !found.Unit->BuiltIn) {
      r.Unit = found.Unit->UnitName;
      r.Index = IndexIn(found.Unit, found.Entry);
    }
    return r;
  }

 private:

  // With texts off the result is empty, not "?", so a skipped text can be told from a failed
  // print.
  std::string TypeText(int32_t Index, PName DeclName = nullptr) {
    if (!texts_) return std::string();
    return Captured([&] { u_->ShowTypeRef(Index, DeclName); });
  }

  static bool NameIsEmpty(PName N) { return !N || N[0] == 0; }

  // The type a reference stands for and the unit defining it.
  TResolved<TTypeDef> Resolve(int32_t Index) {
    // A failed lookup becomes a null Entry, which lets TypeDetails report "unresolved" instead of
    // losing the whole declaration to the handler in Build.
    try {
      return u_->ResolveTypeDef(Index);
    } catch (const std::exception&) {
      return TResolved<TTypeDef>{nullptr, u_};
    }
  }

  void Typed(DeclInfo& D, int32_t Index) {
    D.Type = TypeText(Index);
    D.TypeRef = TypeRef(Index);
  }

  // The hints the listing shows after a declaration (a routine's in its
  // heading).
  static void HintsOf(DeclInfo& I, const TNameDecl* D, uint32_t Flags) {
    // The bits that mean deprecated and platform depend on the format the record was read from, so
    // they are taken from its traits and not fixed here.
    const TFormatTraits& f = FormatOf(D);
    if (Flags & f.DeprecatedFlag) I.Hints.emplace_back("deprecated");
    if (Flags & f.PlatformFlag) I.Hints.emplace_back("platform");
  }

  // Fills I, made afresh, from D; false for a record that is no declaration.
  bool Top(TNameDecl* D, DeclInfo& i) {
    // A routine keeps its hint bits in BProc, other declarations return theirs from HintFlags.
    HintsOf(i, D, D->AsProcDecl() ? D->AsProcDecl()->BProc : D->HintFlags());
    i.Name = Name(D->NameOf());
    i.AddrIndex = D->AddrIndex;
    i.Id = DeclId{u_->UnitName, D->AddrIndex};
    // The default; only a record that says it belongs to the interface changes it below.
    i.Section = "implementation";
    if (auto* f = RecordCast<TNameFDecl>(D)) {
      i.Flags = f->Flags;
      // A record shown in neither part is no declaration of the listing, and Build removes its
      // entry.
      if (!f->ShownIn(ckInterface) && !f->ShownIn(ckImplementation)) return false;
      if (f->InInterface()) i.Section = "interface";
    }
    // Routines return early because they print through PrintItem instead of Print, and because
    // only they have code and fixups to describe.
    if (auto* p = RecordCast<TProcDecl>(D)) {
      if (p->InInterface()) i.Section = "interface";
      i.Flags = p->BProc;
      Routine(i, p);
      i.Kind = p->IsUnitProc() ? "unit procedure" : p->IsProc() ? "procedure" : "function";
      if (texts_) i.Text = Captured([&] { p->PrintItem(false); });
      // A negative offset means that there is no code, so offset and size are both left unset.
      if (p->CodeOfs >= 0) {
        i.CodeOffset = p->CodeOfs;
        i.CodeSize = p->Sz;
      }
      if (texts_) FixupTargets(i, p->CodeOfs, p->Sz);
      return true;
    }
    if (texts_) i.Text = Captured([&] { D->Print(); });
    if (auto* t = RecordCast<TTypeDecl>(D)) {
      i.Kind = "type";
      i.Type = TypeText(t->TypeIndex, D->DeclPos + 1);
      i.TypeRef = TypeRef(t->TypeIndex);
      TypeDetails(i, t->TypeIndex);
    } else if (RecordCast<TTypePDecl>(D)) {
      return false;
    } else if (auto* v = RecordCast<TVarCDecl>(D)) {
      // TVarCDecl derives from TVarDecl, so it must be tested first; after the plain variable
      // test, typed constants would come out as "var".
      i.Kind = RecordCast<TResStrDef>(D) ? "resourcestring" : "typed const";
      Typed(i, v->TypeIndex);
      TypedConstValue(i, v);
    } else if (auto* v = RecordCast<TVarDecl>(D)) {
      i.Kind = "var";
      Typed(i, v->TypeIndex);
      i.Offset = v->Ofs;
    } else if (auto* c = RecordCast<TConstDeclBase>(D)) {
      i.Kind = "const";
      Typed(i, c->TypeIndex);
      ConstValue(i, c);
    } else if (auto* l = RecordCast<TLocalDecl>(D); l && l->Tag() == tag::AbsoluteLocal) {
      // A variable at the address of another.
      if (!l->ShownIn(ckInterface) && !l->ShownIn(ckImplementation)) return false;
      if (l->ShownIn(ckInterface)) i.Section = "interface";
      i.Kind = "var";
      i.Flags = l->Flags;
      Typed(i, l->TypeIndex);
      // Ofs is here the address index of the other variable, not an offset, so it is turned into a
      // name and Offset stays unset.
      i.Absolute = u_->WriteAddrRef(l->Ofs, false);
    } else if (RecordCast<TLabelDecl>(D)) {
      i.Kind = "label";
    } else if (RecordCast<TExportDecl>(D)) {
      i.Kind = "export";
    } else if (RecordCast<TSysProcDecl>(D)) {
      i.Kind = "sysproc";
    } else {
      return false;
    }
    return true;
  }

  // The value of a typed constant as the declaration's text shows it: what
  // follows the variable, without the " =" that leads to it.
  static std::optional<std::string> ValuePartText(TVarCDecl* V) {
    std::string value;
    {
      TextCapture capture;
      try {
        // The qualified call prints the variable part alone, without virtual dispatch. The mark
        // set after it separates that part from the value, and only the text from the mark on is
        // taken.
        V->TVarDecl::Print();
        SetTextMark();
        V->PrintValuePart();
      } catch (const std::exception&) {
        capture.Take();
        return std::nullopt;
      }
      FlushLine();
      value = capture.Take(TakeTextMark());
    }
    size_t k = value.find_first_not_of(" \n");
    // Strips the blanks, the "=" and the blanks after it. With " =\n  5" the "=" is found at 1,
    // erasing two characters leaves "\n  5", and the second search cuts that to "5". If nothing
    // remains there is no value.
    if (k != std::string::npos && value[k] == '=') value.erase(0, k + 1);
    k = value.find_first_not_of(" \n");
    value.erase(0, k == std::string::npos ? value.size() : k);
    if (value.empty()) return std::nullopt;
    return value;
  }

  void TypedConstValue(DeclInfo& I, TVarCDecl* V) {
    if (texts_) {
      I.Value = ValuePartText(V);
      // With texts on, a constant without value text gets neither key nor data. With texts off
      // this test does not run and decoding is tried directly.
      if (!I.Value) return;
    }
    // The value is printed a second time with type indices switched off, so ValueKey can differ
    // from Value. The scope object restricts the switch to this block.
    if (texts_) {
      ValueTypeIndicesScope withoutIndices(false);
      I.ValueKey = ValuePartText(V).value_or(std::string());
    }
    // The variable and its string have neighbouring address indices: for a resource string at 12
    // the constant is looked up at 13. The return below applies even if none is found, so V's own
    // bytes are not decoded in its place.
    if (auto* rs = RecordCast<TResStrDef>(V)) {
      // The string is the text of the constant after the variable.
      if (TConstDecl* c = ConstByAddr(u_, rs->AddrIndex + 1))
        I.ValueData = ValueData([&](TValueSink& Out) { c->DecodeConstValue(Out); });
      return;
    }
    if (Options.ResolveConsts) I.ValueData = ValueData([&](TValueSink& Out) { V->DecodeValue(Out); });
  }

  // Unlike a typed constant, a failed print does not stop the decoding here: Value may be "?"
  // while ValueData is present.
  void ConstValue(DeclInfo& I, TConstDeclBase* C) {
    if (texts_) {
      I.Value = Captured([&] { C->ShowConstValue(); });
      ValueTypeIndicesScope withoutIndices(false);
      I.ValueKey = Captured([&] { C->ShowConstValue(); });
    }
    I.ValueData = ValueData([&](TValueSink& Out) { C->DecodeConstValue(Out); });
  }

  // The value as data; none when decoding it fails.
  template <class DecodeFn>
  static std::optional<TValue> ValueData(DecodeFn&& Decode) {
    // The tree lives outside the try block but is taken only after a complete decode, so a
    // half-built value is never returned.
    TValueTreeSink tree;
    try {
      Decode(tree);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    return tree.Take();
  }

  // How a source declares a parameter, by its flags: bit 0x80 marks an out
  // parameter, and one without bit 0x02 is a constant.
  static std::string DeclaredMode(const TLocalDecl* L) {
    // Bit 0x80 counts only together with the VarParam tag, and it is tested before bit 0x02. A
    // VarParam with flags 0x82 is "out", with 0x02 "var" and with 0 "const"; another parameter
    // with 0x02 set gives "", a plain value parameter.
    if (L->Tag() == tag::VarParam && (L->Flags & 0x80)) return "out";
    if (!(L->Flags & 0x02)) return "const";
    return L->Tag() == tag::VarParam ? "var" : "";
  }

  // The parameters of a list; Method: the first one named Self is the
  // method's own. Locals: the routine's locals, where the default values of
  // its parameters are.
  void Params(DeclInfo& I, TDCURec* First, bool Method = false, TDCURec* Locals = nullptr) {
    for (TDCURec* r = First; r; r = r->Next) {
      auto* l = RecordCast<TLocalDecl>(r);
      if (!l || !tag::IsParam(l->Tag())) continue;
      ParamInfo p;
      p.Name = Name(l->NameOf());
      // Mode tells how the parameter is passed, by its tag alone, and Declared how it is written.
      // A VarParam with both flag bits clear is "var" in Mode but "const" in Declared.
      p.Mode = l->Tag() == tag::VarParam ? "var" : "value";
      p.Declared = DeclaredMode(l);
      // I.Params is still empty only for the first parameter, so a later one named Self stays
      // visible. Hidden parameters remain in the list and are only marked.
      p.Hidden = p.Name == "." || (Method && I.Params.empty() && SameText(p.Name, "Self"));
      p.Flags = l->Flags;
      p.Type = TypeText(l->TypeIndex);
      p.TypeRef = TypeRef(l->TypeIndex);
      // A default value is tied to its parameter by a TSetDeftInfo record among the locals:
      // TargetIndex is the parameter's address index, ConstIndex leads to the constant. The first
      // match ends the search.
      for (TDCURec* d = Locals; d; d = d->Next) {
        auto* def = RecordCast<TSetDeftInfo>(d);
        if (!def || def->TargetIndex != l->AddrIndex) continue;
        if (TConstDecl* c = ConstByAddr(u_, def->ConstIndex)) {
          if (texts_) p.Default = Captured([&] { c->ShowConstValue(); });
          p.DefaultData = ValueData([&](TValueSink& Out) { c->DecodeConstValue(Out); });
        }
        break;
      }
      I.Params.push_back(std::move(p));
    }
  }

  // A routine imported from a library is a jump through the import's
  // address: JMP [entry].
  void ExternalOf(DeclInfo& I, TProcDecl* P) {
    // The jump is FF 25 followed by a four-byte address, six bytes in all. For a routine at 0x100
    // the address field, and so the fixup looked for, is at 0x102.
    if (P->CodeOfs < 0 || P->Sz != 6 || !u_->HasFixupTable) return;
    int32_t n = 0;
    const uint8_t* code = BlockBytes(u_, P->CodeOfs, 6, n);
    if (!code || n != 6 || code[0] != 0xFF || code[1] != 0x25) return;
    const uint32_t field = static_cast<uint32_t>(P->CodeOfs) + 2;
    for (size_t k = static_cast<size_t>(std::max(0, FirstFixupAtOrAfter(u_, field)));
         k < u_->Fixups.size() && u_->Fixups[k].Offset() == field; ++k) {
      const TFixupEntry& f = u_->Fixups[k];
      // Several fixups can sit at the same offset, so other kinds are passed over until an address
      // fixup is found; that one decides the result.
      if (!u_->Traits->IsAddressFixupKind(f.Kind())) continue;
      auto* imp = RecordCast<TDLLImpRec>(u_->AddrDeclAt(f.Target));
      if (!imp) return;
      I.ExternalLibrary = UsedUnitName(imp->UnitIndex);
      if (imp->Name && imp->Name[0]) I.ExternalName = Name(imp->Name);
      // An unnamed import always keeps its index, even 0, since nothing else identifies it. For a
      // named one, 0 leaves ExternalIndex unset.
      if (!(imp->Name && imp->Name[0]) || imp->DllIndex != 0) I.ExternalIndex = imp->DllIndex;
      return;
    }
  }

  // An abstract method's routine has no code of its own: a negative VProc
  // number where the generation has one, else a jump to the runtime's error.
  bool IsAbstract(TProcDecl* P) {
    // Where the format has VProc numbers the mark alone decides. Otherwise the routine must be
    // five bytes, one opcode byte and a four-byte operand, with a fixup on the operand that
    // targets the error routine: for code at 0x40 the fixup is at 0x41.
    if (u_->Traits->ProcHasVProc) return P->IsAbstractMarked();
    if (P->CodeOfs < 0 || P->Sz != 5 || !u_->HasFixupTable) return false;
    const uint32_t field = static_cast<uint32_t>(P->CodeOfs) + 1;
    const int32_t k = FirstFixupAtOrAfter(u_, field);
    return k >= 0 && static_cast<size_t>(k) < u_->Fixups.size() && u_->Fixups[static_cast<size_t>(k)].Offset() == field &&
           NameView(u_->AddrNameAt(u_->Fixups[static_cast<size_t>(k)].Target)) == "@AbstractError";
  }

  void Routine(DeclInfo& I, TProcDecl* P, bool Method = false) {
    const std::string_view name = NameView(P->NameOf());
    // Top passes no Method flag, so a dot in the routine's name, as in "TList.Add", also marks a
    // method and lets Params hide its Self.
    Params(I, P->Params, Method || name.find('.') != std::string_view::npos, P->Locals);
    ExternalOf(I, P);
    I.Abstract = IsAbstract(P);
    // Only functions get a result; for procedures and unit procedures Result and ResultRef stay
    // unset.
    if (!P->IsUnitProc() && !P->IsProc()) {
      I.Result = TypeText(P->ResultType);
      I.ResultRef = TypeRef(P->ResultType);
    }
    I.CallingConvention = CallConvName(P->CallConv);
    if (P->IsOverloaded()) I.Directives.push_back("overload");
  }

  void FixupTargets(DeclInfo& I, int32_t Ofs, uint32_t Size) {
    if (Ofs < 0 || !u_->HasFixupTable) return;
    // The end is computed in 64 bits so that offset plus size cannot wrap around. The loop stops
    // at the first fixup at or past it, which relies on ascending offsets.
    const uint64_t lo = static_cast<uint64_t>(Ofs), hi = lo + Size;
    for (size_t k = static_cast<size_t>(std::max(0, FirstFixupAtOrAfter(u_, static_cast<uint32_t>(Ofs))));
         k < u_->Fixups.size() && u_->Fixups[k].Offset() < hi; ++k) {
      const TFixupEntry& f = u_->Fixups[k];
      // A negative search result is raised to 0 above, so the scan may begin at fixups that lie
      // before the routine.
      if (f.Offset() < lo) continue;
      if (u_->Traits->IsDeclStartKind(f.Kind())) continue;
      FixupTargetInfo t;
      t.Name = u_->WriteAddrRef(f.Target, false);
      t.Unit = u_->UnitName;
      // A target that belongs to a used unit is reported under that unit and its own name; others
      // keep this unit and the text of the address reference.
      if (auto* b = RecordCast<TBaseDef>(u_->AddrDeclAt(f.Target)); b && b->UnitIndex >= 0) {
        t.Unit = UsedUnitName(b->UnitIndex);
        t.Name = Name(b->NameOf());
      }
      // Repeated targets are merged and counted, in order of first use: three references to one
      // routine give one entry with Count 3.
      bool seen = false;
      for (FixupTargetInfo& e : I.FixupTargets)
        if (e.Unit == t.Unit && e.Name == t.Name) {
          ++e.Count;
          seen = true;
          break;
        }
      if (!seen) {
        t.Count = 1;
        I.FixupTargets.push_back(std::move(t));
      }
    }
  }

  void TypeDetails(DeclInfo& I, int32_t Index) {
    TResolved<TTypeDef> r = Resolve(Index);
    TTypeDef* t = r.Entry;
    if (!t) {
      I.TypeKind = "unresolved";
      return;
    }
    I.Size = t->Sz;
    // Type indices and member records of another unit belong to that unit's tables, while the
    // helpers below read through u_, so they must not be used on a foreign type.
    if (r.Unit != u_) {
      // Defined in another unit: its kind and size only.
      I.TypeKind = KindOf(t);
      return;
    }
    I.TypeKind = KindOf(t);
    if (auto* e = RecordCast<TEnumDef>(t)) {
      // A value's number is its position in the list, starting at 0.
      for (size_t k = 0; k < e->NameList.size(); ++k)
        I.EnumValues.push_back(EnumValueInfo{Name(e->NameList[k]->NameOf()), static_cast<int64_t>(k)});
    } else if (auto* c = RecordCast<TClassDef>(t)) {
      I.InstanceSize = c->InstBase.Sz;
      ParentOf(I, c->Parent);
      Members(I, c->Fields, c->Parent);
    } else if (auto* o = RecordCast<TObjDef>(t)) {
      ParentOf(I, o->Parent);
      Members(I, o->Fields, o->Parent);
    } else if (auto* f = RecordCast<TInterfaceDef>(t)) {
      ParentOf(I, f->Parent);
      if (f->GUID) I.Guid = GuidText(f->GUID);
      Members(I, f->Fields);
    } else if (auto* p = RecordCast<TProcTypeDef>(t)) {
      // Bit 0x10 makes Params treat the type as a method's, so a leading Self is marked hidden.
      Params(I, p->Fields, (p->NDX0 & 0x10) != 0);
      if (!u_->IsVoidType(p->ResultType)) {
        I.Result = TypeText(p->ResultType);
        I.ResultRef = TypeRef(p->ResultType);
      }
      I.CallingConvention = CallConvName(p->CallConv);
    } else if (auto* rec = RecordCast<TRecDef>(t)) {
      // (The data alone leaves the fields of records to their type records.)
      if (texts_) Members(I, rec->Fields);
    }
  }

  void ParentOf(DeclInfo& I, int32_t Parent) {
    // Index 0 means no ancestor, and both Parent and ParentRef stay unset.
    if (Parent == 0) return;
    if (texts_) I.Parent = Captured([&] {
      if (TBaseDef* e = u_->TypeDefAt(Parent))
        e->PrintName();
      else
        EmitText("?");
    });
    I.ParentRef = TypeRef(Parent);
  }

  static std::string GuidText(const uint8_t* G) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    // 32 digits, four hyphens and two braces make 38 characters.
    s.reserve(38);
    auto hex = [&](const uint8_t* P, int N, bool Reverse) {
      for (int k = 0; k < N; ++k) {
        uint8_t b = P[Reverse ? N - 1 - k : k];
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
      }
    };
    s.push_back('{');
    // The first three groups are little-endian numbers and are written from their last byte; the
    // other two keep byte order. Bytes 00 to 0F in sequence give
    // {03020100-0504-0706-0809-0A0B0C0D0E0F}.
    hex(G, 4, true);
    s.push_back('-');
    hex(G + 4, 2, true);
    s.push_back('-');
    hex(G + 6, 2, true);
    s.push_back('-');
    hex(G + 8, 2, false);
    s.push_back('-');
    hex(G + 10, 6, false);
    s.push_back('}');
    return s;
  }

  // The first match wins, so a test for a derived type has to stay ahead of the test for its base.
  static std::string KindOf(TTypeDef* T) {
    if (RecordCast<TClassDef>(T)) return "class";
    if (RecordCast<TObjDef>(T)) return "object";
    if (RecordCast<TInterfaceDef>(T)) return "interface";
    if (RecordCast<TRecDef>(T)) return "record";
    if (RecordCast<TProcTypeDef>(T)) return "procedural";
    if (RecordCast<TObjVMTDef>(T)) return "class reference";
    if (RecordCast<TEnumDef>(T)) return "enumeration";
    if (RecordCast<TRangeBaseDef>(T)) return "subrange";
    if (RecordCast<TFloatDef>(T)) return "float";
    if (RecordCast<TPtrDef>(T)) return "pointer";
    if (RecordCast<TTextDef>(T)) return "text";
    if (RecordCast<TFileDef>(T)) return "file";
    if (RecordCast<TSetDef>(T)) return "set";
    if (RecordCast<TVariantDef>(T)) return "variant";
    if (RecordCast<TVoidDef>(T)) return "void";
    if (RecordCast<TShortStrDef>(T)) return "short string";
    if (RecordCast<TStringDef>(T)) return "string";
    if (RecordCast<TArrayDef>(T)) return "array";
    return "other";
  }

  // Parent: the type index of the class's or object's ancestor, whose fields
  // property accessors may name too.
  void Members(DeclInfo& I, TDCURec* First, int32_t Parent = 0) {
    // Position advances in the loop header, for skipped records too, so it is the place in the
    // chain: if the second of three records is skipped, the others get 0 and 2.
    int64_t position = 0;
    size_t n = 0;
    for (TDCURec* r = First; r; r = r->Next) ++n;
    I.Members.reserve(n);
    for (TDCURec* r = First; r; r = r->Next, ++position) {
      auto* d = RecordCast<TNameDecl>(r);
      if (!d) continue;
      // The compiler's own members: the field inside a record field, or the
      // inherited method, that a property accessor names.
      if (NameView(d->NameOf()).empty() && (RecordCast<TLocalDecl>(d))) continue;
      DeclInfo m;
      m.Name = Name(d->NameOf());
      m.Id = DeclId{u_->UnitName, d->AddrIndex};
      // A method's own flags, whether or not the listing prints its routine's.
      const auto* local = RecordCast<const TLocalDecl>(d);
      HintsOf(m, d, local ? local->Flags : d->HintFlags());
      m.Position = position;
      if (texts_) m.Text = Captured([&] { d->Print(); });
      // Methods are TLocalDecl records too, so this test must come before the field branch, or
      // they would be listed as fields.
      if (auto* md = RecordCast<TMethodDecl>(d)) {
        Method(m, md);
      } else if (auto* dp = RecordCast<TDispPropDecl>(d)) {
        m.Kind = "property";
        m.Flags = dp->Flags;
        Typed(m, dp->TypeIndex);
        m.IndexSpecifier = dp->Ofs;  // the dispatch id
        // Only the two bits under mask 6 matter: 2 alone is read-only, 4 alone is write-only, and
        // both or neither add nothing. For 0x0A the mask leaves 2, so "readonly" is added.
        if (dp->NDXB != -1 && (dp->NDXB & 6) == 2) m.Directives.push_back("readonly");
        if (dp->NDXB != -1 && (dp->NDXB & 6) == 4) m.Directives.push_back("writeonly");
      } else if (auto* l = RecordCast<TLocalDecl>(d)) {
        m.Kind = "field";
        m.Flags = l->Flags;
        m.Visibility = VisibilityName(VisibilityOf(l->Flags));
        Typed(m, l->TypeIndex);
        m.Offset = l->Ofs;
      } else if (auto* p = RecordCast<TPropDecl>(d)) {
        Property(m, p, First, Parent);
      } else {
        m.Kind = "member";
      }
      I.Members.push_back(std::move(m));
    }
  }

  void Method(DeclInfo& M, TMethodDecl* D) {
    M.Kind = D->Tag() == tag::Constructor ? "constructor" : D->Tag() == tag::Destructor ? "destructor" : "method";
    M.Flags = D->Flags;
    M.Visibility = VisibilityName(VisibilityOf(D->Flags));
    if (D->Flags & 0x01) M.Directives.push_back("class");
    if (D->Flags & 0x40) M.Directives.push_back("virtual");
    if (D->Flags & 0x80) M.Directives.push_back("dynamic");
    if (D->Flags & 0x20) M.Directives.push_back("override");
    // In an interface, Ofs is the type index of a procedural type that holds the signature. There
    // is no routine behind it, so Implementation stays unset.
    if (D->InIntf) {
      M.Slot = D->TypeIndex;
      if (auto* p = RecordCast<TProcTypeDef>(u_->TypeDefAt(D->Ofs))) {
        Params(M, p->Fields, true);
        if (!u_->IsVoidType(p->ResultType)) {
          M.Result = TypeText(p->ResultType);
          M.ResultRef = TypeRef(p->ResultType);
        }
        M.CallingConvention = CallConvName(p->CallConv);
      }
      return;
    }
    M.Slot = D->TypeIndex;
    // Both bits of 0xC0 together mark a message method, whose TypeIndex is the message number as
    // well as the slot.
    if ((D->Flags & 0xC0) == 0xC0) M.Message = D->TypeIndex;
    // Outside an interface, Ofs is the address index of the implementing routine.
    M.Implementation = u_->WriteAddrRef(D->Ofs, false);
    M.ImplementationId = DeclId{u_->UnitName, D->Ofs};
    if (auto* p = RecordCast<TProcDecl>(u_->AddrDeclAt(D->Ofs))) {
      std::vector<std::string> directives = std::move(M.Directives);
      Routine(M, p, true);
      // The method's own directives come before those Routine adds, such as "virtual" before
      // "overload".
      directives.insert(directives.end(), M.Directives.begin(), M.Directives.end());
      M.Directives = std::move(directives);
    }
  }

  // The field of a record type at Ofs bytes into it, as a path of names
  // ("Y", "Bounds.Left"); empty when no named field starts there.
  std::string FieldPath(TUnit* U, int32_t RecordType, int32_t Ofs, int Depth = 0) {
    // The depth limit ends the recursion at eight nested records, since an empty result casts to
    // no record.
    TResolved<TTypeDef> t = Depth < 8 ? U->ResolveTypeDef(RecordType) : TResolved<TTypeDef>{};
    auto* rec = RecordCast<TRecDef>(t.Entry);
    if (!rec) return {};
    for (TDCURec* r = rec->Fields; r; r = r->Next) {
      auto* f = RecordCast<TLocalDecl>(r);
      if (!f || NameView(f->NameOf()).empty()) continue;
      // A field that starts exactly at Ofs is preferred to anything inside it.
      if (f->Ofs == Ofs) return Name(f->NameOf());
      TResolved<TTypeDef> ft = t.Unit->ResolveTypeDef(f->TypeIndex);
      // Ofs must lie strictly inside the field. With Bounds at 8, 16 bytes long, and Top at 4
      // within it, offset 12 passes as 8 < 12 < 24 and the search goes on at 4, giving
      // "Bounds.Top". If nothing is found inside, later fields are still tried.
      if (ft.Entry && f->Ofs < Ofs && Ofs < f->Ofs + ft.Entry->Sz) {
        std::string inner = FieldPath(t.Unit, f->TypeIndex, Ofs - f->Ofs, Depth + 1);
        if (!inner.empty()) return Name(f->NameOf()) + "." + inner;
      }
    }
    return {};
  }

  // What a property accessor names: a member by its name; a field inside a
  // record field by its path, through the fields of the class and its
  // ancestors; an inherited method by its own name.
  std::string Accessor(int32_t Index, TDCURec* Members, int32_t Parent) {
    TDCURec* d = u_->AddrDeclAt(Index);
    auto* n = RecordCast<TNameDecl>(d);
    // Members with a name, and targets that are no named declaration, need no search; what follows
    // handles only unnamed records.
    if (!n || !NameView(n->NameOf()).empty()) return u_->WriteAddrRef(Index, false);
    TUnit* unit = u_;
    if (auto* m = RecordCast<TMethodDecl>(n)) {
      // The override of an inherited virtual method, by its slot.
      for (int depth = 0; Parent && depth < 32; ++depth) {
        TResolved<TTypeDef> parent = unit->ResolveTypeDef(Parent);
        auto* c = RecordCast<TClassDef>(parent.Entry);
        if (!c) break;
        for (TDCURec* r = c->Fields; r; r = r->Next) {
          auto* v = RecordCast<TMethodDecl>(r);
          if (v && v->TypeIndex == m->TypeIndex && (v->Flags & 0xC0) && !NameView(v->NameOf()).empty())
            return Name(v->NameOf());
        }
        // The unit moves along with the ancestor, because c->Parent is an index into the type
        // table of the unit that defines c. The limit of 32 levels keeps a circular chain from
        // looping forever.
        unit = parent.Unit;
        Parent = c->Parent;
      }
      return u_->WriteAddrRef(Index, false);
    }
    auto* field = RecordCast<TLocalDecl>(n);
    if (!field) return u_->WriteAddrRef(Index, false);
    // The first round searches the class's own members, later ones those of each ancestor.
    for (int depth = 0; Members && depth < 32; ++depth) {
      for (TDCURec* r = Members; r; r = r->Next) {
        auto* f = RecordCast<TLocalDecl>(r);
        if (!f || f->Tag() != tag::Field || NameView(f->NameOf()).empty() || f->Ofs > field->Ofs) continue;
        // An inherited field itself.
        if (f->Ofs == field->Ofs && depth > 0) return Name(f->NameOf());
        // The accessor's offset counts from the start of the instance, so the field's own offset
        // is subtracted: for a record field at 12 and an accessor at 16, offset 4 is looked up in
        // the record.
        std::string inner = FieldPath(unit, f->TypeIndex, field->Ofs - f->Ofs);
        if (!inner.empty()) return Name(f->NameOf()) + "." + inner;
      }
      TResolved<TTypeDef> parent = Parent ? unit->ResolveTypeDef(Parent) : TResolved<TTypeDef>{};
      auto* c = RecordCast<TClassDef>(parent.Entry);
      if (!c) break;
      unit = parent.Unit;
      Members = c->Fields;
      Parent = c->Parent;
    }
    return u_->WriteAddrRef(Index, false);
  }

  void Property(DeclInfo& M, TPropDecl* P, TDCURec* Members, int32_t Parent) {
    M.Kind = "property";
    M.Flags = static_cast<uint32_t>(P->Flags);
    M.Visibility = VisibilityName(VisibilityOf(static_cast<uint32_t>(P->Flags)));
    if (P->TypeIndex != 0) Typed(M, P->TypeIndex);
    // INT32_MIN stands for an absent specifier, so 0 and -1 remain usable as index or default
    // values.
    if (P->PropIndex != INT32_MIN) M.IndexSpecifier = P->PropIndex;
    if (P->DefaultValue != INT32_MIN) M.DefaultSpecifier = P->DefaultValue;
    // Accessor index 0 means that the property has no such accessor, and the field stays unset.
    if (P->ReadIndex) M.Read = Accessor(P->ReadIndex, Members, Parent);
    if (P->WriteIndex) M.Write = Accessor(P->WriteIndex, Members, Parent);
    if (P->StoredIndex) M.Stored = Accessor(P->StoredIndex, Members, Parent);
    // This flag is separate from DefaultSpecifier, which holds the property's default value.
    M.DefaultProperty = (P->Flags & 0x20) != 0;
  }
};

}  // namespace

// The listing run stays open until Build has returned, so all printing and decoding happens within
// it. A null unit gives an empty list.
std::vector<DeclInfo> BuildDeclarations(TUnit* U, bool Texts) {
  if (!U) return {};
  ListingRunScope run(U);
  return ModelBuilder(U, Texts).Build();
}

// Opens no listing run of its own, unlike BuildDeclarations.
std::vector<ParamInfo> ParamInfos(TUnit* U, TDCURec* First, bool Method, bool Texts) {
  if (!U) return {};
  return ModelBuilder(U, Texts).ParamsOf(First, Method);
}

// The text switch keeps its default because TypeRefIn reads only tables and prints nothing.
TypeRefInfo TypeRefOf(TUnit* U, int32_t Index) {
  if (!U) return {};
  return ModelBuilder(U).TypeRefIn(U, Index);
}

}  // namespace morvia
