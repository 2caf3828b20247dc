#include "outputs/result_table.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "text/text_output.h"

namespace varandel {

namespace {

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

void append_int(std::int64_t value, std::string& out) {
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, end);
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

std::string result_table_header(std::int32_t n, std::int32_t nref) {
    std::string line = "rank\tcombination\tbest_total";
    const auto numbered = [&line](const char* prefix, std::int32_t count) {
        for (std::int32_t k = 1; k <= count; ++k) line.append("\t").append(prefix) += int_text(k);
    };
    numbered("reference_", nref);
    numbered("test_", n - nref);
    numbered("position_", n - nref);
    numbered("rss_", nref);
    return line;
}

ResultTableText::ResultTableText(const ResultTables& tables, std::int32_t n, std::int32_t nref,
                                 const std::vector<std::string>& names, const Ranking& ranking)
    : n_(n), nref_(nref), ranking_(ranking), ssq_(row_major(tables.SSQDATA)),
      ref_(row_major(tables.CREF)), test_(row_major(tables.CTEST)),
      order_(row_major(tables.ORDERDATA)) {
    for (const std::string& name : names) cells_.push_back(table_cell(name));
}

std::size_t ResultTableText::row_bytes() const {
    std::size_t names = 0;
    for (const std::string& cell : cells_) names += cell.size();
    return 32 + 2 * names + 11 * static_cast<std::size_t>(nref_) + 2 * static_cast<std::size_t>(n_);
}

// Plain appends, no per-line strings and no printf: a million rows make a few hundred megabytes.
void ResultTableText::append_rows(std::size_t from, std::size_t to, std::string& text) const {
    const auto nr = static_cast<std::size_t>(nref_), nt = static_cast<std::size_t>(n_ - nref_);
    const auto name = [this](std::int32_t marker) -> const std::string& {
        return cells_[static_cast<std::size_t>(marker - 1)];
    };
    to = std::min(to, rows());
    for (std::size_t k = from; k < to; ++k) {
        const auto c = static_cast<std::size_t>(ranking_.order[k] - 1);
        const float* s = ssq_.data() + c * (nr + 1);
        const std::int32_t* r = ref_.data() + c * nr;
        const std::int32_t* m = test_.data() + c * nt;
        const std::int32_t* o = order_.data() + c * nt;
        const bool accepted = ranking_.rank[k] > 0;
        if (accepted)
            append_int(ranking_.rank[k], text);
        else
            text += "NA";
        text += '\t';
        append_int(ranking_.order[k], text);
        text += '\t';
        append_total(s[nr], text);
        for (std::size_t j = 0; j < nr; ++j) (text += '\t') += name(r[j]);
        for (std::size_t w = 0; w < nt; ++w) (text += '\t') += name(m[w]);
        for (std::size_t w = 0; w < nt; ++w) (text += '\t') += accepted ? name(m[o[w] - 1]) : "NA";
        for (std::size_t j = 0; j < nr; ++j) {
            text += '\t';
            if (!accepted || !append_six_decimals(static_cast<double>(s[j]), text)) text += "NA";
        }
        text += '\n';
    }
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
