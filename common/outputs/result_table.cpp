#include "outputs/result_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "text/text_output.h"

namespace varandel {

namespace {

// Room for any number the table writes: an int64, a "%.9g" float, six decimals of a float.
constexpr std::size_t number_bytes = 48;

// `value` with six decimals, as printf's "%.6f" writes it; false when it needs more than the
// result file's 14 characters.
bool append_six_decimals(double value, std::string& out) {
    char text[32];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    if (error != std::errc() || end - text > 14) return false;
    out.append(text, end);
    return true;
}

void append_total(float total, std::string& out) {
    if (!ordering_accepted(total)) {
        out += "NA";
    } else if (!append_six_decimals(static_cast<double>(total), out)) {
        char text[32]; // too wide for the result file's field, which shows asterisks there
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(total));
        out += text;
    }
}

// The table's entries row by row (one combination's entries contiguous), copied in blocks of
// combinations so both the reads and the writes stay within a few cache lines.
template <class T> std::vector<T> row_major(const Table<T>& table) {
    const auto rows = static_cast<std::size_t>(table.rows());
    const auto cols = static_cast<std::size_t>(table.cols());
    std::vector<T> out(rows * cols);
    const T* in = table.data();
    constexpr std::size_t block = 256;
    for (std::size_t r0 = 0; r0 < rows; r0 += block) {
        const std::size_t r1 = std::min(rows, r0 + block);
        for (std::size_t j = 0; j < cols; ++j)
            for (std::size_t r = r0; r < r1; ++r) out[r * cols + j] = in[j * rows + r];
    }
    return out;
}

} // namespace

std::string total_text(float total) {
    std::string text;
    append_total(total, text);
    return text;
}

std::string table_cell(std::string_view name) {
    if (name.find_first_of("\"\t\r\n") == std::string_view::npos) return std::string(name);
    std::string cell = "\"";
    for (char c : name) {
        if (c == '"') cell += '"';
        cell += c;
    }
    return cell + '"';
}

std::string result_table_header(std::int32_t n, std::int32_t nref, const HowSureFigures* how_sure) {
    std::string line = "rank\tcombination\tbest_total";
    const auto numbered = [&line](const char* prefix, std::int32_t count) {
        for (std::int32_t k = 1; k <= count; ++k) line.append("\t").append(prefix) += int_text(k);
    };
    numbered("reference_", nref);
    numbered("test_", n - nref);
    numbered("position_", n - nref);
    numbered("rss_", nref);
    if (how_sure != nullptr && how_sure->resamples > 0)
        line += "\tshare_first\trank_median\trank_low\trank_high\ttotal_low\ttotal_high";
    if (how_sure != nullptr && how_sure->permutations > 0) line += "\tp\tq";
    return line;
}

ResultTableText::ResultTableText(const ResultTables& tables, std::int32_t n, std::int32_t nref,
                                 const std::vector<std::string>& names, const Ranking& ranking,
                                 const HowSureFigures* how_sure)
    : n_(n), nref_(nref), ranking_(ranking), ssq_(row_major(tables.SSQDATA)),
      ref_(row_major(tables.CREF)), test_(row_major(tables.CTEST)),
      order_(row_major(tables.ORDERDATA)), how_sure_(how_sure) {
    for (const std::string& name : names) cells_.push_back(table_cell(name));
    if (how_sure_ == nullptr) return;
    tracked_at_.assign(static_cast<std::size_t>(tables.SSQDATA.rows()), -1);
    for (std::size_t k = 0; k < how_sure_->tracked.size(); ++k)
        tracked_at_[static_cast<std::size_t>(how_sure_->tracked[k] - 1)] =
            static_cast<std::int32_t>(k);
}

std::size_t ResultTableText::row_bytes() const {
    std::size_t widest = 2; // "NA"
    for (const std::string& cell : cells_) widest = std::max(widest, cell.size());
    const auto nr = static_cast<std::size_t>(nref_), nt = static_cast<std::size_t>(n_ - nref_);
    const std::size_t how_sure_cells = how_sure_ != nullptr ? 8 : 0;
    return 2 * (number_bytes + 1) + (nr + 2 * nt) * (widest + 1) +
           (nr + how_sure_cells) * (number_bytes + 1) + 1;
}

