// Helpers for tests that run the built program: a temporary directory and a process runner
// that captures standard output, standard error and the exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace varandel::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes `content` to the file `name` inside the directory and returns its full path.
    std::string write(const std::string& name, const std::string& content) const;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

struct ProcessResult {
    int status = -1; // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs the program with `args` in the working directory `cwd`; `env` entries (NAME=value) are
// added to the environment, replacing inherited variables of the same name.
ProcessResult run_varandel(const std::vector<std::string>& args, const std::string& cwd,
                           const std::vector<std::string>& env = {});

// How start_varandel sets up the child before it runs the program.
struct StartOptions {
    std::vector<std::string> env; // NAME=value entries added to the environment
    // When the tests run as root (where permission bits do not stop reads), the child switches to
    // the user and group nobody (65534); a child that cannot switch exits with status
    // cannot_drop_root. Without root nothing changes.
    bool unprivileged = false;
    // RLIMIT_FSIZE of the child in bytes (negative: unchanged), SIGXFSZ at its default action
    // (the program must not die of it).
    long long file_size_limit = -1;
    // RLIMIT_DATA of the child in bytes (negative: unchanged).
    long long data_size_limit = -1;
    // Standard error starts as a pipe filled to the brim with 'x' bytes: the program's first
    // write to it blocks until the test reads (finish_varandel returns the bytes too).
    bool full_error_pipe = false;
    // Run this command, with `args` after its own, instead of the built program (a launcher such
    // as mpirun with the program to launch as its last word). Empty: the built program.
    std::vector<std::string> command;
};
inline constexpr int cannot_drop_root = 125;

// A started program: its pid and the read ends of its standard output and standard error.
struct StartedProcess {
    pid_t pid = -1;
    int out_fd = -1;
    int err_fd = -1;
};

// Starts the program like run_varandel but returns at once; collect it with finish_varandel.
StartedProcess start_varandel(const std::vector<std::string>& args, const std::string& cwd,
                              const StartOptions& options = {});

// Reads the started program's output to its end and waits for it.
ProcessResult finish_varandel(StartedProcess& process);

// A data file of 12 columns (a header line M1..M12) over 8 data lines of varied values; with
// `uniform`, column 12 holds one value on every line, so combinations with it draw random values.
std::string twelve_columns(bool uniform);

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

} // namespace varandel::testing
