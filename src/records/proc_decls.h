// Declarations of code and members: locals, parameters and fields, methods,
// properties, compiler procedures, and procedures with their bodies.
#pragma once

#include <cstdint>

#include "loader/record_base.h"

namespace morvia {

// Visibility of a member from bits 1 to 3 of its flags.
TSectionKind VisibilityOf(uint32_t Flags);

class TLocalDecl : public TNameDecl {
 public:
  MORVIA_RECORD_CLASS(TLocalDecl, TNameDecl)
  uint32_t Flags = 0;
  int32_t TypeIndex = 0;
  int32_t NDXB = -1;
  int32_t Ofs = 0;
  uint32_t Hash = 0;  // an absolute variable of the interface part, where the generation has it

  void Read(TChainKind ListKind);
  char ClassLetter() const override { return 'v'; }
  TSectionKind SectionKindOf() const override;
  // An absolute variable at unit level, where the generation marks its part:
  // in the list of that part only.
  bool ShownIn(TChainKind ListKind) const override;
  uint32_t HintFlags() const override { return Flags; }
  void Print() override;
};

class TMethodDecl : public TLocalDecl {
 public:
  MORVIA_RECORD_CLASS(TMethodDecl, TLocalDecl)
  bool InIntf = false;
  uint32_t hImp = 0;
  int32_t MVProc = 0;  // where the generation has it

  void Read(TChainKind ListKind);
  char ClassLetter() const override { return 'M'; }
  void Print() override;
  // The routine the method is printed with (ResolveMethods), if any.
  TProcDecl* ShownImplementation() const;
  // The method's hints, unless its routine's heading prints them.
  uint32_t HintFlags() const override;

 private:
  // The flags, the type index and hImp as auxiliary text.
  void ShowMemberAux();
};

class TDispPropDecl : public TLocalDecl {
 public:
  MORVIA_RECORD_CLASS(TDispPropDecl, TLocalDecl)
  char ClassLetter() const override { return 'P'; }
  void Print() override;
};

class TPropDecl : public TNameDecl {
 public:
  MORVIA_RECORD_CLASS(TPropDecl, TNameDecl)
  int32_t Flags = 0;
  int32_t TypeIndex = 0;
  int32_t Ndx = 0;
  int32_t PropIndex = INT32_MIN;
  int32_t ReadIndex = 0;
  int32_t WriteIndex = 0;
  int32_t StoredIndex = 0;
  int32_t DefaultValue = INT32_MIN;

  void Read();
  char ClassLetter() const override { return 'P'; }
  TSectionKind SectionKindOf() const override { return VisibilityOf(static_cast<uint32_t>(Flags)); }
  uint32_t HintFlags() const override { return static_cast<uint32_t>(Flags); }
  void Print() override;
};

class TSysProcDecl : public TNameDecl {
 public:
  MORVIA_RECORD_CLASS(TSysProcDecl, TNameDecl)
  uint8_t SysCode = 0;

  void Read();
  TSectionKind SectionKindOf() const override { return secProc; }
  void Print() override;
};

class TProcDeclBase : public TNameDecl {
 public:
  MORVIA_RECORD_CLASS(TProcDeclBase, TNameDecl)
  int32_t CodeOfs = -1;
  uint32_t Sz = 0;

  char ClassLetter() const override { return 'F'; }
  TSectionKind SectionKindOf() const override { return secProc; }
  int32_t ClaimMemory(int32_t Ofs, int32_t Size) override;
};

class TProcDecl : public TProcDeclBase {
 public:
  MORVIA_RECORD_CLASS(TProcDecl, TProcDeclBase)
  TProcDecl* AsProcDecl() override { return this; }
  // The BProc byte, or from the generation with packed procedure flags those.
  uint32_t BProc = 0;
  uint8_t D1_B0 = 0;
  uint32_t D1_D = 0;
  uint8_t B0 = 0;
  int32_t VProc = 0;
  int32_t ResultType = 0;
  TDCURec* Params = nullptr;    // owned
  TDCURec* Locals = nullptr;    // owned
  TDCURec* Embedded = nullptr;  // owned
  uint8_t CallConv = 0;

  ~TProcDecl() override;
  // Takes ownership of the embedded declarations read before the procedure.
  // UnitLevel: read in the unit's own list (where the initialisation routine
  // may take a kept address slot).
  void Read(TDCURec* AEmbedded, bool UnitLevel);
  // A procedure of the unit itself (initialisation or finalisation): its name
  // is empty or a single '.'.
  bool IsUnitProc() const;
  bool IsProc() const;
  // Declared in the interface part (BProc bit 7, or the packed flags' bit).
  bool InInterface() const;
  // Marked overloaded by its VProc number (the same rule for every form).
  bool IsOverloaded() const;
  // Marked as the routine of an abstract method by its VProc number.
  bool IsAbstractMarked() const;
  // In the interface list: unless a listing run has shown it as the method
  // it implements.
  bool ShownIn(TChainKind ListKind) const override;
  void Print() override;
  void PrintItem(bool WithBody) override;
  // The auxiliary header values, the parameters, the result, the calling
  // convention, "overload" and the hints.
  void ShowProcHeader();

 private:
  // What follows the code size of a routine that is no unit procedure.
  void ReadSignature();
};

// The calling conventions 0 to 4: "register" (the default, never printed),
// "cdecl", "pascal", "stdcall", "safecall".
extern const char* const CallConvNames[5];

// Reads a calling-convention tag (0x81..0x84) at InputCursor.CurTag into CallConv and
// fetches the next tag; other tags are left alone.
bool ReadCallConv(uint8_t& CallConv);

}  // namespace morvia
