#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The root side of the ownership repair: gives folders below one folder of the user's (Homebrew's
// Cellar) to the user, reaching every item without following a link. Every folder from "/" down
// is opened with O_NOFOLLOW, so a link or a folder put in the place of one after the line was
// checked (while the password was asked for, say) stops the repair instead of leading it
// elsewhere. Nothing here uses a path twice: each item is changed through the descriptor it was
// opened with.
namespace ownership {

struct Request
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::string within;               // the folder every target must lie below, owned by uid
    std::vector<std::string> targets; // absolute folders strictly below `within`
};

enum Status {
    done = 0,
    failed = 1,     // an item could not be changed
    refused = 2,    // a request or a path the repair does not take
    leftAlone = 3,  // a file that has another name elsewhere kept its owner
};

// Reads "--owner UID:GID --within FOLDER TARGET..."; false with the reason in `why`.
bool parse(const std::vector<std::string>& arguments, Request& request, std::string& why);

// What a run did, told as it happens.
struct Report
{
    std::vector<std::string> said;  // for standard output
    std::vector<std::string> faults; // for standard error
};

// Gives every folder and regular file of each target (the target too) to uid:gid. Links are
// left as they are, and nothing they lead to is touched; a regular file with more than one name
// keeps its owner (another of its names may be outside the target). A target that does not exist
// is nothing to do. Returns the worst status met.
Status give(const Request& request, Report& report);

} // namespace ownership
