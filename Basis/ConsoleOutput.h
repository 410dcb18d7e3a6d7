#pragma once

// Diagnostic lines on standard output ("ERROR: ...", "Error: ...", "Warning: ...").
// Each line is written and flushed with one call, so lines of two threads
// may follow each other in any order but are not cut into each other.

#include <string>

namespace ConsoleOutput {

// Writes text and a line end.
void PrintLine(const std::string& text);

}  // namespace ConsoleOutput
