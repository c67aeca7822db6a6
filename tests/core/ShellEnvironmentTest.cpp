/*
 * Feeds path entries and whole PATH texts to ShellEnvironment and compares the folders and answers
 * it derives. The first test covers the spelling of a single entry; the second sets the recording
 * shell's path and asks the container-based queries, which rely on the same normalising.
 */
#include "PreferencesTestSupport.h"

#include "core/process/ShellEnvironment.h"

using namespace kwprefs;

TEST(ShellEnvironment, NormalizesHomeFormsAndTrailingSlashes)
{
    const QString home = "/Users/jane";
    // A home form counts when it is the whole entry or a slash follows, so $HOMEBIN and ~jane/bin
    // stay as they are. Trailing slashes go, except that the root remains "/".
    struct Case
    {
        const char* entry;
        const char* normalized;
    } cases[] = {
        {"~", "/Users/jane"},
        {"$HOME", "/Users/jane"},
        {"~/", "/Users/jane"},
        {"~/.composer/vendor/bin/", "/Users/jane/.composer/vendor/bin"},
        {"$HOME/bin", "/Users/jane/bin"},
        {"$HOMEBIN", "$HOMEBIN"},
        {"~jane/bin", "~jane/bin"},
        {"/", "/"},
        {"/opt/homebrew/bin//", "/opt/homebrew/bin"},
        {"relative/", "relative"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShellEnvironment::normalize(c.entry, home), c.normalized) << c.entry;
}

TEST(ShellEnvironment, ReadsTheShellsPathAgainstTheHomeInUse)
{
    PrefsEnvironment env(true); // the in-memory file system, whose home is /Users/jane
    // The double colon and the final one each give an empty entry, which the expected set leaves
    // out.
    env.shell->path = "/usr/bin::~/.composer/vendor/bin:";
    EXPECT_EQ(ShellEnvironment::currentPathEntries(*env.container),
              (QSet<QString>{"/usr/bin", "/Users/jane/.composer/vendor/bin"}));

    struct Case
    {
        const char* path;
        bool composer;
        bool configured;
    } cases[] = {
        {"/opt/homebrew/bin:/usr/bin", false, false},
        {"/opt/homebrew/bin/:$HOME/.composer/vendor/bin/", true, true},
        {"/usr/bin:/Users/jane/.composer/vendor/bin", true, false},
        {"/opt/homebrew/bin/brew:/Users/jane/.composer/vendor", false, false},
    };
    // The second row is configured because both folders match once slashes and $HOME are
    // normalised. The last has a longer and a shorter path than those wanted, and neither counts
    // as a match.
    for (const Case& c : cases) {
        env.shell->path = c.path;
        EXPECT_EQ(ShellEnvironment::composerPathStatus(*env.container),
                  (ShellEnvironment::PathEntryStatus{"/Users/jane/.composer/vendor/bin", c.composer}))
            << c.path;
        EXPECT_EQ(ShellEnvironment::isPathConfigured(*env.container), c.configured) << c.path;
    }
}
