// The name table of the x86 decoder: mnemonics, mnemonic parts, register
// names, condition codes, segment registers and the words NEAR and FAR, each
// addressed by a name code; and the lookup groups that pick a name by an
// opcode or ModR/M field.
//
// A name ending in "_" is a stem completed by the instruction's first operand
// (a condition name). Codes 274 and up are the names of 32-bit forms (SAR,
// HLT, CWDE, MOVSD, JECXZ, ...) added after the original table so that the
// older codes keep their numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvia {

enum TNameCode : uint16_t {
  ncUnknown = 0,
  ncRET = 1,
  ncJMP = 2,
  ncJ_ = 3,
  ncLOOP = 4,
  ncLOOPE = 5,
  ncLOOPNE = 6,
  ncJCXZ = 7,
  ncCALL = 8,
  ncAL = 9,
  ncCL = 10,
  ncDL = 11,
  ncBL = 12,
  ncAH = 13,
  ncCH = 14,
  ncDH = 15,
  ncBH = 16,
  ncAX = 17,
  ncCX = 18,
  ncDX = 19,
  ncBX = 20,
  ncSP = 21,
  ncBP = 22,
  ncSI = 23,
  ncDI = 24,
  ncEAX = 25,
  ncECX = 26,
  ncEDX = 27,
  ncEBX = 28,
  ncESP = 29,
  ncEBP = 30,
  ncESI = 31,
  ncEDI = 32,
  ncO = 33,
  ncNO = 34,
  ncB = 35,
  ncNB = 36,
  ncE = 37,
  ncNE = 38,
  ncBE = 39,
  ncA = 40,
  ncS = 41,
  ncNS = 42,
  ncP = 43,
  ncNP = 44,
  ncL = 45,
  ncGE = 46,
  ncLE = 47,
  ncG = 48,
  ncADD = 49,
  ncOR = 50,
  ncADC = 51,
  ncSBB = 52,
  ncAND = 53,
  ncSUB = 54,
  ncXOR = 55,
  ncCMP = 56,
  ncDAA = 57,
  ncDAS = 58,
  ncAAA = 59,
  ncAAS = 60,
  ncINC = 61,
  ncDEC = 62,
  ncPUSH = 63,
  ncPOP = 64,
  ncMOVSB = 65,
  ncMOVSW = 66,
  ncCMPSB = 67,
  ncCMPSW = 68,
  ncSTOSB = 69,
  ncSTOSW = 70,
  ncLODSB = 71,
  ncLODSW = 72,
  ncSCASB = 73,
  ncSCASW = 74,
  ncROL = 75,
  ncROR = 76,
  ncRCL = 77,
  ncRCR = 78,
  ncSHL = 79,
  ncSHR = 80,
  ncRAR = 81,
  ncBT = 82,
  ncBTS = 83,
  ncBTR = 84,
  ncBTC = 85,
  ncES = 86,
  ncCS = 87,
  ncSS = 88,
  ncDS = 89,
  ncFS = 90,
  ncGS = 91,
  ncNEAR = 92,
  ncFAR = 93,
  ncTEST = 94,
  ncNOT = 95,
  ncNEG = 96,
  ncMUL = 97,
  ncIMUL = 98,
  ncDIV = 99,
  ncIDIV = 100,
  ncSLDT = 101,
  ncSTR = 102,
  ncLLDT = 103,
  ncLTR = 104,
  ncVERR = 105,
  ncVERW = 106,
  ncSGDT = 107,
  ncSIDT = 108,
  ncLGDT = 109,
  ncLIDT = 110,
  ncSMSW = 111,
  ncLMSW = 112,
  ncINVLPG = 113,
  ncCR0 = 114,
  ncCR2 = 115,
  ncCR3 = 116,
  ncDR0 = 117,
  ncDR1 = 118,
  ncDR2 = 119,
  ncDR3 = 120,
  ncDR6 = 121,
  ncDR7 = 122,
  ncTR3 = 123,
  ncTR4 = 124,
  ncTR5 = 125,
  ncTR6 = 126,
  ncTR7 = 127,
  ncLAR = 128,
  ncLSL = 129,
  ncLOADALL = 130,
  ncCLTS = 131,
  ncINVD = 132,
  ncWBINVD = 133,
  ncILLEGAL = 134,
  ncMOV = 135,
  ncWRMSR = 136,
  ncRDTSC = 137,
  ncRDMSR = 138,
  ncRDPMC = 139,
  ncCMOV_ = 140,
  ncSET_ = 141,
  ncCPUID = 142,
  ncSHLD = 143,
  ncCMPXCHG = 144,
  ncRSM = 145,
  ncSHRD = 146,
  ncLSS = 147,
  ncLFS = 148,
  ncLGS = 149,
  ncMOVZX = 150,
  ncILLEG1 = 151,
  ncBSF = 152,
  ncBSR = 153,
  ncMOVSX = 154,
  ncXADD = 155,
  ncBSWAP = 156,
  ncST = 157,
  ncST1 = 158,
  ncST2 = 159,
  ncST3 = 160,
  ncST4 = 161,
  ncST5 = 162,
  ncST6 = 163,
  ncST7 = 164,
  ncCOM = 165,
  ncCOMP = 166,
  ncSUBR = 167,
  ncDIVR = 168,
  ncLD = 169,
  ncSTP = 170,
  ncFLDENV = 171,
  ncFLDCW = 172,
  ncFSTENV = 173,
  ncFSTCW = 174,
  ncFLD = 175,
  ncFXCH = 176,
  ncFNOP = 177,
  ncFSTP = 178,
  ncFCHS = 179,
  ncFABS = 180,
  ncFTST = 181,
  ncFXAM = 182,
  ncFLD1 = 183,
  ncFLDL2T = 184,
  ncFLDL2E = 185,
  ncFLDPI = 186,
  ncFLDLG2 = 187,
  ncFLDLN2 = 188,
  ncFLDZ = 189,
  ncF2XM1 = 190,
  ncFYL2X = 191,
  ncFPTAN = 192,
  ncFPATAN = 193,
  ncFXTRACT = 194,
  ncFPREM = 195,
  ncFDECSTP = 196,
  ncFINCSTP = 197,
  ncFYL2XP1 = 198,
  ncFSQRT = 199,
  ncFSINCOS = 200,
  ncFRNDINT = 201,
  ncFSCALE = 202,
  ncFSIN = 203,
  ncFCOS = 204,
  ncFST = 205,
  ncFENI = 206,
  ncFDISI = 207,
  ncFCLEX = 208,
  ncFINIT = 209,
  ncFSETPM = 210,
  ncFSTOR = 211,
  ncFSAVE = 212,
  ncFSTSW = 213,
  ncFFREE = 214,
  ncFUCOM = 215,
  ncFUCOMP = 216,
  ncFBLD = 217,
  ncFILD = 218,
  ncFBSTP = 219,
  ncFISTP = 220,
  ncU = 221,
  ncF = 222,
  ncFI = 223,
  ncFCMOV_ = 224,
  ncFUCOMPP = 225,
  ncFCMOVN_ = 226,
  ncFUCOMI = 227,
  ncFCOMI = 228,
  ncFUCOMIP = 229,
  ncFCOMIP = 230,
  ncFWAIT = 231,
  ncPUSHA = 232,
  ncPOPA = 233,
  ncBOUND = 234,
  ncARPL = 235,
  ncINSB = 236,
  ncINSW = 237,
  ncOUTSB = 238,
  ncOUTSW = 239,
  ncXCHG = 240,
  ncLEA = 241,
  ncNOP = 242,
  ncCBW = 243,
  ncCWD = 244,
  ncWAIT = 245,
  ncPUSHF = 246,
  ncPOPF = 247,
  ncSAHF = 248,
  ncLAHF = 249,
  ncLES = 250,
  ncLDS = 251,
  ncENTER = 252,
  ncLEAVE = 253,
  ncINT = 254,
  ncINTO = 255,
  ncIRET = 256,
  ncAAM = 257,
  ncAAD = 258,
  ncXLAT = 259,
  ncESC = 260,
  ncIN = 261,
  ncOUT = 262,
  ncLOCK = 263,
  ncREPNE = 264,
  ncREPE = 265,
  ncHALT = 266,
  ncCMC = 267,
  ncCLC = 268,
  ncSTC = 269,
  ncCLI = 270,
  ncSTI = 271,
  ncCLD = 272,
  ncSTD = 273,
  ncSAR = 274,
  ncHLT = 275,
  ncCWDE = 276,
  ncCDQ = 277,
  ncMOVSD = 278,
  ncCMPSD = 279,
  ncSTOSD = 280,
  ncLODSD = 281,
  ncSCASD = 282,
  ncINSD = 283,
  ncOUTSD = 284,
  ncPUSHAD = 285,
  ncPOPAD = 286,
  ncPUSHFD = 287,
  ncPOPFD = 288,
  ncIRETD = 289,
  ncJECXZ = 290,
  // The x87 forms without the wait prefix: DF E0, D9 /7, DB E2, DB E3,
  // DD /6, D9 /6; and DD /4.
  ncFNSTSW = 291,
  ncFNSTCW = 292,
  ncFNCLEX = 293,
  ncFNINIT = 294,
  ncFNSAVE = 295,
  ncFNSTENV = 296,
  ncFRSTOR = 297,
};

