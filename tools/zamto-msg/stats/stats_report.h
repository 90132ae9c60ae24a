// stats_report.h - a run's figures as the stats command prints them: a plain table within 100
// columns, or one JSON object.
#ifndef ZAMTO_MSG_STATS_REPORT_H
#define ZAMTO_MSG_STATS_REPORT_H

#include <string>

#include "run_stats.h"

namespace zamto_msg {

std::string stats_table(const RunStats &stats);
std::string stats_json(const RunStats &stats);

}  // namespace zamto_msg

#endif  // ZAMTO_MSG_STATS_REPORT_H
