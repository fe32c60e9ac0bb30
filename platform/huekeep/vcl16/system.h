// The run time of a 16-bit text-window program: its command line, its text
// window and the report of a failure nobody handled.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace vcl16 {

// The words of the command line: all arguments joined with blanks, split at
// every character of code 32 or below. There is no quoting.
int ParamCount();
// Word `Index` (1-based); 0 gives the program file's full path; "" past the end.
std::string ParamStr(int Index);

// Writes a line to the text window, which appears with the first line,
// titled with the program path (at most 79 characters). Without a display
// the line goes to standard output.
void Writeln(const std::string& Line);

// Runs a program's main routine as the run time does: keeps the command line,
// calls `ProgramMain`, and returns its exit status. A failure the routine lets
// escape is shown in the "Application Error" report (a message box, or
// standard error without a display) and gives status 1. When the text window
// was written to, its title becomes "(Inactive <path>)" and this returns only
// once the user has closed it. A file-size limit makes writes fail rather
// than end the process (SIGXFSZ is ignored).
int RunProgram(int argc, char** argv, int (*ProgramMain)());

// The words ParamCount and ParamStr give for these arguments.
std::vector<std::string> SplitCommandLine(int argc, char** argv);

// The report's text for a failure: its class name and its message.
std::string FailureText(const std::exception& failure);

}  // namespace vcl16