inline constexpr int32_t kNameCount = 298;

// The names by code; each at most 7 characters.
extern const std::string_view NameTable[kNameCount];

// The name of a code; empty for a code outside the table.
inline std::string_view NameOf(uint32_t Code) {
  return Code < static_cast<uint32_t>(kNameCount) ? NameTable[Code] : std::string_view();
}

// Lookup groups.
using TNameGroup8 = TNameCode[8];

inline constexpr TNameGroup8 kReg8Names = {ncAL, ncCL, ncDL, ncBL, ncAH, ncCH, ncDH, ncBH};
inline constexpr TNameGroup8 kReg16Names = {ncAX, ncCX, ncDX, ncBX, ncSP, ncBP, ncSI, ncDI};
inline constexpr TNameGroup8 kReg32Names = {ncEAX, ncECX, ncEDX, ncEBX, ncESP, ncEBP, ncESI, ncEDI};
inline constexpr TNameCode kConditionNames[16] = {ncO, ncNO, ncB, ncNB, ncE, ncNE, ncBE, ncA,
                                                  ncS, ncNS, ncP, ncNP, ncL, ncGE, ncLE, ncG};
inline constexpr TNameGroup8 kArithNames = {ncADD, ncOR, ncADC, ncSBB, ncAND, ncSUB, ncXOR, ncCMP};
inline constexpr TNameCode kDecimalAdjustNames[4] = {ncDAA, ncDAS, ncAAA, ncAAS};
inline constexpr TNameCode kIncDecPushPopNames[4] = {ncINC, ncDEC, ncPUSH, ncPOP};
// A4-AF by opcode - A4 and operand size (16-bit, 32-bit); A8 and A9 are
// no string operations.
inline constexpr TNameCode kStringNames16[12] = {ncMOVSB, ncMOVSW, ncCMPSB, ncCMPSW, ncUnknown, ncUnknown,
                                                 ncSTOSB, ncSTOSW, ncLODSB, ncLODSW, ncSCASB, ncSCASW};
