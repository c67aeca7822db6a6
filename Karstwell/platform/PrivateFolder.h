#pragma once

#include <QString>

namespace platform {

// A folder of this user's that nobody else can enter: a folder itself (not a link to one), owned
// by the user, with no rights for the group or others.
bool isPrivateFolder(const QString& path);

// Makes `path` such a folder before anything is put in it. Every folder on the way that is missing
// is made with mode 0700 in the same call, so that what goes in it is never within another user's
// reach, not even for a moment; the last folder, when it exists already and is the user's own, is
// narrowed to 0700. Returns an empty text on success, else why it could not be had (it is a file,
// a link, another user's, or cannot be made).
QString makePrivateFolder(const QString& path);

} // namespace platform
