// bench_report - turns the JSON files of several benchmark runs into a short report: each figure
// beside its floor from the same runs (medians over the runs), the ratio, and a chart of the
// ratios as an SVG file.
//
//   bench_report OUT_DIR ROUNDS --runs A.json B.json ... [--baseline C.json D.json ...]
//
// ROUNDS: how many times each program ran (said in the report).
// Writes OUT_DIR/report.md and OUT_DIR/ratios.svg. With --baseline (the same benchmarks built
// from another tree), each figure is also shown beside its own value there.
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// name -> column -> values, one per run.
using Runs = std::map<std::string, std::map<std::string, std::vector<double>>>;

// A reader for the one shape Google Benchmark writes: a "benchmarks" array of flat objects
// whose values are strings, numbers or literals.
class JsonRuns {
 public:
  explicit JsonRuns(const std::string &text) : text_(text) {}

  // Adds each run's numbers under its name: the median of repetitions, or the single row of a
  // run without them. Runs that ended in an error are left out. False on a malformed file.
  bool read_into(Runs *runs) {
    at_ = text_.find("\"benchmarks\"");
    if (at_ == std::string::npos || !skip_to('[')) return false;
    for (;;) {
      skip_space();
      if (peek() == ']') return true;
      if (peek() == ',') ++at_;
      skip_space();
      if (!skip_to('{')) return false;
      std::map<std::string, std::string> strings;
      std::map<std::string, double> numbers;
      bool failed = false;
      for (;;) {
        skip_space();
        if (peek() == '}') {
          ++at_;
          break;
        }
        if (peek() == ',') ++at_;
        std::string key;
        if (!read_string(&key) || !skip_to(':')) return false;
        skip_space();
        if (peek() == '"') {
          std::string value;
          if (!read_string(&value)) return false;
          strings[key] = value;
        } else {
          const size_t end = text_.find_first_of(",}", at_);
          if (end == std::string::npos) return false;
          const std::string word = text_.substr(at_, end - at_);
          at_ = end;
          if (word.rfind("true", 0) == 0 && key == "error_occurred") failed = true;
          char *stop = nullptr;
          const double value = strtod(word.c_str(), &stop);
          if (stop != word.c_str()) numbers[key] = value;
        }
      }
      const bool aggregate = strings["run_type"] == "aggregate";
      if (failed || (aggregate && strings["aggregate_name"] != "median")) continue;
      const std::string name = aggregate ? strings["run_name"] : strings["name"];
      for (const auto &n : numbers) (*runs)[name][n.first].push_back(n.second);
    }
  }

 private:
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void skip_space() {
    while (at_ < text_.size() && isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool skip_to(char c) {
    at_ = text_.find(c, at_);
    if (at_ == std::string::npos) return false;
    ++at_;
    return true;
  }
  bool read_string(std::string *out) {
    skip_space();
    if (peek() != '"') return false;
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\\') {
        ++at_;
      } else if (text_[at_] == '"') {
        ++at_;
        return true;
      }
      if (at_ < text_.size()) *out += text_[at_];
    }
    return false;
  }

  const std::string &text_;
  size_t at_ = 0;
};

bool read_run(const std::string &path, Runs *runs) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  return JsonRuns(content).read_into(runs);
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of `column` for the benchmark whose name is `base` or starts with `base` + "/".
double figure(const Runs &runs, const std::string &base, const std::string &column) {
  for (const auto &row : runs) {
    const std::string &name = row.first;
    if (name != base && name.rfind(base + "/", 0) != 0) continue;
    const auto it = row.second.find(column);
    if (it != row.second.end()) return median(it->second);
  }
  return NAN;
}

struct Comparison {
  std::string group;
  std::string label;
  std::string name;
  std::string floor;
  std::string column;  // real_time, or a counter
  std::string unit;
  bool higher_is_better;
};

