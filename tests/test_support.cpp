/*
 * Gives tests a throwaway directory and a way to run the built program as a child process whose
 * standard output and standard error go into pipes. start_varandel builds the child's environment
 * before forking. It then sets up descriptors, signals, identity and resource limits in the child
 * and executes the command, while the parent keeps only the read ends. finish_varandel must then
 * be called on the started process: it drains both pipes until they close, reaps the child and
 * folds its wait status into one number. run_varandel just chains the two with default options
 * apart from the environment.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace varandel::testing {

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template lives in a mutable string;
    // path_ is set only after the directory exists.
    std::string templ = (std::filesystem::temp_directory_path() / "varandel-test-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    const std::string p = file(name);
    // Binary mode writes content byte for byte, truncating any existing file; the stream is closed
    // when the function returns, so a child started afterwards sees every byte.
    std::ofstream f(p, std::ios::binary);
    f << content;
    return p;
}

std::string twelve_columns(bool uniform) {
    std::string data;
    for (int j = 1; j <= 12; ++j)
        data.append("M").append(std::to_string(j)).append(j < 12 ? "\t" : "\n");
    for (int i = 1; i <= 8; ++i) {
        for (int j = 1; j <= 12; ++j) {
            const double v =
                uniform && j == 12 ? 4.5 : (i * 7 + j * j * 3) % 17 + i * 0.25 + j * 0.5;
            data.append(std::to_string(v)).append(j < 12 ? "\t" : "\n");
        }
    }
    return data;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports false instead of throwing when the path cannot be examined.
    return std::filesystem::exists(path, ec);
}

StartedProcess start_varandel(const std::vector<std::string>& args, const std::string& cwd,
                              const StartOptions& options) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    // The write end is made non-blocking and filled, first in 4096-byte chunks and then byte by
    // byte until write refuses, so the pipe holds all it can take.
    if (options.full_error_pipe) {
        const int flags = fcntl(err_pipe[1], F_GETFL);
        fcntl(err_pipe[1], F_SETFL, flags | O_NONBLOCK);
        const std::string xs(4096, 'x');
        while (write(err_pipe[1], xs.data(), xs.size()) > 0) {
        }
        while (write(err_pipe[1], "x", 1) > 0) {
        }
        // Restoring the original flags makes the write end blocking again, so the child's first
        // write to standard error waits for the reader instead of failing.
        fcntl(err_pipe[1], F_SETFL, flags);
    }
    // An entry of `env` replaces the inherited variable of the same name: with both present the
    // child would see whichever its runtime finds first.
    const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        // An inherited entry is dropped when any options.env entry has the same name (the text
        // before '='); with LANG=C given, the inherited LANG entry is skipped.
        for (const auto& x : options.env) replaced = replaced || name_of(x) == name_of(entry);
        if (!replaced) envs.push_back(entry);
    }
    for (const auto& e : options.env) envs.push_back(e);
    // The environment is built before fork so the child only takes pointers into it.
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        // A failed chdir ends the child with 126 rather than running the program in the wrong
        // directory.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        // The program starts as from a terminal, whatever the test runner ignores or blocks.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        // Emptying the mask undoes any signal blocking inherited across fork.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (options.unprivileged && geteuid() == 0) {
            const gid_t nobody = 65534;
            // The order matters: once setuid drops root, setgroups and setgid would no longer be
            // permitted.
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(cannot_drop_root);
        }
        if (options.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_DFL); // as from a shell after ulimit -f
            // Soft and hard limits are equal, so the child cannot raise the soft limit above it.
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (options.data_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.data_size_limit),
                               static_cast<rlim_t>(options.data_size_limit)};
            if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(126);
        }
        std::vector<char*> argv;
        // execve does not search PATH, so argv[0], the built program or the command's first word,
        // must be a usable path.
        if (options.command.empty()) argv.push_back(const_cast<char*>(VARANDEL_BINARY));
        for (const auto& a : options.command) argv.push_back(const_cast<char*>(a.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        // envp points into the strings of envs, which live until execve replaces the process
        // image.
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails.
        _exit(127);
    }
    // The parent closes its write ends so reads in finish_varandel reach end of file once the
    // child closes its copies.
    close(out_pipe[1]);
    close(err_pipe[1]);
    return {pid, out_pipe[0], err_pipe[0]};
}

ProcessResult finish_varandel(StartedProcess& process) {
    ProcessResult r;
    // Both pipes are polled together so a child blocked on a full pipe cannot stall the test while
    // it waits on the other.
    pollfd fds[2] = {{process.out_fd, POLLIN, 0}, {process.err_fd, POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            // Any poll error other than EINTR ends the loop; descriptors still open are closed
            // below.
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too: after the child exits a pipe may report only hangup, and the
            // read that follows returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            // End of file or a read error closes that descriptor; poll skips a negative fd from
            // then on.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Resetting to pid -1 and fds -1 marks the process as collected.
    process = {};
    // A normal exit gives its code; death by a signal gives 128 plus its number, e.g. SIGKILL (9)
    // gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

ProcessResult run_varandel(const std::vector<std::string>& args, const std::string& cwd,
                           const std::vector<std::string>& env) {
    StartOptions options;
    options.env = env;
    StartedProcess process = start_varandel(args, cwd, options);
    return finish_varandel(process);
}

} // namespace varandel::testing