inline constexpr TNameCode kStringNames32[12] = {ncMOVSB, ncMOVSD, ncCMPSB, ncCMPSD, ncUnknown, ncUnknown,
                                                 ncSTOSB, ncSTOSD, ncLODSB, ncLODSD, ncSCASB, ncSCASD};
inline constexpr TNameGroup8 kShiftNames = {ncROL, ncROR, ncRCL, ncRCR, ncSHL, ncSHR, ncUnknown, ncSAR};
inline constexpr TNameGroup8 kBitTestNames = {ncUnknown, ncUnknown, ncUnknown, ncUnknown,
                                              ncBT, ncBTS, ncBTR, ncBTC};
// Indexed by the 3-bit segment field; 6 and 7 name no segment register.
inline constexpr TNameGroup8 kSegmentNames = {ncES, ncCS, ncSS, ncDS, ncFS, ncGS, ncUnknown, ncUnknown};
inline constexpr TNameCode kDistanceNames[2] = {ncNEAR, ncFAR};
// E0-E3; JCXZ becomes JECXZ with a 32-bit address size.
inline constexpr TNameCode kLoopNames[4] = {ncLOOPNE, ncLOOPE, ncLOOP, ncJCXZ};
// /1 is the undocumented alias of TEST.
inline constexpr TNameGroup8 kGroup3Names = {ncTEST, ncTEST, ncNOT, ncNEG, ncMUL, ncIMUL, ncDIV, ncIDIV};
inline constexpr TNameGroup8 kGroup5Names = {ncINC, ncDEC, ncCALL, ncCALL, ncJMP, ncJMP, ncPUSH, ncUnknown};
inline constexpr TNameGroup8 kGroup6Names = {ncSLDT, ncSTR, ncLLDT, ncLTR, ncVERR, ncVERW, ncUnknown, ncUnknown};
inline constexpr TNameGroup8 kGroup7Names = {ncSGDT, ncSIDT, ncLGDT, ncLIDT, ncSMSW, ncUnknown, ncLMSW, ncINVLPG};
inline constexpr TNameGroup8 kControlRegNames = {ncCR0, ncUnknown, ncCR2, ncCR3,
                                                 ncUnknown, ncUnknown, ncUnknown, ncUnknown};
