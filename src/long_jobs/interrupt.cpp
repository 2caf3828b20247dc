#include "long_jobs/interrupt.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace varandel {

namespace {

// A signal handler can reach only static data, so the little it needs lives here, and only
// here: the names of the temporary files to remove and what to say about the result. A name is
// copied into a fixed buffer before its file is created, so the handler neither allocates nor
// locks. The handler may run on any thread, hence lock-free atomics rather than plain flags.
constexpr int cleanup_slots = 4;
char cleanup_paths[cleanup_slots][4096];
std::atomic<bool> cleanup_armed[cleanup_slots];
std::atomic<int> result_progress{static_cast<int>(ResultProgress::not_written)};
// Set by the first interrupt: a second one (timeout signals the process, then its group; a
// user presses Ctrl-C twice) must not add a message or end the process in another way.
std::atomic<bool> interrupted{false};
std::atomic<bool> job_resumable{false};
std::atomic<bool> progress_line_is_open{false};
// What an interrupt after the result file still leaves unwritten: copied in before the first of
// those outputs is started, read by the handler only while `missing_armed` is set.
char missing_text[2 * 4096 + 128];
std::atomic<bool> missing_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

void say(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "SIGHUP";
    }
}

// Only async-signal-safe calls: getpid, gettid, tgkill, unlink, write, sigaction, raise.
extern "C" void on_interrupt(int sig) {
    const int saved_errno = errno;
    // The ending runs on the main thread, which creates, writes and renames the output files:
    // ended from another thread, the process could stop between the creation of a temporary
    // file and its entry being seen, or the main thread could report the failed write first.
    // Stopped in its tracks by the handler, the main thread races with nothing. Its thread id is
    // the process id.
    const pid_t process = ::getpid();
    if (::gettid() != process) {
        ::tgkill(process, process, sig);
        errno = saved_errno;
        return;
    }
    // A later signal waits while the handler runs (it blocks all three) and may be taken on
    // the way out, before the first one's default action: it leaves the ending to the first.
    if (interrupted.exchange(true)) return;
    for (int s = 0; s < cleanup_slots; ++s)
        if (cleanup_armed[s].load(std::memory_order_acquire)) ::unlink(cleanup_paths[s]);
    if (progress_line_is_open.load(std::memory_order_relaxed)) say("\n");
    say("varandel: interrupted by ");
    say(signal_name(sig));
    switch (static_cast<ResultProgress>(result_progress.load(std::memory_order_relaxed))) {
    case ResultProgress::not_written:
        say(job_resumable.load(std::memory_order_relaxed)
                ? ": job cancelled, result file not written; run the same command again to "
                  "resume the job\n"
                : ": job cancelled, result file not written\n");
        break;
    case ResultProgress::writing:
        say(": job cancelled, the result output is incomplete\n");
        break;
    case ResultProgress::complete:
        say(": the result file is complete, ");
        if (missing_armed.load(std::memory_order_acquire)) {
            say(missing_text);
            say(", ");
        }
        say("the log lacks its last lines");
        say(missing_armed.load(std::memory_order_acquire) &&
                    job_resumable.load(std::memory_order_relaxed)
                ? "; run the same command again to resume the job\n"
                : "\n");
        break;
    }
    errno = saved_errno;
    // The default action, now that everything is done: the signal, blocked while the handler
    // runs, ends the process as soon as the handler returns.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    std::raise(sig);
}

} // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
    // Beyond a file size limit (ulimit -f) a write fails with EFBIG, reported like a full disk,
    // instead of the process being killed with its temporary files left behind.
    signal(SIGXFSZ, SIG_IGN);
}

void set_result_progress(ResultProgress progress) {
    result_progress.store(static_cast<int>(progress), std::memory_order_relaxed);
}

void set_job_resumable(bool resumable) {
    job_resumable.store(resumable, std::memory_order_relaxed);
}

void set_progress_line_open(bool open) {
    progress_line_is_open.store(open, std::memory_order_relaxed);
}

bool progress_line_open() {
    return progress_line_is_open.load(std::memory_order_relaxed);
}

void set_outputs_missing(const std::string& text) {
    missing_armed.store(false, std::memory_order_release);
    if (text.empty()) return;
    const std::size_t size = std::min(text.size(), sizeof missing_text - 1);
    std::memcpy(missing_text, text.data(), size);
    missing_text[size] = '\0';
    missing_armed.store(true, std::memory_order_release);
}

// The registry the writers see. Slots are taken and given back by the main thread only.
class SignalTemporaries final : public TemporaryFiles {
  public:
    int remember(const std::string& path) override {
        // A name too long for the buffer could not be created either (PATH_MAX is 4096).
        if (path.size() >= sizeof cleanup_paths[0]) return -1;
        for (int s = 0; s < cleanup_slots; ++s) {
            if (cleanup_armed[s].load(std::memory_order_acquire)) continue;
            std::memcpy(cleanup_paths[s], path.c_str(), path.size() + 1);
            cleanup_armed[s].store(true, std::memory_order_release);
            return s;
        }
        return -1;
    }
    void forget(int slot) override {
        if (slot >= 0 && slot < cleanup_slots)
            cleanup_armed[slot].store(false, std::memory_order_release);
    }
};

TemporaryFiles& interrupt_temporaries() {
    static SignalTemporaries temporaries;
    return temporaries;
}

InterruptCleanup::InterruptCleanup(const std::string& path)
    : slot_(interrupt_temporaries().remember(path)) {}

InterruptCleanup::~InterruptCleanup() {
    interrupt_temporaries().forget(slot_);
}

} // namespace varandel
