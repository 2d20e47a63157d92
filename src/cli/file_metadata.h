#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace lumbox::cli {

// What an owner set on a file besides its bytes, kept when a new file
// replaces it: owner, group, mode, and the extended attributes, ACLs among
// them (system.posix_acl_access).
struct FileMetadata {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    std::vector<std::pair<std::string, std::string>> xattrs;  // name, value
};

// Reads the metadata of the open file fd. False with errno set when an
// attribute cannot be read (EACCES: a file this process may write but not read).
bool ReadMetadata(int fd, FileMetadata* m);

// Gives fd the owner and group (where the process may), the attributes, then
// the mode: in that order since a change of owner clears the set-id bits and
// an ACL sets the permission bits. An ACL that fd inherited from its folder
// and the original lacked is removed. Attributes the file system or the
// process cannot set are left out, as cp does.
void ApplyMetadata(int fd, const FileMetadata& m);

// Whether this process may give a file it creates this owner and group:
// root may; others only their own user and one of their groups.
bool MayGiveOwner(uid_t uid, gid_t gid);

}  // namespace lumbox::cli
