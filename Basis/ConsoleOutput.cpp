/*
 * Sends each diagnostic line to the installed sink, or to standard output.
 */
#include "ConsoleOutput.h"

#include <atomic>
#include <cstdio>

namespace ConsoleOutput {
namespace {

std::atomic<Sink> g_sink{nullptr};

}  // namespace

void SetSink(Sink sink)
{
    g_sink = sink;
}

void PrintLine(const std::string& text)
{
    // One load keeps the tested and the called pointer the same.
    if (Sink sink = g_sink.load()) {
        sink(text);
        return;
    }
    std::string line = text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace ConsoleOutput
