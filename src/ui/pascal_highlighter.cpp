/*
 * Colours the listing a line at a time. highlightBlock scans from left to right; each branch
 * recognises one kind of token, formats it and moves i past it, so a word inside a comment or a
 * string does not reach the keyword tests. What is still open at the line's end, a comment or an
 * asm block, goes into the block state as bits; Qt hands it to the next line through
 * previousBlockState and highlights that line again when the state has changed. Words are looked
 * up in upper case, in the list that fits the scan being inside or outside asm.
 */
#include "ui/pascal_highlighter.h"

#include <QColor>
#include <QStringList>

namespace morvia::ui {

namespace {

QSet<QString> UpperSet(const char* Words) {
  QSet<QString> s;
  for (const QString& w : QString::fromLatin1(Words).split(' ', Qt::SkipEmptyParts)) s.insert(w.toUpper());
  return s;
}

// The block state carried from line to line.
enum BlockState {
  // stBrace and stParAst exclude each other, and stAsm is a bit of its own: 5 is a brace comment
  // within an asm block, 6 a (* comment within one.
  stNormal = 0,
  stBrace = 1,      // inside { }
  stParAst = 2,     // inside (* *)
  stAsm = 4,        // inside an asm block (combines with the two above)
};

bool IsIdentStart(QChar C) { return C.isLetter() || C == '_' || C == '@'; }
bool IsIdentChar(QChar C) { return C.isLetterOrNumber() || C == '_' || C == '@'; }
bool IsHexDigit(QChar C) {
  return C.isDigit() || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}

}  // namespace

const QSet<QString>& PascalKeywords() {
  static const QSet<QString> words = UpperSet(
      "and array as begin case class const constructor default destructor dispinterface div do downto "
      "dynamic else end except exports file finalization finally for function goto if implementation in "
      "inherited initialization inline interface is label library mod message nil not object of or out "
      "override packed private procedure program property protected public published raise record register "
      "repeat resourcestring set shl shr string then threadvar to try type unit until uses var virtual "
      "while with xor implements index nodefault read stored write");
  return words;
}

const QSet<QString>& AsmKeywords() {
  // END has to stay in this list: highlightBlock leaves the asm block inside the branch for words
  // found here, and without it the colouring would run on as asm.
  static const QSet<QString> words = UpperSet(
      "ASM END AAA AAS AAD AAM ADC ADD AND BOUND BSF BSR BT BTC BTR BTS CALL CMP CBW CWD CDQ CWDE CLC CLD "
      "CLI CMC CMPSB CMPSD CMPSW DAA DAS DEC DIV ENTER HLT IDIV IMUL IN INC INSB INSW INSD INT INTO IRET "
      "IRETD JA JAE JBE JC JE JCXZ JG JGE JMP JO JNA JNO JB JNAE JNB JNC JZ JNE JNZ JNBE JS JNS JP JPE JNP "
      "JPO JL JNGE JNL JLE JNG JNLE JECXZ LAHF LEA LEAVE LDS LES LFS LGS LODSB LODSW LODSD LOOP LOCK REP "
      "REPE REPZ REPNE REPNZ SEGES SEGCS SEGSS SEGDS SEGFS SEGGS LOOPE LOOPZ LOOPNE LOOPNZ LOOPD LOOPDE "
      "LOOPDZ LOOPDNE LOOPDNZ MOV MOVSX MOVZX MOVSB MOVSW MOVSD MUL NEG NOP NOT OR OUT OUTSB OUTSW OUTSD "
      "POP POPF POPA POPAD POPFD PUSH PUSHF PUSHA PUSHAD PUSHFD RET RETN RETF SUB SBB RCL RCR ROL ROR SAL "
      "SHL SAR SHR SHLD SHRD SAHF SCASB SCASW SCASD STC STD STI STOSB STOSW STOSD TEST WAIT XCHG XLAT XOR "
      // x87 control and state instructions
      "FNSTSW FNSTCW FNCLEX FNINIT FNSAVE FNSTENV FRSTOR "
      // MMX, SSE, SSE2, the forms SSE3 added to the 0F map, and what came with them
      "SYSENTER SYSEXIT CMPXCHG8B PREFETCHNTA PREFETCHT0 PREFETCHT1 PREFETCHT2 FXSAVE FXRSTOR LDMXCSR "
      "STMXCSR LFENCE MFENCE SFENCE CLFLUSH EMMS MOVD MOVQ MOVDQA MOVDQU MOVQ2DQ MOVDQ2Q MOVNTQ MOVNTDQ "
      "MOVNTI MASKMOVQ MASKMOVDQU PUNPCKLBW PUNPCKLWD PUNPCKLDQ PACKSSWB PCMPGTB PCMPGTW PCMPGTD PACKUSWB "
      "PUNPCKHBW PUNPCKHWD PUNPCKHDQ PACKSSDW PUNPCKLQDQ PUNPCKHQDQ PSHUFW PSHUFD PSHUFHW PSHUFLW PCMPEQB "
      "PCMPEQW PCMPEQD PSRLW PSRLD PSRLQ PSRAW PSRAD PSLLW PSLLD PSLLQ PSRLDQ PSLLDQ PADDQ PMULLW PMOVMSKB "
      "PSUBUSB PSUBUSW PMINUB PAND PADDUSB PADDUSW PMAXUB PANDN PAVGB PAVGW PMULHUW PMULHW PSUBSB PSUBSW "
      "PMINSW POR PADDSB PADDSW PMAXSW PXOR PMULUDQ PMADDWD PSADBW PSUBB PSUBW PSUBD PSUBQ PADDB PADDW "
      "PADDD PINSRW PEXTRW MOVUPS MOVUPD MOVSS MOVLPS MOVLPD MOVHLPS MOVHPS MOVHPD MOVLHPS MOVAPS MOVAPD "
      "MOVNTPS MOVNTPD UNPCKLPS UNPCKLPD UNPCKHPS UNPCKHPD MOVMSKPS MOVMSKPD CVTPI2PS CVTPI2PD CVTSI2SS "
      "CVTSI2SD CVTTPS2PI CVTTPD2PI CVTTSS2SI CVTTSD2SI CVTPS2PI CVTPD2PI CVTSS2SI CVTSD2SI UCOMISS "
      "UCOMISD COMISS COMISD CVTPS2PD CVTPD2PS CVTSS2SD CVTSD2SS CVTDQ2PS CVTPS2DQ CVTTPS2DQ CVTTPD2DQ "
      "CVTDQ2PD CVTPD2DQ SQRTPS SQRTPD SQRTSS SQRTSD RSQRTPS RSQRTSS RCPPS RCPSS ANDPS ANDPD ANDNPS ANDNPD "
      "ORPS ORPD XORPS XORPD ADDPS ADDPD ADDSS ADDSD MULPS MULPD MULSS MULSD SUBPS SUBPD SUBSS SUBSD MINPS "
      "MINPD MINSS MINSD DIVPS DIVPD DIVSS DIVSD MAXPS MAXPD MAXSS MAXSD CMPPS CMPPD CMPSS SHUFPS SHUFPD "
      "MOVSLDUP MOVSHDUP MOVDDUP ADDSUBPD ADDSUBPS HADDPD HADDPS HSUBPD HSUBPS LDDQU "
      // 3DNow!
      "FEMMS PREFETCH PREFETCHW PAVGUSB PFADD PFSUB PFSUBR PFACC PFCMPGE PFCMPGT PFCMPEQ PFMIN PFMAX PI2FD "
      "PF2ID PFRCP PFRSQRT PFMUL PFRCPIT1 PFRSQIT1 PFRCPIT2 PMULHRW PF2IW PFNACC PFPNACC PI2FW PSWAPD");
  return words;
}

QTextCharFormat CategoryFormat(HighlightCategory C) {
  QTextCharFormat f;
  f.setBackground(QColor(0, 0, 128));
  const QColor cyan(128, 255, 255), white(255, 255, 255), pink(255, 128, 255), yellow(255, 255, 128);
  switch (C) {
    case HighlightCategory::KeywordsOOP:
      f.setForeground(cyan);
      break;
    case HighlightCategory::KeywordsASM:
      f.setForeground(cyan);
      f.setFontWeight(QFont::Bold);
      break;
    case HighlightCategory::ASMHighlight:
      f.setForeground(cyan);
      break;
    case HighlightCategory::Strings:
      f.setForeground(white);
      break;
    case HighlightCategory::CommentSingleLine:
      f.setForeground(pink);
      f.setFontItalic(true);
      break;
    case HighlightCategory::CommentBrace:
    case HighlightCategory::CommentParAst:
      f.setForeground(pink);
      break;
    case HighlightCategory::Directives:
      f.setForeground(white);
      f.setFontUnderline(true);
      break;
    case HighlightCategory::Numbers:
      f.setForeground(yellow);
      break;
  }
  return f;
}

PascalHighlighter::PascalHighlighter(QTextDocument* Doc) : QSyntaxHighlighter(Doc) {
  // formats_ is indexed by the enum's value, 0 for KeywordsOOP to 8 for Numbers; a new category
  // needs a larger array and loop.
  for (int i = 0; i < 9; ++i) formats_[i] = CategoryFormat(static_cast<HighlightCategory>(i));
}

void PascalHighlighter::highlightBlock(const QString& Text) {
  int prev = previousBlockState();
  // Qt gives -1 when the line before has no state, as for the first line; that counts as plain
  // Pascal.
  int state = prev < 0 ? stNormal : prev;
  bool inAsm = (state & stAsm) != 0;
  const int n = static_cast<int>(Text.size());
  int i = 0;

  // A comment carried over from the line before.
  auto closeComment = [&](int From, int Kind) {
    // Formats from From to the end of the comment and returns the position after the closing mark,
    // or -1 when the comment runs past the line. For "x } y" from 0 the brace is at 2 and 3 is
    // returned. Setting the block state is left to the caller.
    int end;
    if (Kind == stBrace) {
      end = Text.indexOf('}', From);
      if (end >= 0) end += 1;
    } else {
      end = Text.indexOf(QLatin1String("*)"), From);
      if (end >= 0) end += 2;
    }
    HighlightCategory cat = Kind == stBrace ? HighlightCategory::CommentBrace : HighlightCategory::CommentParAst;
    if (end < 0) {
      setFormat(From, n - From, fmt(cat));
      return -1;
    }
    setFormat(From, end - From, fmt(cat));
    return end;
  };

  if (state & (stBrace | stParAst)) {
    int kind = state & (stBrace | stParAst);
    int end = closeComment(0, kind);
    if (end < 0) {
      // The whole state is passed on, not just the comment's bit, so a comment inside asm comes
      // back to asm.
      setCurrentBlockState(state);
      return;
    }
    i = end;
  }

  while (i < n) {
    QChar c = Text[i];
    if (c == '{') {
      bool directive = i + 1 < n && Text[i + 1] == '$';
      int end = Text.indexOf('}', i + 1);
      if (directive) {
        // The closing brace is included: "{$R+}" at 0 has end 4 and length 5.
        int len = end < 0 ? n - i : end + 1 - i;
        setFormat(i, len, fmt(HighlightCategory::Directives));
        if (end < 0) {
          // An unclosed directive goes on like a brace comment.
          setCurrentBlockState(stBrace | (inAsm ? stAsm : 0));
          return;
        }
        i = end + 1;
        continue;
      }
      int after = closeComment(i, stBrace);
      if (after < 0) {
        setCurrentBlockState(stBrace | (inAsm ? stAsm : 0));
        return;
      }
      i = after;
      continue;
    }
    if (c == '(' && i + 1 < n && Text[i + 1] == '*') {
      // The search starts behind the opening mark, so the asterisk of "(*)" is not used twice and
      // that comment stays open. The mark itself is then formatted separately.
      int after = closeComment(i + 2, stParAst);
      setFormat(i, 2, fmt(HighlightCategory::CommentParAst));
      if (after < 0) {
        setCurrentBlockState(stParAst | (inAsm ? stAsm : 0));
        return;
      }
      i = after;
      continue;
    }
    if (c == '/' && i + 1 < n && Text[i + 1] == '/') {
      // Nothing after the two slashes is read, so an "end" in such a comment does not close an asm
      // block; the state is set below the loop.
      setFormat(i, n - i, fmt(HighlightCategory::CommentSingleLine));
      break;
    }
    if (c == '\'') {
      // A doubled apostrophe stays inside the string.
      int j = i + 1;
      // For 'a''b' j meets the apostrophe at 2, sees another at 3 and jumps to 4; the one at 5
      // closes the string and j ends at 6. Without a closing apostrophe the string runs to the
      // line's end and is not carried over.
      while (j < n) {
        if (Text[j] == '\'') {
          if (j + 1 < n && Text[j + 1] == '\'') {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      setFormat(i, j - i, fmt(HighlightCategory::Strings));
      i = j;
      continue;
    }
    if (IsIdentStart(c)) {
      int j = i + 1;
      while (j < n && IsIdentChar(Text[j])) ++j;
      // A qualified name's parts are names, not keywords: System.String.
      bool qualified = (i > 0 && Text[i - 1] == '.') || (j < n && Text[j] == '.' && j + 1 < n && IsIdentStart(Text[j + 1]));
      // A dot after the word counts when a name follows it, so the "end." that closes a unit is
      // still a keyword.
      QString word = Text.mid(i, j - i).toUpper();
      if (inAsm) {
        if (AsmKeywords().contains(word) && !qualified) {
          setFormat(i, j - i, fmt(HighlightCategory::KeywordsASM));
          // Set after the formatting, so this "end" is still shown as an asm word and what follows
          // it as Pascal.
          if (word == QLatin1String("END")) inAsm = false;
        } else {
          setFormat(i, j - i, fmt(HighlightCategory::ASMHighlight));
        }
      } else if (word == QLatin1String("ASM") && !qualified) {
        setFormat(i, j - i, fmt(HighlightCategory::KeywordsASM));
        inAsm = true;
      } else if (PascalKeywords().contains(word) && !qualified) {
        setFormat(i, j - i, fmt(HighlightCategory::KeywordsOOP));
      }
      i = j;
      continue;
    }
    if (c == '$' && i + 1 < n && IsHexDigit(Text[i + 1])) {
      int j = i + 1;
      while (j < n && IsHexDigit(Text[j])) ++j;
      setFormat(i, j - i, fmt(inAsm ? HighlightCategory::ASMHighlight : HighlightCategory::Numbers));
      i = j;
      continue;
    }
    if (c.isDigit()) {
      int j = i + 1;
      // Decimal, 0x… and the hexadecimal forms of the code listing.
      while (j < n && (IsHexDigit(Text[j]) || Text[j] == 'x' || Text[j] == 'X' || Text[j] == 'h' || Text[j] == 'H'))
        ++j;
      // The fraction needs a digit after the dot: "1.5" is one number, while "1..5" is read as 1,
      // two dots and 5.
      if (j + 1 < n && Text[j] == '.' && Text[j + 1].isDigit()) {
        ++j;
        while (j < n && Text[j].isDigit()) ++j;
      }
      setFormat(i, j - i, fmt(inAsm ? HighlightCategory::ASMHighlight : HighlightCategory::Numbers));
      i = j;
      continue;
    }
    // Brackets, commas and signs get the asm colour too; outside asm they keep the view's own.
    if (inAsm && !c.isSpace()) setFormat(i, 1, fmt(HighlightCategory::ASMHighlight));
    ++i;
  }
  // Reached when no comment is open, so the asm bit is all there is to carry.
  setCurrentBlockState(inAsm ? stAsm : stNormal);
}

}  // namespace morvia::ui
