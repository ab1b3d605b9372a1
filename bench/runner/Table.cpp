/*
 * Collects rows in order and prints them as a plain-text table whose columns fit their widest
 * cells. It also has helpers that format numbers, ratios and verdicts for the cells, and one that
 * reads benchmark figures back from a log. Section and Add only append. Print makes two passes
 * over the rows, one to size the columns and one to write them.
 */
#include "Table.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

void Table::Section(const std::string& title)
{
    m_rows.push_back({ title, "", "", "", "", "" });
}

void Table::Add(TableRow row)
{
    m_rows.push_back(std::move(row));
}

namespace {

// Display width of UTF-8 text: continuation bytes take no column.
size_t Columns(const std::string& text)
{
    // Counts every byte that is not of the form 10xxxxxx, so the two-byte "×" and the three-byte
    // "—" each take one column.
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

std::string Pad(const std::string& text, size_t width)
{
    const size_t used = Columns(text);
    return text + std::string(used < width ? width - used : 0, ' ');
}

} // namespace

void Table::Print(std::FILE* out) const
{
    const char* heads[] = { "figure", "Tarn", "floor / expected", "ratio", "target", "" };
    size_t widths[6];
    for (int c = 0; c < 6; ++c)
        widths[c] = Columns(heads[c]);
    for (const TableRow& row : m_rows) {
        const std::string* cells[]
            = { &row.figure, &row.tarn, &row.floor, &row.ratio, &row.target, &row.verdict };
        if (row.tarn.empty() && row.target.empty())
            continue; // section titles span the table
        for (int c = 0; c < 6; ++c)
            widths[c] = std::max(widths[c], Columns(*cells[c]));
    }
    auto line = [&](const std::string* cells[6]) {
        std::string text;
        for (int c = 0; c < 6; ++c)
            text += Pad(*cells[c], widths[c]) + (c < 5 ? "  " : "");
        // The last column is often empty, so its padding and the gap before it would leave
        // trailing blanks.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        std::fprintf(out, "%s\n", text.c_str());
    };
    std::string headText[6];
    const std::string* headCells[6];
    for (int c = 0; c < 6; ++c) {
        headText[c] = heads[c];
        headCells[c] = &headText[c];
    }
    line(headCells);
    // 10 is the five two-space gaps between six columns. With the headings alone the widths are
    // 6+4+16+5+6+0 = 37, so the rule is 47 dashes.
    size_t total = 10;
    for (size_t w : widths)
        total += w;
    std::fprintf(out, "%s\n", std::string(total, '-').c_str());
    for (const TableRow& row : m_rows) {
        if (row.tarn.empty() && row.target.empty()) {
            std::fprintf(out, "%s\n", row.figure.c_str());
            continue;
        }
        const std::string* cells[]
            = { &row.figure, &row.tarn, &row.floor, &row.ratio, &row.target, &row.verdict };
        line(cells);
    }
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string RatioText(double value, double floor)
{
    // A floor of zero or less is not divided by. RatioText(3, 2) gives "1.50×".
    if (floor <= 0)
        return "—";
    return Fixed(value / floor, 2) + "×";
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the two middle values: {4, 1, 3, 2} sorts to 1 2 3 4 and gives 2.5.
    // An empty list gives 0.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::map<std::string, double> ReadFigures(const std::string& logPath)
{
    std::map<std::string, double> figures;
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, name;
        double value = 0;
        // Lines not of the form "figure NAME VALUE" are skipped. A name seen twice keeps its last
        // value, and a file that cannot be read yields an empty map.
        if (words >> tag >> name >> value && tag == "figure")
            figures[name] = value;
    }
    return figures;
}
