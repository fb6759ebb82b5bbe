// Text queries of the window that need no widget: the word at the caret,
// the identifier under it, the line that declares a name in the listing, and
// the file name proposed for saving.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace morvia::ui {

// The word at Pos in Line, for the status bar: the identifier under it
// (letters, digits, '_', '@' and '$', so that labels and hex numbers count),
// with the parts of a dotted name joined ("System.Integer" whole, whichever
// part Pos is on). Pos may stand just after the word. Empty off any word.
QString CaretWord(const QString& Line, int Pos);

// The identifier (letters, digits, '_', '@') under or just before Pos.
QString IdentifierAt(const QString& Line, int Pos);

// The dotted name that ends with the identifier under or just before Pos:
// "Exception" on the first part of "Exception.CreateFmt", the whole of it on
// the second. Empty off any identifier.
QString QualifiedNameAt(const QString& Line, int Pos);

// The index of the first line of Lines that declares Name: a type or
// constant ("Name=" or "Name ="), a variable, field or typed constant
// ("Name:"), a routine, method or property heading (also qualified, as in
// "procedure TFoo.Name"), or a member of an enumeration type. Names compare
// without regard to case. -1 when there is none.
// With FromLine inside a routine (its heading down to its "end;"), the
// routine's own lines are searched first: jump labels and locals are
// declared again in every routine.
int DeclarationLine(const QStringList& Lines, const QString& Name, int FromLine = -1);

// The line of the routine around FromLine, below its heading, that declares
// Name (a jump label, a local variable); -1 when there is none or FromLine
// is in no routine.
int RoutineDeclarationLine(const QStringList& Lines, const QString& Name, int FromLine);
// The same over LineCount lines that LineAt gives (0-based), read only
// around FromLine.
using LineSource = std::function<QString(int)>;
int RoutineDeclarationLine(const LineSource& LineAt, int LineCount, const QString& Name, int FromLine);

// The save dialog's proposal for the listing of CurrentFile: the file name cut
// before its first '.', followed by DefaultExt, in LastDestDir (when set).
QString SaveProposal(const QString& CurrentFile, const QString& LastDestDir, const QString& DefaultExt);

// The extension of a saved file as remembered for the next proposal, dot
// included; empty when the name has none.
QString SavedExtension(const QString& Path);

}  // namespace morvia::ui
