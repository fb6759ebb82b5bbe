// The twelve options as the options dialog shows them and the settings file
// names them, in the order of both. The dialog iterates this table: one check
// box per row with its hint as the tooltip, set from the flag when the dialog
// becomes active and copied back to it when the dialog is closed with OK.
#pragma once

#include <array>
#include <string_view>

#include "output/options.h"

namespace morvia {

struct TOptionBox {
  std::string_view Name;     // the check box
  std::string_view Caption;  // its caption
  std::string_view Key;      // the settings key in section "Flags"
  bool TOptionFlags::*Flag;
  std::string_view Hint;     // what it does, as the box's tooltip
};

inline constexpr std::string_view KeptOnlyHint = "Kept in the settings only: the listing does not change";

inline constexpr std::array<TOptionBox, 12> OptionBoxes{{
    {"cbInterfaceOnly", "Interface Only", "InterfaceOnly", &TOptionFlags::InterfaceOnly,
     "List only the interface part: no implementation part and empty tables"},
    {"cbShowIMPNames", "Show IMP Names", "ShowImpNames", &TOptionFlags::ShowImpNames,
     "List the names imported from each used unit (T: a type, A: an address), in the uses lists and the uses tree"},
    {"cbShowTypeTBL", "Show Type TBL", "ShowTypeTbl", &TOptionFlags::ShowTypeTbl, KeptOnlyHint},
    {"cbShowAddrTBL", "Show Addr TBL", "ShowAddrTbl", &TOptionFlags::ShowAddrTbl, KeptOnlyHint},
    {"cbShowDataBlock", "Show Data Block", "ShowDataBlock", &TOptionFlags::ShowDataBlock,
     "End the address table with the part of the data block used and a dump of what follows the last "
     "declaration"},
    {"cbShowFixUpTBL", "Show FixUp TBL", "ShowFixupTbl", &TOptionFlags::ShowFixupTbl, KeptOnlyHint},
    {"cbShowAuxValues", "Show Aux Values", "ShowAuxValues", &TOptionFlags::ShowAuxValues,
     "Show auxiliary values in braces: flags, offsets, indices and sizes, the type of each declaration, "
     "the kinds of locals and parameters"},
    {"cbResolveMethods", "Resolve Methods", "ResolveMethods", &TOptionFlags::ResolveMethods,
     "Print each method with the header of the procedure that implements it"},
    {"cbResolveConsts", "Resolve Consts", "ResolveConsts", &TOptionFlags::ResolveConsts,
     "Print the values of typed constants from the data block"},
    {"cbShowDotTypes", "Show Dot Types", "ShowDotTypes", &TOptionFlags::ShowDotTypes,
     "List the types the compiler made (names starting with '.') by their generated names instead of writing "
     "them out where they are used"},
    {"cbShowVMT", "Show VMT", "ShowVMT", &TOptionFlags::ShowVMT, "List the virtual method tables of classes"},
    {"cbDebugMode", "Debug Mode", "DebugMode", &TOptionFlags::DebugMode,
     "Add to the code listing the byte dump of each instruction, opcode numbers, jump target addresses and "
     "the data marks"},
}};

// The dialog itself.
inline constexpr std::string_view OptionsFormName = "frmOptions";
inline constexpr std::string_view OptionsFormCaption = "Options";
inline constexpr std::string_view OptionsGroupName = "gbFlags";
inline constexpr std::string_view OptionsGroupCaption = "Flags";
inline constexpr std::string_view LineWidthName = "seLineWidth";
inline constexpr std::string_view LineWidthCaption = "Line width";
inline constexpr std::string_view LineWidthHint =
    "The width the listing's lines are wrapped at, in characters (75 by default); 0: no wrapping";

}  // namespace morvia
