/*
 * Gathers candidate messages, strikes out those the critical expression matches and puts the rest
 * into a seen list. Either gather method fills the one candidate list that Match then filters and
 * Apply reads. Match has to run before Apply, because Apply does not look at the judged flag and
 * would mark a critical message still undecided.
 */
#include "page/mark_all.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace heraldix {

MarkAllRead::MarkAllRead(std::string upTo) : upTo_(std::move(upTo)) {}

void MarkAllRead::Gather(StoreRecords& store, const SeenKeys& seenKeys,
                         const CriticalPattern* critical) {
  std::size_t hint = 0;
  store.ForEachMessage([&](const MessageRecord& message) {
    if (message.key > upTo_ || seenKeys.ContainsAscending(message.key, &hint)) return;
    candidates_.push_back(Candidate{std::string(message.key),
                                    critical != nullptr ? std::string(message.text) : std::string(),
                                    critical == nullptr});
  });
  gathered_ = true;
}

void MarkAllRead::GatherKnown(StoreRecords& store, const std::vector<IndexedKey>& unheard,
                              const CriticalPattern* critical) {
  for (const IndexedKey& entry : unheard) {
    // With an expression active, an entry flagged neither kNotMarked nor kUnknown takes neither
    // branch and so stays waiting.
    if (critical == nullptr || entry.flag == CriticalFlag::kNotMarked) {
      candidates_.push_back(Candidate{entry.key, std::string(), true});
    } else if (entry.flag == CriticalFlag::kUnknown) {
      // The lookup key is the message key plus one NUL byte; appending a "\0" literal would add
      // nothing.
      std::optional<std::string> text = store.MessageText(entry.key + std::string(1, '\0'));
      if (text) candidates_.push_back(Candidate{entry.key, std::move(*text), false});
    }
  }
  gathered_ = true;
}

void MarkAllRead::Match(const CriticalPattern* critical) {
  if (critical != nullptr) {
    candidates_.erase(std::remove_if(candidates_.begin(), candidates_.end(),
                                     [critical](const Candidate& c) {
                                       return !c.judged && critical->Marks(c.text);
                                     }),
                      candidates_.end());
  }
  // Swapping with an empty string gives the buffer back, which clear() need not do.
  for (Candidate& candidate : candidates_) std::string().swap(candidate.text);
}

std::vector<std::string> MarkAllRead::Apply(SeenKeys* seenKeys, const std::string& firstKey) const {
  std::vector<std::string> added;
  // No key sorts below an empty string, so without this return every candidate would pass the age
  // check.
  if (firstKey.empty()) return added;
  std::size_t hint = 0;
  for (const Candidate& candidate : candidates_) {
    // Messages are only ever deleted from the oldest on.
    if (candidate.key < firstKey || seenKeys->ContainsAscending(candidate.key, &hint)) continue;
    seenKeys->Insert(candidate.key);
    added.push_back(candidate.key);
  }
  return added;
}

}  // namespace heraldix
