#pragma once
// The one table bench/run prints: each figure with Tarn's value, the floor's, the
// ratio, the target and whether it is met.
#include <map>
#include <string>
#include <vector>

struct TableRow {
    std::string figure;
    std::string tarn;
    std::string floor; // the floor's figure, or what Tarn is compared with
    std::string ratio;
    std::string target;
    std::string verdict; // "met", "NOT met", or empty where no target applies
};

class Table {
public:
    void Section(const std::string& title);
    void Add(TableRow row);
    void Print(std::FILE* out) const;

private:
    std::vector<TableRow> m_rows; // a row with only `figure` set is a section title
};

std::string Fixed(double value, int decimals);
std::string RatioText(double value, double floor);
const char* Verdict(bool met);
double Median(std::vector<double> values);

// "figure NAME VALUE" lines of a benchmark's output, by name.
std::map<std::string, double> ReadFigures(const std::string& logPath);
