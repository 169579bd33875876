// The program's command line and standard streams, as each operating system
// hands them over.
#ifndef TIDEWELL_BASE_CONSOLE_H_
#define TIDEWELL_BASE_CONSOLE_H_

#include <string>
#include <vector>

namespace base {

// The arguments after the program name, in UTF-8. On Windows they are read
// from the wide-character command line, since `argv` holds them in the
// system's code page, which cannot hold every name and title.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes the standard streams carry the programs' UTF-8 bytes unchanged.
// Windows: no newline translation, and a console shows the output as UTF-8.
// Nothing to do elsewhere. Call before the first output.
void SetUpStandardStreams();

// Makes a write to a pipe whose reader has gone fail instead of ending the
// process (POSIX's SIGPIPE; Windows has no such signal).
void IgnoreBrokenPipes();

enum class StandardStream { kOutput, kError };

// Whether the process's standard output or error writes to a terminal (a
// console on Windows).
bool IsTerminal(StandardStream stream);
// The width in columns of that terminal; 80 when it does not say, 0 when
// the stream writes to no terminal.
int TerminalColumns(StandardStream stream);

}  // namespace base

#endif  // TIDEWELL_BASE_CONSOLE_H_
