// Writes the sample unit that the quick start lists: a small generation-5
// unit built with the project's own unit writer.
#include <cstdio>
#include <exception>
#include <string>

#include "writer/unit_writer.h"

using morvia::testing::PackFileTime;
using morvia::testing::UnitWriter;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: morvia-make-sample OUT.dcu\n");
    return 2;
  }
  try {
    UnitWriter w(5);
    w.Header(0x5A3C1E07, 0x0100)
        .SourceFile("Sample.pas", PackFileTime(1999, 8, 11, 14, 30, 12))
        .SourceFile("SampleDefs.inc", PackFileTime(1999, 8, 2, 9, 5, 40))
        .SourceFile("SampleRes.res", PackFileTime(1999, 7, 30, 18, 0, 0), 0, 'r')
        .SourceFile("FastMath.obj", -1, 0, 'q')
        .Uses('d', "System", 0x2DA3A649)
        .ImportType("Integer", 0x0000A0B1)
        .ImportType("String", 0x0000A0B2)
        .ImportTypeSized("TObject", 0, 0x0BC8DA2A)
        .ImportAddr("@HandleFinally", 0x7E76826F)
        .EndBlock()
        .Uses('d', "SysUtils", 0x49A6A32D)
        .ImportType("Exception", 0x1D2C3B4A)
        .ImportAddr("Format", 0x0A1B2C3D)
        .EndBlock()
        .Uses('e', "Windows", 0x36B01A9C)
        .ImportAddr("GetTickCount", 0x5C4D3E2F)
        .EndBlock()
        .Uses('h', "kernel32.dll", 0)
        .ImportAddr("Beep", 0)
        .EndBlock()
        .Tag(0x90);
    w.WriteFile(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morvia-make-sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
