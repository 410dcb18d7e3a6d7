#pragma once

// Diagnostic lines on standard output ("ERROR: ...", "Error: ...", "Warning: ...").
// Each line is written and flushed with one call, so lines of two threads
// may follow each other in any order but are not cut into each other.

#include <string>

namespace ConsoleOutput {

// Writes text and a line end, or hands the text to the sink when one is set.
void PrintLine(const std::string& text);

// Where lines go instead of standard output (an export session's log);
// null restores standard output.
using Sink = void (*)(const std::string& text);
void SetSink(Sink sink);

}  // namespace ConsoleOutput
