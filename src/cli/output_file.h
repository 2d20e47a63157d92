#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>

#include "cli/byte_sink.h"
#include "cli/file_metadata.h"

namespace lumbox::cli {

// Where the picture goes, chosen at Open, before anything is rendered, by what
// the path names:
// - "-" or a descriptor this process was given (/dev/stdout, /dev/stderr,
//   /dev/fd/N, /proc/self/fd/N, a shell's >(...)): written through that
//   descriptor, in the mode the shell opened it with (appending included).
// - a FIFO, a device, a socket: opened and written straight.
// - a new file, or an existing one replaced: an unnamed file in the target's
//   folder (O_TMPFILE) while rendering, so that nothing is left if the process
//   is killed; at Commit flushed, linked to a temporary name, renamed over the
//   target, and the folder flushed. The target holds its old contents or all
//   of the new ones. Where the file system has no unnamed files, a named
//   temporary file (.lumbox-render-XXXXXX) stands in. A new file gets 0666
//   less the umask; a replaced one keeps its owner, group, mode and extended
//   attributes (ACLs among them).
// - an existing file that a rename would not keep as it is: written in place,
//   as cp does, truncated only once the picture is ready (Begin). That is a
//   file with several hard links, one owned by a user or group this process
//   cannot give a new file, one in a folder where it cannot make a file, one
//   mounted on its own (a bind mount), and one whose attributes it cannot read.
// - a symbolic link: what it names, by these rules; the link stays.
// A folder is refused, and so is an existing file this process may not write,
// with the system's reason, as cp does.
class OutputFile {
public:
    // unnamed_files false: always a named temporary file (for tests of that path).
    explicit OutputFile(bool unnamed_files = true) : m_unnamed_allowed(unnamed_files) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // aborts unless committed

    // cancel is checked while an open waits (a FIFO without a reader) and
    // before the rename. False with the system's reason.
    bool Open(const std::string& path, const std::atomic<bool>& cancel, std::string* reason);

    // Called once the picture is ready, before its first byte is written.
    bool Begin(std::string* reason);

    int Descriptor() const { return m_fd; }
    // Only a file of our own from its start is seeked in; streams are written in order.
    bool Seekable() const { return m_kind == Kind::kReplace || m_kind == Kind::kInPlace; }
    // Whether no one sees the file until Commit (a new or replacing file), so
    // that its bytes may be written before the picture is ready.
    bool Private() const { return m_kind == Kind::kReplace; }
    // Whether the picture goes to the same file as descriptor fd (then no text
    // may go there).
    bool SameFileAs(int fd) const;

    // Makes the written bytes the target's. Once it has replaced the target,
    // Committed() is true, whatever comes after.
    bool Commit(std::string* reason);
    bool Committed() const { return m_committed; }
    // Removes the unfinished file, if any; the target is left as it was
    // (written in place: as far as it was written).
    void Abort();

private:
    enum class Kind { kNone, kInherited, kStraight, kReplace, kInPlace };
    bool OpenInherited(int fd, std::string* reason);
    bool OpenDevice(const std::string& path, std::string* reason);
    bool OpenExisting(const std::string& target, bool name_unknown, std::string* reason);
    bool Identify(std::string* reason);  // m_fd's file, for SameFileAs
    bool OpenReplacement(bool exists, std::string* reason);
    bool MakeUnnamed(mode_t mode);
    bool MakeNamed(mode_t mode);
    bool NameAndRename(std::string* reason);

    bool m_unnamed_allowed;
    Kind m_kind = Kind::kNone;
    int m_fd = -1;
    int m_folder = -1;          // kReplace: the target's folder (O_PATH)
    bool m_unnamed = false;     // kReplace: m_fd has no name yet
    std::string m_temp;         // kReplace: the temporary name in m_folder, once it has one
    std::string m_target_name;  // kReplace: the target's name in m_folder
    std::string m_target;
    bool m_exists = false;      // kReplace: an old file is replaced
    FileMetadata m_metadata;    // kReplace of an existing file: what to keep
    dev_t m_dev = 0;            // the file the picture goes to, for SameFileAs
    ino_t m_ino = 0;
    bool m_identity = false;
    bool m_committed = false;
    int m_open_error = 0;       // why OpenReplacement failed
    const std::atomic<bool>* m_cancel = nullptr;
};

}  // namespace lumbox::cli
