/*
 * Rebuilds the path of each record from the timeline's flat event list. read_sequence hands the
 * entries to a Reader, which turns send and receive slices into half arrows, keeps flow events
 * aside and puts expiries straight into the model. The halves are joined only in finish, called
 * once after the last entry, because a flow event finds its slice by place and may stand before it
 * in the list. Halves without a partner stay as arrows with one end.
 */
#include "sequence_model.h"

#include <limits.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace zamto_msg {
namespace {

using Kind = JsonValue::Kind;

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// A missing member and one that is not a number both count as 0.
double number_member(const JsonValue &event, const char *name) {
  const JsonValue *value = event.member(name);
  return value != nullptr && value->kind == Kind::kNumber ? value->number : 0;
}

// A whole count as written, cut to the range of long long (0 for a NaN): a timeline edited by
// hand may hold any number there.
long long count_member(const JsonValue &event, const char *name) {
  const double number = number_member(event, name);
  constexpr double kLimit = 9.2e18;  // within long long's range, either side
  if (!(number == number)) return 0;
  // Casting a double outside the range of long long is undefined, hence the cut before the cast.
  if (number >= kLimit) return LLONG_MAX;
  if (number <= -kLimit) return LLONG_MIN;
  return static_cast<long long>(number);
}

// Where an event happened, as written: a flow end and its slice share it.
std::string place_of(const JsonValue &event) {
  auto text = [&](const char *name) {
    const JsonValue *value = event.member(name);
    return value != nullptr && value->kind == Kind::kNumber ? value->text : std::string();
  };
  return text("pid") + "/" + text("tid") + "/" + text("ts");
}

// The flow id as written, a number or a string.
std::string id_of(const JsonValue &event) {
  const JsonValue *id = event.member("id");
  return id != nullptr && (id->kind == Kind::kNumber || id->kind == Kind::kString) ? id->text
                                                                                     : "";
}

// Keeps pointers to flow events from event until finish, so the timeline must stay alive and
// unchanged until finish returns.
class Reader {
 public:
  explicit Reader(SequenceModel *model) : model_(model) {}

  void event(const JsonValue &e) {
    const std::string ph = e.string_member("ph");
    const std::string cat = e.string_member("cat");
    const std::string name = e.string_member("name");
    if (ph == "X" && cat == "queue" && starts_with(name, "send ")) slice(e, true);
    else if (ph == "X" && cat == "queue" && starts_with(name, "receive ")) slice(e, false);
    else if ((ph == "s" || ph == "f") && cat == "flow") flows_.push_back(&e);
    else if (ph == "i" && cat == "timer" && starts_with(name, "expiry ")) expiry(e);
  }

  // Joins each flow's two ends into one arrow, then orders and names everything.
  void finish() {
    // For example, a send at 100 and a receive at 350 whose flow events both carry id 7 become one
    // arrow with sent_us 100 and received_us 350.
    std::map<std::string, size_t> started;  // flow id -> the send's arrow
    // Set aside until all starts are known, so that an end listed before its start still finds it.
    std::vector<const JsonValue *> finishing;
    for (const JsonValue *flow : flows_) {
      auto at = arrow_at_.find(place_of(*flow));
      if (at == arrow_at_.end()) continue;
      if (flow->string_member("ph") == "s") started[id_of(*flow)] = at->second;
      else finishing.push_back(flow);
    }
    std::vector<bool> merged(arrows_.size(), false);
    for (const JsonValue *flow : finishing) {
      auto send = started.find(id_of(*flow));
      // The index adds no entry: finishing holds only flows whose place was found above.
      const size_t receive = arrow_at_[place_of(*flow)];
      // Joins only a send with a receive; an unknown id or two ends of the same kind leave the
      // arrows as they were.
      if (send == started.end() || !arrows_[send->second].sent || arrows_[receive].sent) continue;
      RecordArrow &arrow = arrows_[send->second];
      arrow.received = true;
      arrow.received_us = arrows_[receive].received_us;
      merged[receive] = true;
      // A start serves one end; a second end with the same id leaves its receive an arrow of its
      // own.
      started.erase(send);
    }
    for (size_t i = 0; i < arrows_.size(); ++i)
      if (!merged[i]) model_->arrows.push_back(arrows_[i]);
    std::stable_sort(model_->arrows.begin(), model_->arrows.end(),
                     [](const RecordArrow &a, const RecordArrow &b) {
                       return first_end(a) < first_end(b);
                     });
    // Names are gathered after the sort, so they follow the arrows' time order, and modules known
    // only from expiries come last. Every name an arrow or expiry uses gets listed, even an empty
    // one; the chart's lane lookup relies on that.
    for (const RecordArrow &arrow : model_->arrows) {
      note_module(arrow.from);
      note_module(arrow.to);
    }
    for (const Expiry &expiry : model_->expiries) note_module(expiry.module);
  }

