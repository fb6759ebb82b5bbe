// The disassembly text: prints the instruction that the decoder has just put
// into InstrRecord as one line of assembler text on the output printer (the
// line is left open). Patched addresses print as the names of their targets;
// relative jump targets print as labels and are reported, as offsets, through
// DisasmHooks.JumpTargetHook; references into the routine itself through
// DisasmHooks.MarkSelfRefHook.
#pragma once

#include <cstdint>
#include <string_view>

#include "code/decoder.h"

namespace morvia {

// Lead is printed first, in one piece with the instruction's text. With
// EndLine the line is ended after it, in one step when nothing else is on it.
void PrintInstruction(std::string_view Lead = {}, bool EndLine = false);
// What PrintInstruction reports besides its text (the jump targets and the
// references into the routine), in the same order, without producing any
// text: the dry pass of the code listing.
void NoteInstructionRefs();
// Whether instruction text waits to be handed to the printer (never between
// two public operations).
bool InstructionTextPending();
void PrintOperand(const TInstrOperand& Op);
void PrintMemOperand();
// The value bytes are read at InstrStart + Pos, little-endian.
void PrintImmediate(uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup);
int32_t PrintSignedImm(bool Separator, uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup);
void PrintJumpTarget(uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup);

}  // namespace morvia