namespace {

// Writes into a buffer sized beforehand for the longest possible row.
struct Cursor {
    char* p;
    void put(char c) { *p++ = c; }
    void put(std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    void put_int(std::int64_t v) { p = std::to_chars(p, p + number_bytes, v).ptr; }
    // Six decimals as printf's "%.6f"; "NA" where that needs more than the result file's 14.
    void put_decimals(float v) {
        const auto r =
            std::to_chars(p, p + number_bytes, static_cast<double>(v), std::chars_format::fixed, 6);
        if (r.ec == std::errc() && r.ptr - p <= 14)
            p = r.ptr;
        else
            put("NA");
    }
    // A figure with `decimals` decimals; "NA" where it does not exist.
    void put_figure(double v, int decimals) {
        const auto r = std::isnan(v) ? std::to_chars_result{p, std::errc::invalid_argument}
                                     : std::to_chars(p, p + number_bytes, v,
                                                     std::chars_format::fixed, decimals);
        if (r.ec == std::errc())
            p = r.ptr;
        else
            put("NA");
    }
};

constexpr double no_figure = std::numeric_limits<double>::quiet_NaN();

// The cells of result_table_header's how-sure columns for combination c (0-based), each after
// a TAB; `tracked` is c's index into f.tracked, or -1.
void put_how_sure(Cursor& out, const HowSureFigures& f, std::size_t c, std::int32_t tracked) {
    if (f.resamples > 0) {
        out.put('\t');
        out.put_figure(f.share_first[c], 4);
        const FigureInterval none{no_figure, no_figure, no_figure};
        const auto at = static_cast<std::size_t>(tracked);
        const FigureInterval rank = tracked >= 0 ? f.rank[at] : none;
        const FigureInterval total = tracked >= 0 ? f.total[at] : none;
        for (double v : {rank.median, rank.low, rank.high}) (out.put('\t'), out.put_figure(v, 0));
        for (double v : {total.low, total.high}) (out.put('\t'), out.put_figure(v, 6));
    }
    if (f.permutations > 0)
        for (double v : {f.p[c], f.q[c]}) (out.put('\t'), out.put_figure(v, 6));
}

} // namespace

// No per-line strings, no printf, no growth checks per field: a million rows make a few hundred
// megabytes.
void ResultTableText::append_rows(std::size_t from, std::size_t to, std::string& text) const {
    const auto nr = static_cast<std::size_t>(nref_), nt = static_cast<std::size_t>(n_ - nref_);
    to = std::min(to, rows());
    if (from >= to) return;
    const std::size_t start = text.size();
    text.resize(start + (to - from) * row_bytes());
    Cursor out{text.data() + start};
    const auto name = [this](std::int32_t marker) -> std::string_view {
        return cells_[static_cast<std::size_t>(marker - 1)];
    };
    for (std::size_t k = from; k < to; ++k) {
        const auto c = static_cast<std::size_t>(ranking_.order[k] - 1);
        const float* s = ssq_.data() + c * (nr + 1);
        const std::int32_t* r = ref_.data() + c * nr;
        const std::int32_t* m = test_.data() + c * nt;
        const std::int32_t* o = order_.data() + c * nt;
        const bool accepted = ranking_.rank[k] > 0;
        if (accepted)
            out.put_int(ranking_.rank[k]);
        else
            out.put("NA");
        out.put('\t');
        out.put_int(ranking_.order[k]);
        out.put('\t');
        if (!accepted) {
            out.put("NA");
        } else {
            // The total as in the result file; wider than its field, with all digits.
            const std::string total = total_text(s[nr]);
            out.put(total);
        }
        for (std::size_t j = 0; j < nr; ++j) (out.put('\t'), out.put(name(r[j])));
        for (std::size_t w = 0; w < nt; ++w) (out.put('\t'), out.put(name(m[w])));
        for (std::size_t w = 0; w < nt; ++w)
            (out.put('\t'), out.put(accepted ? name(m[o[w] - 1]) : std::string_view("NA")));
        for (std::size_t j = 0; j < nr; ++j) {
            out.put('\t');
            if (accepted)
                out.put_decimals(s[j]);
            else
                out.put("NA");
        }
        if (how_sure_ != nullptr) put_how_sure(out, *how_sure_, c, tracked_at_[c]);
        out.put('\n');
    }
    text.resize(static_cast<std::size_t>(out.p - text.data()));
}

std::string result_table_text(const ResultTables& tables, std::int32_t n, std::int32_t nref,
                              const std::vector<std::string>& names, const Ranking& ranking) {
    const ResultTableText table(tables, n, nref, names, ranking);
    std::string text = result_table_header(n, nref) + '\n';
    text.reserve(text.size() + table.rows() * table.row_bytes());
    table.append_rows(0, table.rows(), text);
    return text;
}

} // namespace varandel