inline constexpr TNameGroup8 kDebugRegNames = {ncDR0, ncDR1, ncDR2, ncDR3, ncUnknown, ncUnknown, ncDR6, ncDR7};
inline constexpr TNameGroup8 kTestRegNames = {ncUnknown, ncUnknown, ncUnknown, ncTR3, ncTR4, ncTR5, ncTR6, ncTR7};

// x87.
inline constexpr TNameGroup8 kFpuStackNames = {ncST, ncST1, ncST2, ncST3, ncST4, ncST5, ncST6, ncST7};
// D8/DC memory forms and D8 register forms.
inline constexpr TNameGroup8 kFpuArithNames = {ncADD, ncMUL, ncCOM, ncCOMP, ncSUB, ncSUBR, ncDIV, ncDIVR};
inline constexpr TNameGroup8 kFpuArithDCRegNames = {ncADD, ncMUL, ncCOM, ncCOMP, ncSUBR, ncSUB, ncDIVR, ncDIV};
inline constexpr TNameGroup8 kFpuArithDERegNames = {ncADD, ncMUL, ncUnknown, ncCOMP, ncSUBR, ncSUB, ncDIVR, ncDIV};
// D9/DB/DD/DF memory forms, reg 0-3.
inline constexpr TNameCode kFpuLoadStoreNames[4] = {ncLD, ncUnknown, ncST, ncSTP};
// Memory forms, reg 4-7.
inline constexpr TNameCode kFpuD9MemNames[4] = {ncFLDENV, ncFLDCW, ncFNSTENV, ncFNSTCW};
inline constexpr TNameCode kFpuDBMemNames[4] = {ncUnknown, ncFLD, ncUnknown, ncFSTP};
inline constexpr TNameCode kFpuDDMemNames[4] = {ncFRSTOR, ncUnknown, ncFNSAVE, ncFNSTSW};
inline constexpr TNameCode kFpuDFMemNames[4] = {ncFBLD, ncFILD, ncFBSTP, ncFISTP};
// D9 C0-DF by reg 0-3.
inline constexpr TNameCode kFpuD9RegNames[4] = {ncFLD, ncFXCH, ncFNOP, ncFSTP};
// D9 E0-FF by the low 5 bits.
inline constexpr TNameCode kFpuD9E0Names[32] = {
    ncFCHS,  ncFABS,  ncUnknown, ncUnknown, ncFTST,    ncFXAM,    ncUnknown, ncUnknown,
    ncFLD1,  ncFLDL2T, ncFLDL2E, ncFLDPI,  ncFLDLG2,  ncFLDLN2,  ncFLDZ,    ncUnknown,
    ncF2XM1, ncFYL2X, ncFPTAN,   ncFPATAN, ncFXTRACT, ncFPREM,   ncFDECSTP, ncFINCSTP,
    ncFPREM, ncFYL2XP1, ncFSQRT, ncFSINCOS, ncFRNDINT, ncFSCALE, ncFSIN,    ncFCOS};
inline constexpr TNameGroup8 kFpuDBE0Names = {ncFENI, ncFDISI, ncFNCLEX, ncFNINIT,
                                              ncFSETPM, ncUnknown, ncUnknown, ncUnknown};
inline constexpr TNameGroup8 kFpuDDRegNames = {ncFFREE, ncUnknown, ncFST, ncFSTP,
                                               ncFUCOM, ncFUCOMP, ncUnknown, ncUnknown};
inline constexpr TNameCode kFcmovConditionNames[4] = {ncB, ncE, ncBE, ncU};

}  // namespace morvia
