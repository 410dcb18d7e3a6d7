#include "ConsoleOutput.h"

#include <cstdio>

namespace ConsoleOutput {

void PrintLine(const std::string& text)
{
    std::string line = text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace ConsoleOutput
