/*
 * Writes the result file through SafeFileWriter, either laying out each line from the result
 * tables or copying lines already laid out, and tells the interrupt handler how far the writing
 * has got. A failure when opening or committing becomes RunStop(exit_input_error) naming the path
 * and the reason. Before the evaluation, lock_result_path and then check_result_path vet the path.
 */
#include "outputs/result_file.h"

#include "console/console_text.h"
#include "console/run_stop.h"
#include "long_jobs/interrupt.h"
#include "outputs/output_lock.h"
#include "outputs/safe_file_writer.h"

namespace varandel {

namespace {

// An empty error text means success, so callers may pass any writer's text unconditionally.
void stop_on_error(const std::string& path, const std::string& error_text) {
    if (!error_text.empty())
        throw RunStop(exit_input_error,
                      "varandel: cannot write result file '" + path + "': " + error_text);
}

// Writes the lines `line(i, text)` lays out, i = 1 ... count.
template <class LineAt>
void write_lines(const std::string& path, std::int32_t count, const LineAt& line) {
    SafeFileWriter out(path, &interrupt_temporaries());
    stop_on_error(path, out.error_text());
    if (out.in_place()) set_result_progress(ResultProgress::writing);
    // One string is reused for every line, so its buffer is allocated once.
    std::string text;
    // The loop stops at the first write error, leaving commit to report it.
    for (std::int32_t i = 1; i <= count && out.error() == 0; ++i) {
        line(i, text);
        text += '\n';
        out.write(text);
    }
    if (out.commit() != 0) stop_on_error(path, out.error_text());
    // Reached only when nothing threw, so complete always follows a successful commit.
    set_result_progress(ResultProgress::complete);
}

} // namespace

void write_result_file(const std::string& path, const ResultTables& tables, std::int32_t n,
                       std::int32_t nref) {
    write_lines(path, tables.SSQDATA.rows(),
                [&](std::int32_t i, std::string& text) { result_line(tables, i, n, nref, text); });
}

void write_result_file(const std::string& path, const std::vector<std::string>& lines) {
    // Line numbers start at 1, so line i is lines[i - 1].
    write_lines(
        path, static_cast<std::int32_t>(lines.size()),
        [&](std::int32_t i, std::string& text) { text = lines[static_cast<std::size_t>(i - 1)]; });
}

std::unique_ptr<OutputLock> lock_result_path(const std::string& path) {
    auto lock = std::make_unique<OutputLock>(path);
    // The caller keeps the lock alive through the returned pointer; a lock another job holds stops
    // the run.
    if (lock->busy()) throw RunStop(exit_input_error, output_in_use_message("result file", path));
    return lock;
}

void check_result_path(const std::string& path) {
    std::string error_text;
    // Fills error_text instead of throwing, so the message matches write_result_file's.
    SafeFileWriter::check(path, &error_text, &interrupt_temporaries());
    stop_on_error(path, error_text);
}

} // namespace varandel
