// bench_report - turns the JSON files of several benchmark runs into a short report: each figure
// beside its floor from the same runs (medians over the runs), the ratio with the spread of its
// rounds, and a chart of the ratios as an SVG file.
//
//   bench_report OUT_DIR ROUNDS --cpus LIST --runs A.json ... [--baseline C.json ...]
//
// ROUNDS: how many times each program ran; LIST: the CPUs the runs were pinned to (both said in
// the report). A file is named TAG-ROUND-PROGRAM.json; a round is one repetition of one run, and
// a figure and its floor, or a figure and its baseline, are paired round by round.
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

// One repetition of one run: the run's round (from its file name) and the repetition in it.
using RoundKey = std::pair<int, int>;
// name -> column -> round -> value.
using Runs = std::map<std::string, std::map<std::string, std::map<RoundKey, double>>>;

// A reader for the one shape Google Benchmark writes: a "benchmarks" array of flat objects
// whose values are strings, numbers or literals.
class JsonRuns {
 public:
  explicit JsonRuns(const std::string &text) : text_(text) {}

  // Adds each repetition's numbers under its name and round; aggregates, and runs that ended in
  // an error, are left out. False on a malformed file.
  bool read_into(int round, Runs *runs) {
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
      if (failed || strings["run_type"] == "aggregate") continue;
      const std::string name = strings.count("run_name") ? strings["run_name"] : strings["name"];
      const RoundKey key{round, static_cast<int>(numbers["repetition_index"])};
      for (const auto &n : numbers) (*runs)[name][n.first][key] = n.second;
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

// The ROUND of a file named TAG-ROUND-PROGRAM.json, or -1.
int round_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t first = base.find('-');
  if (first == std::string::npos) return -1;
  return atoi(base.c_str() + first + 1);
}

bool read_run(const std::string &path, Runs *runs) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  return JsonRuns(content).read_into(round_of(path), runs);
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

using Rounds = std::map<RoundKey, double>;

// The rounds of `column` for the benchmark whose name is `base` or starts with `base` + "/".
Rounds rounds_of(const Runs &runs, const std::string &base, const std::string &column) {
  for (const auto &row : runs) {
    const std::string &name = row.first;
    if (name != base && name.rfind(base + "/", 0) != 0) continue;
    const auto it = row.second.find(column);
    if (it != row.second.end()) return it->second;
  }
  return {};
}

double median_of(const Rounds &rounds) {
  std::vector<double> values;
  for (const auto &r : rounds) values.push_back(r.second);
  return median(values);
}

// A cost ratio taken round by round: its median and the lowest and highest round.
struct Ratio {
  double median = NAN, low = NAN, high = NAN;
};

// cost(value, floor) of every round that both have.
template <typename Cost>
Ratio paired(const Rounds &values, const Rounds &floors, Cost cost) {
  std::vector<double> ratios;
  for (const auto &v : values) {
    const auto f = floors.find(v.first);
    if (f != floors.end()) ratios.push_back(cost(v.second, f->second));
  }
  Ratio r;
  if (ratios.empty()) return r;
  r.median = median(ratios);
  r.low = *std::min_element(ratios.begin(), ratios.end());
  r.high = *std::max_element(ratios.begin(), ratios.end());
  return r;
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
  const int pending_counts[] = {10, 100, 1000, 10000, 100000};
  for (int pending : pending_counts) {
    for (int p = 0; p < 3; ++p) {
      const std::string n = std::to_string(pending);
      // A new head signals the timer thread, which asks for a wake-up: so does its floor.
      const std::string floor = p == 0 ? "StartCancelHeadFloor" : "StartCancelFloor";
      list.push_back({"Timer start plus cancel", n + " pending, " + positions[p],
                      "StartCancel/pending:" + n + "/position:" + std::to_string(p),
                      floor + "/pending:" + n, "real_time", "ns", false});
    }
  }
  for (int p = 0; p < 3; ++p) {
    list.push_back({"Timer start plus cancel at scale (floor: the same at 10 pending)",
                    std::string("100000 pending, ") + positions[p],
                    "StartCancel/pending:100000/position:" + std::to_string(p),
                    "StartCancel/pending:10/position:" + std::to_string(p), "real_time", "ns",
                    false});
  }
  for (int ms : {1, 10}) {
    const std::string n = std::to_string(ms);
    list.push_back({"Timer lateness", n + " ms timer, median", "Lateness/" + n,
                    "LatenessFloor/" + n, "median_us", "us", false});
  }
  // The tracked pair against each of its floors, and the one floor against the other.
  const char *const pair_groups[][3] = {
      {"Tracked allocation pair", "BM_TrackedPair", "BM_FloorPair"},
      {"Tracked allocation pair (floor: the table floor, entries looked up)", "BM_TrackedPair",
       "BM_TableFloorPair"},
      {"Table floor (floor: the fixed-entry floor)", "BM_TableFloorPair", "BM_FloorPair"},
  };
  for (const auto &group : pair_groups) {
    for (int threads : {1, 4}) {
      for (int live : {0, 500, 999}) {
        const std::string suffix =
            "/live:" + std::to_string(live) + "/threads:" + std::to_string(threads);
        list.push_back({group[0],
                        std::to_string(live) + " live, " + std::to_string(threads) + " thread(s)",
                        group[1] + suffix, group[2] + suffix, "real_time", "ns", false});
      }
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
  const std::string watching = "Watching (floor: the same unwatched, same run)";
  list.push_back({watching, "ping-pong, 40 bytes, one monitor", "BM_Watched<BM_PingPong<Library>>/40",
                  "BM_PingPong<Library>/40", "real_time", "ns", false});
  list.push_back({watching, "ping-pong, 40 bytes, four monitors",
                  "BM_WatchedByFour<BM_PingPong<Library>>/40", "BM_PingPong<Library>/40",
                  "real_time", "ns", false});
  list.push_back({watching, "send and receive in one thread, 40 bytes, one monitor",
                  "BM_Watched<BM_Loopback<Library>>/40", "BM_Loopback<Library>/40", "real_time",
                  "ns", false});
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
  double value, floor, before;  // medians
  Ratio ratio;                  // against the floor
  Ratio before_ratio;           // the baseline's against its floor
  Ratio against_before;         // against the baseline, its rounds paired with ours
};

// "1.03 (0.99-1.08)": the median and the spread of its rounds; a spread that holds 1.00 says
// the figure cannot be told from its floor in this run.
std::string with_spread(const Ratio &r) {
  if (isnan(r.median)) return "-";
  std::string text = num(r.median) + " (" + num(r.low) + "-" + num(r.high) + ")";
  if (r.low <= 1.0 && 1.0 <= r.high) text += " ~";
  return text;
}

void write_svg(const std::string &path, const std::vector<Row> &rows) {
  constexpr int kBarHeight = 16, kGap = 6, kWidth = 420, kTop = 40;
  double top = 2;
  size_t longest = 0;
  for (const Row &r : rows) {
    if (!isnan(r.ratio.median)) top = std::max(top, r.ratio.median);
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
    const double ratio = r.ratio.median;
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
                    const char *rounds, const char *cpus) {
  std::ofstream out(path);
  out << "# Benchmark report\n\nPinned to CPUs " << cpus << ". " << rounds
      << " run(s) of each program";
  if (with_before) out << ", each round running the baseline's programs too";
  out << "; every benchmark repeated within a run, in random order, so that a figure and its "
         "floor alternate. Figures are medians over all repetitions. Ratio: the figure's cost "
         "against its floor, taken repetition by repetition; its median, and in brackets the "
         "lowest and highest repetition (1.00 = at the floor; ~ marks a spread that holds 1.00, "
         "a difference within noise). Chart: ratios.svg.\n\n";
  std::string group;
  for (const Row &r : rows) {
    if (r.c.group != group) {
      group = r.c.group;
      out << "\n## " << group << " (" << r.c.unit << ")\n\n| case | figure | floor | ratio |"
          << (with_before ? " baseline | its ratio | against baseline |" : "")
          << "\n|---|---:|---:|---:|" << (with_before ? "---:|---:|---:|" : "") << "\n";
    }
    out << "| " << r.c.label << " | " << num(r.value) << " | " << num(r.floor) << " | "
        << with_spread(r.ratio) << " |";
    if (with_before) {
      out << " " << num(r.before) << " | " << with_spread(r.before_ratio) << " | "
          << with_spread(r.against_before) << " |";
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
  if (argc < 7 || strcmp(argv[3], "--cpus") != 0 || strcmp(argv[5], "--runs") != 0) {
    fprintf(stderr, "usage: bench_report OUT_DIR ROUNDS --cpus LIST --runs JSON... "
                    "[--baseline JSON...]\n");
    return 2;
  }
  const std::string out_dir = argv[1];
  Runs runs, baseline;
  Runs *into = &runs;
  size_t baseline_files = 0;
  for (int i = 6; i < argc; ++i) {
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
    const Rounds value = rounds_of(runs, c.name, c.column);
    const Rounds floor = rounds_of(runs, c.floor, c.column);
    if (value.empty() && floor.empty()) continue;
    const Rounds before = rounds_of(baseline, c.name, c.column);
    const auto cost = [&c](double v, double f) { return cost_ratio(c, v, f); };
    rows.push_back({c, median_of(value), median_of(floor), median_of(before),
                    paired(value, floor, cost),
                    paired(before, rounds_of(baseline, c.floor, c.column), cost),
                    paired(value, before, cost)});
  }
  write_markdown(out_dir + "/report.md", rows, baseline_files > 0, argv[2], argv[4]);
  write_svg(out_dir + "/ratios.svg", rows);
  printf("%s/report.md\n%s/ratios.svg\n", out_dir.c_str(), out_dir.c_str());
  return 0;
}
