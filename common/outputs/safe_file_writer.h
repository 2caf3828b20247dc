// One safe way to write an output file, for every output of the program (the result file and
// any report, table or checkpoint):
//
//     SafeFileWriter out(path, &temporaries);   // nothing is visible at `path` yet
//     out.write("line\n");                      // as often as needed; errors are kept, not thrown
//     if (const int error = out.commit()) ...   // 0: the whole file is in place
//
// A regular file (or a name not yet taken) is replaced whole: the text goes to a temporary file
// in the same directory (`path`.tmp<pid>.<host>.<token>), which is synced to the disk and renamed
// over `path` on commit(). A writer destroyed without a successful commit (an error, an exception)
// removes the temporary file, so a failure leaves the previous file or none, never a part of one.
// The new file keeps the old one's mode (and owner, where allowed: root); a symbolic link stays a
// link and the file it names is replaced, also where that file does not exist yet (a dangling
// link). A file the user may not write is refused, although a rename could replace it, and so is
// a file the final rename could not replace (a directory that takes no new files, another user's
// file in a sticky directory): found when the writer is made, not after the work. The temporary
// name always fits (a long name is shortened before the suffix), and temporary files that
// processes of this host which no longer exist left for the same target are removed. Anything that
// is not a regular file (a device such as /dev/stdout, a pipe) is written in place, opened on the
// first write (or on commit).
//
// Errors are errno values: the first one is kept, later writes are skipped, and commit() returns
// it. The caller decides what an error means and how to say it.
//
// Signals: a signal handler cannot run destructors, so the caller may pass a TemporaryFiles list
// that the program's handler reads; the writer enters its temporary file there before creating
// it and takes it out once it is renamed or removed.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace varandel {

// The temporary files an interrupt must remove; the program keeps one such list.
class TemporaryFiles {
  public:
    virtual ~TemporaryFiles() = default;
    // Enters `path` before the file is created; returns a slot for forget(), or -1 when the list
    // cannot hold it (the file then stays behind if the process is killed by a signal).
    virtual int remember(const std::string& path) = 0;
    virtual void forget(int slot) = 0;
};

// What a temporary file's name says about who made it.
struct TemporaryMark {
    long pid = 0;
    std::string host;
    std::string token;
};

class SafeFileWriter {
  public:
    // Prepares the output for `path`: for a replacement, creates the temporary file.
    explicit SafeFileWriter(const std::string& path, TemporaryFiles* temporaries = nullptr);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // True when the output is written in place (a device, a pipe): an interrupt while writing
    // leaves it incomplete.
    bool in_place() const { return !replace_; }

    // The first error so far (an errno value), 0 if none.
    int error() const { return error_; }

    // The first error as words: the system's reason, after the directory it concerns where the
    // directory is at fault ("the directory 'out' does not take new files: Permission denied").
    std::string error_text() const;

    // Appends `text`; skipped after an error.
    void write(std::string_view text);

    // Flushes, syncs and renames the temporary file over the target (or closes the output
    // written in place). Returns the first error of the whole write, 0 when the file is complete.
    int commit();

    // Whether a writer for `path` could be made now (0, or the error it would meet): not a
    // directory, in an existing directory that takes new files, not a file that cannot be
    // written, not one the final rename could not replace. Leaves nothing behind (and removes
    // stale temporary files of the target).
    // `error_text`, when given, gets the error as error_text() says it. The probe's temporary
    // file is entered in `temporaries` like a writer's.
    static int check(const std::string& path, std::string* error_text = nullptr,
                     TemporaryFiles* temporaries = nullptr);

    // The temporary file's name for `target`: `target`.tmp`pid`.`host`.`token`, its file name
    // part shortened to fit. The marks make it a name no user file has, and tell the clean-up
    // of stale temporary files whose process made it, on which host.
    static std::string temporary_name(const std::string& target, const TemporaryMark& mark);
    // This host's name as temporary names carry it (dots and slashes as dashes).
    static std::string this_host();
    // A fresh random token of 8 hexadecimal digits.
    static std::string new_token();

    // The start of every temporary name of `target` (`target`.tmp, shortened to fit).
    static std::string temporary_prefix(const std::string& target);

    // Whether `path` has the name of a temporary file of `target` in its directory: a file the
    // clean-up of stale temporary files could remove.
    static bool is_temporary_name(const std::string& target, const std::string& path);

  private:
    void open_in_place();
    void fail(int error);
    void fail_in_directory(int error, const std::string& directory, const char* why);
    bool may_replace_in_directory(const std::string& directory);
    void remove_temporary();

    std::string path_;      // as given
    std::string target_;    // the file replaced: `path_` with its symbolic links resolved
    std::string temporary_; // the temporary file, while it exists
    bool replace_ = false;
    bool existed_ = false; // an existing file is replaced: its mode and owner are kept
    struct stat old_ {};
    std::FILE* file_ = nullptr;
    int error_ = 0;
    std::string error_where_; // the directory at fault and why, before the reason; empty: none
    bool committed_ = false;
    TemporaryFiles* temporaries_ = nullptr;
    int slot_ = -1;
};

// Whether a file `file` in the directory `dir` may be renamed over by the user `uid` as far as
// the sticky bit goes: in a sticky directory (mode 1777, /tmp) only the file's owner, the
// directory's owner or root may.
bool sticky_allows_replace(const struct stat& dir, const struct stat& file, uid_t uid);

} // namespace varandel