std::vector<Comparison> comparisons() {
  std::vector<Comparison> list;
  const char *const positions[] = {"head", "middle", "tail"};
  for (int pending : {10, 100, 1000, 10000}) {
    for (int p = 0; p < 3; ++p) {
      const std::string n = std::to_string(pending);
      list.push_back({"Timer start plus cancel", n + " pending, " + positions[p],
                      "StartCancel/pending:" + n + "/position:" + std::to_string(p),
                      "StartCancelFloor/pending:" + n, "real_time", "ns", false});
    }
  }
  for (int ms : {1, 10}) {
    const std::string n = std::to_string(ms);
    list.push_back({"Timer lateness", n + " ms timer, median", "Lateness/" + n,
                    "CondTimedwaitBaseline/" + n, "median_us", "us", false});
  }
  for (int threads : {1, 4}) {
    for (int live : {0, 500, 999}) {
      const std::string suffix =
          "/live:" + std::to_string(live) + "/threads:" + std::to_string(threads);
      list.push_back({"Tracked allocation pair",
                      std::to_string(live) + " live, " + std::to_string(threads) + " thread(s)",
                      "BM_TrackedPair" + suffix, "BM_FloorPair" + suffix, "real_time", "ns",
                      false});
    }
  }
  list.push_back({"Send across two CPUs", "pinned sender and receiver", "BM_Pinned<Library>",
                  "BM_Pinned<Floor>", "real_time", "ns", false});
  for (int senders : {1, 4, 16}) {
    const std::string n = std::to_string(senders);
    list.push_back({"Sender threads into one queue", n + " sender(s), receive rate",
                    "BM_Senders<Library>/" + n, "BM_Senders<Floor>/" + n, "records_per_s",
                    "records/s", true});
  }
  for (int size : {40, 4096}) {
    const std::string n = std::to_string(size);
    list.push_back({"Messages between processes", "ping-pong, " + n + " bytes",
                    "BM_PingPong<Library>/" + n, "BM_PingPong<Plain>/" + n, "real_time", "ns",
                    false});
    list.push_back({"Messages between processes", "stream, " + n + " bytes",
                    "BM_Stream<Library>/" + n, "BM_Stream<Plain>/" + n, "real_time", "ns", false});
    list.push_back({"Messages between processes", "ping-pong, " + n + " bytes, a monitor watching",
                    "BM_Watched<BM_PingPong<Library>>/" + n, "BM_PingPong<Plain>/" + n,
                    "real_time", "ns", false});
    list.push_back({"Messages between processes", "stream, " + n + " bytes, a monitor watching",
                    "BM_Watched<BM_Stream<Library>>/" + n, "BM_Stream<Plain>/" + n, "real_time",
                    "ns", false});
  }
  return list;
}

// Cost against the floor: above 1 is slower than the floor, whichever way the figure reads.
double cost_ratio(const Comparison &c, double value, double floor) {
  return c.higher_is_better ? floor / value : value / floor;
}

std::string num(double v) {
  if (isnan(v)) return "-";
  char buf[32];
  snprintf(buf, sizeof(buf), v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : "%.2f", v);
  return buf;
}

