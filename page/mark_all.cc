#include "page/mark_all.h"

#include <algorithm>
#include <utility>

namespace heraldix {

MarkAllRead::MarkAllRead(std::string upTo) : upTo_(std::move(upTo)) {}

void MarkAllRead::Gather(StoreRecords& store, const SeenKeys& seenKeys, const CriticalPattern* critical) {
  std::size_t hint = 0;
  store.ForEachMessage([&](const MessageRecord& message) {
    if (message.key > upTo_ || seenKeys.ContainsAscending(message.key, &hint)) return;
    candidates_.push_back(Candidate{std::string(message.key),
                                    critical != nullptr ? std::string(message.text) : std::string()});
  });
  gathered_ = true;
}

void MarkAllRead::Match(const CriticalPattern* critical) {
  if (critical != nullptr) {
    candidates_.erase(std::remove_if(candidates_.begin(), candidates_.end(),
                                     [critical](const Candidate& c) { return critical->Marks(c.text); }),
                      candidates_.end());
  }
  for (Candidate& candidate : candidates_) std::string().swap(candidate.text);
}

std::vector<std::string> MarkAllRead::Apply(SeenKeys* seenKeys, const std::string& firstKey) const {
  std::vector<std::string> added;
  if (firstKey.empty()) return added;
  for (const Candidate& candidate : candidates_) {
    // Messages are only ever deleted from the oldest on.
    if (candidate.key < firstKey || seenKeys->Contains(candidate.key)) continue;
    seenKeys->Insert(candidate.key);
    added.push_back(candidate.key);
  }
  return added;
}

}  // namespace heraldix
