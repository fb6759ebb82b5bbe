// The twelve options as the options dialog shows them and the settings file
// names them, in the order of both. The dialog iterates this table: one check
// box per row, set from the flag when the dialog becomes active and copied
// back to it whenever the dialog closes.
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
};

inline constexpr std::array<TOptionBox, 12> OptionBoxes{{
    {"cbInterfaceOnly", "Interface Only", "InterfaceOnly", &TOptionFlags::InterfaceOnly},
    {"cbShowIMPNames", "Show IMP Names", "ShowImpNames", &TOptionFlags::ShowImpNames},
    {"cbShowTypeTBL", "Show Type TBL", "ShowTypeTbl", &TOptionFlags::ShowTypeTbl},
    {"cbShowAddrTBL", "Show Addr TBL", "ShowAddrTbl", &TOptionFlags::ShowAddrTbl},
    {"cbShowDataBlock", "Show Data Block", "ShowDataBlock", &TOptionFlags::ShowDataBlock},
    {"cbShowFixUpTBL", "Show FixUp TBL", "ShowFixupTbl", &TOptionFlags::ShowFixupTbl},
    {"cbShowAuxValues", "Show Aux Values", "ShowAuxValues", &TOptionFlags::ShowAuxValues},
    {"cbResolveMethods", "Resolve Methods", "ResolveMethods", &TOptionFlags::ResolveMethods},
    {"cbResolveConsts", "Resolve Consts", "ResolveConsts", &TOptionFlags::ResolveConsts},
    {"cbShowDotTypes", "Show Dot Types", "ShowDotTypes", &TOptionFlags::ShowDotTypes},
    {"cbShowVMT", "Show VMT", "ShowVMT", &TOptionFlags::ShowVMT},
    {"cbDebugMode", "Debug Mode", "DebugMode", &TOptionFlags::DebugMode},
}};

// The dialog itself.
inline constexpr std::string_view OptionsFormName = "frmOptions";
inline constexpr std::string_view OptionsFormCaption = "frmOptions";
inline constexpr std::string_view OptionsGroupName = "gbFlags";
inline constexpr std::string_view OptionsGroupCaption = "Flags";

}  // namespace morvia
