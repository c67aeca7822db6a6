// karstwell-ownership: gives Homebrew's folders below the user's Cellar back to the user. Run as
// root through Karstwell's administrator road; it changes nothing outside the folder it is given,
// and follows no link on the way there or inside.
#include "OwnershipTree.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    ownership::Request request;
    std::string why;
    if (!ownership::parse(arguments, request, why)) {
        std::fprintf(stderr, "karstwell-ownership: %s\n", why.c_str());
        return ownership::refused;
    }
    ownership::Report report;
    const ownership::Status status = ownership::give(request, report);
    for (const std::string& line : report.said)
        std::printf("%s\n", line.c_str());
    for (const std::string& line : report.faults)
        std::fprintf(stderr, "karstwell-ownership: %s\n", line.c_str());
    return status;
}