std::string xml_text(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

struct Row {
  Comparison c;
  double value, floor, before, before_floor;
};

void write_svg(const std::string &path, const std::vector<Row> &rows) {
  constexpr int kBarHeight = 16, kGap = 6, kWidth = 420, kTop = 40;
  double top = 2;
  size_t longest = 0;
  for (const Row &r : rows) {
    top = std::max(top, cost_ratio(r.c, r.value, r.floor));
    longest = std::max(longest, r.c.group.size() + 2 + r.c.label.size());
  }
  // Room for the longest label at about 7 pixels a character.
  const int kLeft = static_cast<int>(longest) * 7 + 16;
  top = ceil(top);
  const int height = kTop + static_cast<int>(rows.size()) * (kBarHeight + kGap) + 30;
  std::ofstream out(path);
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kLeft + kWidth + 80
      << "\" height=\"" << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"10\" y=\"20\" font-size=\"14\">Each figure against its floor (1 = at the "
         "floor; longer is slower)</text>\n";
  const double scale = kWidth / top;
  for (int t = 0; t <= static_cast<int>(top); ++t) {
    const double x = kLeft + t * scale;
    out << "<line x1=\"" << x << "\" y1=\"" << kTop - 6 << "\" x2=\"" << x << "\" y2=\""
        << height - 24 << "\" stroke=\"" << (t == 1 ? "black" : "#ddd") << "\"/>\n"
        << "<text x=\"" << x - 3 << "\" y=\"" << height - 10 << "\">" << t << "</text>\n";
  }
  int y = kTop;
  for (const Row &r : rows) {
    const double ratio = cost_ratio(r.c, r.value, r.floor);
    out << "<text x=\"" << kLeft - 6 << "\" y=\"" << y + 12 << "\" text-anchor=\"end\">"
        << xml_text(r.c.group + ": " + r.c.label) << "</text>\n";
    if (!isnan(ratio)) {
      out << "<rect x=\"" << kLeft << "\" y=\"" << y << "\" width=\"" << ratio * scale
          << "\" height=\"" << kBarHeight << "\" fill=\"" << (ratio <= 1.05 ? "#4a8" : "#c84")
          << "\"/>\n<text x=\"" << kLeft + ratio * scale + 4 << "\" y=\"" << y + 12 << "\">"
          << num(ratio) << "</text>\n";
    }
    y += kBarHeight + kGap;
  }
  out << "</svg>\n";
}

void write_markdown(const std::string &path, const std::vector<Row> &rows, bool with_before,
                    const char *rounds) {
  std::ofstream out(path);
  out << "# Benchmark report\n\nMedians over " << rounds << " run(s) of each program";
  if (with_before) out << ", each round running the baseline's programs too";
  out << ". Ratio: the figure's cost against its floor from the same runs (1.00 = at the "
         "floor). Chart: ratios.svg.\n\n";
  std::string group;
  for (const Row &r : rows) {
    if (r.c.group != group) {
      group = r.c.group;
      out << "\n## " << group << " (" << r.c.unit << ")\n\n| case | figure | floor | ratio |"
          << (with_before ? " baseline | its ratio | against baseline |" : "") << "\n|---|---:|---:|---:|"
          << (with_before ? "---:|---:|---:|" : "") << "\n";
    }
    out << "| " << r.c.label << " | " << num(r.value) << " | " << num(r.floor) << " | "
        << num(cost_ratio(r.c, r.value, r.floor)) << " |";
    if (with_before) {
      out << " " << num(r.before) << " | " << num(cost_ratio(r.c, r.before, r.before_floor))
          << " | " << num(r.c.higher_is_better ? r.before / r.value : r.value / r.before) << " |";
    }
    out << "\n";
  }
  const auto find = [&](const std::string &label) -> const Row * {
    for (const Row &r : rows)
      if (r.c.label == label) return &r;
    return nullptr;
  };
  const Row *one = find("1 sender(s), receive rate");
  const Row *sixteen = find("16 sender(s), receive rate");
  if (one != nullptr && sixteen != nullptr) {
    out << "\n16 senders against 1: " << num(sixteen->value / one->value)
        << " of the single sender's receive rate (floor: " << num(sixteen->floor / one->floor);
    if (with_before) out << "; baseline: " << num(sixteen->before / one->before);
    out << ").\n";
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5 || strcmp(argv[3], "--runs") != 0) {
    fprintf(stderr, "usage: bench_report OUT_DIR ROUNDS --runs JSON... [--baseline JSON...]\n");
    return 2;
  }
  const std::string out_dir = argv[1];
  Runs runs, baseline;
  Runs *into = &runs;
  size_t baseline_files = 0;
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "--baseline") == 0) {
      into = &baseline;
      continue;
    }
    if (!read_run(argv[i], into)) {
      fprintf(stderr, "bench_report: %s: cannot be read\n", argv[i]);
      return 1;
    }
    if (into == &baseline) ++baseline_files;
  }
  std::vector<Row> rows;
  for (const Comparison &c : comparisons()) {
    const double value = figure(runs, c.name, c.column);
    const double floor = figure(runs, c.floor, c.column);
    if (isnan(value) && isnan(floor)) continue;
    rows.push_back({c, value, floor, figure(baseline, c.name, c.column),
                    figure(baseline, c.floor, c.column)});
  }
  write_markdown(out_dir + "/report.md", rows, baseline_files > 0, argv[2]);
  write_svg(out_dir + "/ratios.svg", rows);
  printf("%s/report.md\n%s/ratios.svg\n", out_dir.c_str(), out_dir.c_str());
  return 0;
}
