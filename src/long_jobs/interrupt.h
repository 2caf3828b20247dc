// Ending a job on SIGINT, SIGTERM or SIGHUP: a message on standard error, the temporary result
// file removed, and the process ended by the signal itself (status 128 + signal number to a
// shell), so a calling script sees the interruption. The log needs nothing: it holds whole lines
// only at every moment.
#pragma once

#include <string>

#include "outputs/safe_file_writer.h"

namespace varandel {

// Installs the handlers. A signal that was ignored when the program started (a job started with
// nohup, or in the background by a non-interactive shell) stays ignored. A repeated signal
// leaves the ending to the first. SIGXFSZ is ignored, so a write beyond a file size limit fails
// (EFBIG) for every output writer and is reported as a full disk is.
void install_interrupt_handlers();

// What the interrupt message says about the result file.
enum class ResultProgress {
    not_written, // nothing written yet, or only a temporary file that an interrupt removes
    writing,     // written in place (a device or pipe): an interrupt leaves it incomplete
    complete,    // the whole result file is in place
};
void set_result_progress(ResultProgress progress);

// Whether a checkpoint holds the job's progress, so that an interrupt before the result file is
// written can say that rerunning the command resumes the job.
void set_job_resumable(bool resumable);

// Whether standard error ends in a progress line that is redrawn in place: the interrupt message
// then starts on a line of its own.
void set_progress_line_open(bool open);
bool progress_line_open();

// The outputs still to be written once the result file is complete (the table and the report),
// as the interrupt message names them ("the table file 't.tsv' and the report file 'r.html' are
// not written"); empty: none.
void set_outputs_missing(const std::string& text);

// The process's list of temporary files that an interrupt removes before the process ends; the
// output writers enter their temporary files there. It holds a few at a time.
TemporaryFiles& interrupt_temporaries();

// While it lives, an interrupt removes the file `path` (an entry of interrupt_temporaries()).
class InterruptCleanup {
  public:
    explicit InterruptCleanup(const std::string& path);
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

  private:
    int slot_;
};

} // namespace varandel