 private:
  static double first_end(const RecordArrow &a) { return a.sent ? a.sent_us : a.received_us; }

  void note_module(const std::string &name) {
    if (std::find(model_->modules.begin(), model_->modules.end(), name) == model_->modules.end())
      model_->modules.push_back(name);
  }

  void slice(const JsonValue &e, bool is_send) {
    const JsonValue *args = e.member("args");
    if (args == nullptr) return;
    RecordArrow arrow;
    arrow.from = args->string_member("src");
    // A receive names its module in "module"; the record's dst is only the fallback.
    arrow.to = is_send ? args->string_member("dst") : args->string_member("module");
    if (arrow.to.empty()) arrow.to = args->string_member("dst");
    arrow.type = args->string_member("type");
    // Cuts off "send " (5) or "receive " (8), which event has already checked, so "send PING"
    // gives "PING".
    if (arrow.type.empty()) arrow.type = e.string_member("name").substr(is_send ? 5 : 8);
    const double ts = number_member(e, "ts");
    if (is_send) {
      arrow.sent = true;
      arrow.sent_us = ts;
      arrow.failed = number_member(*args, "result") != 0;
    } else {
      arrow.received = true;
      arrow.received_us = ts;
    }
    // A later slice at the same place takes over the entry; the earlier arrow stays, but no flow
    // can reach it.
    arrow_at_[place_of(e)] = arrows_.size();
    arrows_.push_back(arrow);
  }

  void expiry(const JsonValue &e) {
    const JsonValue *args = e.member("args");
    Expiry expiry;
    expiry.at_us = number_member(e, "ts");
    if (args != nullptr) {
      expiry.module = args->string_member("module");
      expiry.type = args->string_member("type");
      expiry.lateness_us = count_member(*args, "lateness_us");
    }
    if (expiry.type.empty()) expiry.type = e.string_member("name").substr(7);
    model_->expiries.push_back(expiry);
  }

  SequenceModel *model_;
  std::vector<RecordArrow> arrows_;       // one per slice, before the flows join them
  std::map<std::string, size_t> arrow_at_;  // a slice's place -> its arrow
  std::vector<const JsonValue *> flows_;
};

}  // namespace

bool read_sequence(const JsonValue &timeline, SequenceModel *model, std::string *error) {
  const JsonValue *events = timeline.member("traceEvents");
  if (events == nullptr || events->kind != Kind::kArray) {
    *error = "no traceEvents list: not a timeline of zamto-msg monitor";
    return false;
  }
  Reader reader(model);
  for (const JsonValue &e : events->items) {
    if (e.kind != Kind::kObject) {
      *error = "an entry of traceEvents is no object: not a timeline of zamto-msg monitor";
      // The model may already hold expiries at this point; arrows and modules are added only by
      // finish.
      return false;
    }
    reader.event(e);
  }
  reader.finish();
  const JsonValue *other = timeline.member("otherData");
  if (other != nullptr)
    model->dropped_events = count_member(*other, "dropped_events");
  return true;
}

}  // namespace zamto_msg
