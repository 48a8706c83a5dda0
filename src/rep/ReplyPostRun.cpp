// Posting one upload's replies: under the lock of the record of posted
// replies, each reply checked on its own, remembered before and after it is
// published, and told to the caller and the log once the lock is let go.
#include <algorithm>
#include <set>

#include "base/Log.h"
#include "config/HostFiles.h"
#include "config/SiteConfig.h"
#include "door/Door.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "rep/Reply.h"

namespace {

// Another line posts a packet of a few hundred replies in a few seconds.
constexpr int kPostLockWaitMs = 30000;
constexpr size_t kDigestBytes = 16;
constexpr size_t kStoredDigestBytes = 8;

// A record: the state byte, the day it was posted (days since 1970, 24
// bits), then the caller's key, the reply's digest, the area, the first
// number the search for its number began at, and a digest of the stored
// message itself, by which a reply caught between its publishing and its
// record being marked is found again.
constexpr size_t kStateAt = 0;
constexpr size_t kDayAt = 1;
constexpr size_t kCallerAt = 4;
constexpr size_t kDigestAt = kCallerAt + kDigestBytes;
constexpr size_t kAreaAt = kDigestAt + kDigestBytes;
constexpr size_t kFirstAt = kAreaAt + 2;
constexpr size_t kStoredAt = kFirstAt + 2;
static_assert(kStoredAt + kStoredDigestBytes == kPostRecordSize);

constexpr uint8_t kPending = 'P';  // about to be published
constexpr uint8_t kPosted = 'D';
constexpr uint8_t kVoid = 'X';  // never published

// A reader keeps old replies for weeks, not years: a record older than this
// is let go when the file is made smaller.
constexpr uint32_t kKeepDays = 400;
// The file is made smaller only when that frees a good share of it.
constexpr size_t kCompactAtLeast = 1000;

bool WriteAt(File& file, int64_t position, const void* data, size_t size);

uint32_t Today() { return static_cast<uint32_t>(CalendarTime() / (24 * 60 * 60)); }

uint32_t DayOf(const uint8_t* record) {
  return record[kDayAt] | static_cast<uint32_t>(record[kDayAt + 1]) << 8 |
         static_cast<uint32_t>(record[kDayAt + 2]) << 16;
}

bool Spent(const uint8_t* record, uint32_t today) {
  return record[kStateAt] != kPosted || DayOf(record) + kKeepDays < today;
}

// Drops the records of replies never published and those past their time,
// moving each kept one towards the start: a record is written only over one
// already moved or dropped, so a line that ends in the middle leaves every
// kept record at least once (a second copy only repeats what it says).
// Returns the new end.
int64_t Compact(File& file, std::vector<uint8_t>& records, int64_t end) {
  const uint32_t today = Today();
  size_t spent = 0;
  for (int64_t at = 0; at < end; at += static_cast<int64_t>(kPostRecordSize))
    spent += Spent(records.data() + at, today);
  const size_t count = static_cast<size_t>(end) / kPostRecordSize;
  if (spent < kCompactAtLeast || spent * 4 < count) return end;
  int64_t kept = 0;
  for (int64_t at = 0; at < end; at += static_cast<int64_t>(kPostRecordSize)) {
    const uint8_t* record = records.data() + at;
    if (Spent(record, today)) continue;
    if (kept != at) {
      if (!WriteAt(file, kept, record, kPostRecordSize)) return end;
      std::copy(record, record + kPostRecordSize, records.begin() + kept);
    }
    kept += static_cast<int64_t>(kPostRecordSize);
  }
  return FileTruncate(file, kept) ? kept : end;
}

std::string CallerKey() {
  std::string name;
  for (char c : HostUser().name) name += ToUpperAscii(c);
  const std::vector<uint8_t> digest = Sha256(name);
  return std::string(digest.begin(), digest.begin() + kDigestBytes);
}

std::string Key(const std::vector<uint8_t>& digest, size_t size) {
  return std::string(digest.begin(), digest.begin() + size);
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  File file;
  if (FileOpen(file, path, FileMode{}) != OpenResult::Ok) return false;
  const int64_t size = FileSize(file);
  bytes.assign(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  bytes.resize(FileReadUpTo(file, bytes.data(), bytes.size()));
  FileClose(file);
  return true;
}

bool WriteAt(File& file, int64_t position, const void* data, size_t size) {
  return FileSeek(file, position) && FileWriteThrough(file, data, size);
}

// A reply whose record says it was about to be published when its line
// ended: whether the area holds it, by the digest of its stored bytes,
// among the messages from the number its search began at.
bool FoundPublished(const uint8_t* record, PostingCache& cache) {
  const uint16_t conference = GetLe16(record + kAreaAt);
  const uint16_t first = GetLe16(record + kFirstAt);
  const PostingArea* area = LookUpPostingArea(conference, cache);
  if (!area) return false;
  const std::string wanted(reinterpret_cast<const char*>(record + kStoredAt), kStoredDigestBytes);
  std::string bytes;
  for (auto it = area->names.lower_bound(first); it != area->names.end(); ++it) {
    if (ReadWholeFile(area->record.path + it->second, bytes) &&
        Key(Sha256(bytes), kStoredDigestBytes) == wanted)
      return true;
  }
  return false;
}

std::string ReplyLine(size_t index, const ReplyReport& report) {
  std::string where = Format("area %u", static_cast<unsigned>(report.area));
  std::string what = ReplyOutcomeText(report.outcome);
  if (report.outcome == ReplyOutcome::Posted) {
    what = report.netmailTo.empty()
               ? Format("posted in %s as #%u", where.c_str(), static_cast<unsigned>(report.number))
               : Format("posted as netmail to %s in %s as #%u", report.netmailTo.c_str(), where.c_str(),
                        static_cast<unsigned>(report.number));
  } else {
    what = where + ": " + what;
  }
  return Format("Reply %u to %s, \"%s\": %s", static_cast<unsigned>(index + 1), report.to.c_str(),
                report.subject.c_str(), what.c_str());
}

// The number the caller knows the reply by.
size_t NumberOf(const std::vector<ReplyMessage>& replies, size_t index) {
  return replies[index].number != 0 ? replies[index].number : index + 1;
}

}  // namespace

bool PostReplyPacket(const std::vector<ReplyMessage>& replies, std::vector<ReplyReport>& reports) {
  reports.clear();
  File file;
  FileMode mode;
  mode.access = FileAccess::ReadWrite;
  mode.create = true;
  mode.share = FileShare::DenyWrite;
  // Held for the whole posting: two lines never post the same caller's
  // replies at once, and the numbers found once per area stay good.
  if (FileOpenRetry(file, kPostRecordFileName, mode, kPostLockWaitMs) != OpenResult::Ok) return false;
  const int64_t size = FileSize(file);
  std::vector<uint8_t> records(size > 0 ? static_cast<size_t>(size) : 0);
  records.resize(FileReadUpTo(file, records.data(), records.size()));
  // A record cut short by a line that ended while writing it is written over.
  int64_t end = static_cast<int64_t>(records.size() / kPostRecordSize * kPostRecordSize);

  const std::string caller = CallerKey();
  PostingCache cache;
  for (int64_t at = 0; at < end; at += static_cast<int64_t>(kPostRecordSize)) {
    uint8_t* record = records.data() + at;
    if (record[kStateAt] != kPending) continue;
    const uint8_t state = FoundPublished(record, cache) ? kPosted : kVoid;
    if (WriteAt(file, at + static_cast<int64_t>(kStateAt), &state, 1)) record[kStateAt] = state;
  }
  end = Compact(file, records, end);
  std::set<std::string> posted;
  for (int64_t at = 0; at < end; at += static_cast<int64_t>(kPostRecordSize)) {
    const uint8_t* record = records.data() + at;
    if (record[kStateAt] == kPosted &&
        std::string(reinterpret_cast<const char*>(record + kCallerAt), kDigestBytes) == caller)
      posted.insert(std::string(reinterpret_cast<const char*>(record + kDigestAt), kDigestBytes));
  }

  const size_t most = Site().maxReplies;
  for (size_t i = 0; i < replies.size(); ++i) {
    const ReplyMessage& reply = replies[i];
    if (i >= most) {
      ReplyReport report;
      report.outcome = ReplyOutcome::TooMany;
      report.area = reply.conference;
      reports.push_back(report);
      continue;
    }
    const std::string digest = Key(ReplyDigest(reply), kDigestBytes);
    if (posted.count(digest) != 0) {
      ReplyReport report;
      report.outcome = ReplyOutcome::AlreadyPosted;
      report.area = reply.conference;
      report.to = StorableFieldText(reply.to.empty() ? std::string("All") : reply.to);
      report.subject = StorableFieldText(reply.subject);
      reports.push_back(report);
      continue;
    }
    ReplyReport report = PrepareReply(reply, cache);
    if (report.outcome == ReplyOutcome::Posted) {
      // Remembered as pending first: a line that ends before the mark below
      // leaves what the next upload needs to tell whether it was posted.
      uint8_t record[kPostRecordSize] = {};
      record[kStateAt] = kPending;
      const uint32_t today = Today();
      record[kDayAt] = static_cast<uint8_t>(today), record[kDayAt + 1] = static_cast<uint8_t>(today >> 8);
      record[kDayAt + 2] = static_cast<uint8_t>(today >> 16);
      std::copy(caller.begin(), caller.end(), record + kCallerAt);
      std::copy(digest.begin(), digest.end(), record + kDigestAt);
      PutLe16(record + kAreaAt, report.area);
      PutLe16(record + kFirstAt, static_cast<uint16_t>(std::min<uint32_t>(report.firstTried, 0xFFFF)));
      const std::string stored = Key(
          Sha256(std::string_view(reinterpret_cast<const char*>(report.stored.data()), report.stored.size())),
          kStoredDigestBytes);
      std::copy(stored.begin(), stored.end(), record + kStoredAt);
      if (!WriteAt(file, end, record, sizeof record)) {
        report.outcome = ReplyOutcome::WriteFailed;
      } else {
        PublishReply(report, cache);
        const uint8_t state = report.outcome == ReplyOutcome::Posted ? kPosted : kVoid;
        WriteAt(file, end, &state, 1);
        end += static_cast<int64_t>(kPostRecordSize);
        if (state == kPosted) posted.insert(digest);
      }
    }
    report.stored.clear();
    reports.push_back(std::move(report));
  }
  FileClose(file);
  return true;
}

void PostRepliesAndTell(const std::vector<ReplyMessage>& replies, size_t named) {
  std::vector<ReplyReport> reports;
  DoorPuts("\r\n");
  // The posting may wait for another line's: what the caller was told of
  // the packet so far is on the screen meanwhile.
  DoorShowNow();
  if (!PostReplyPacket(replies, reports)) {
    DoorPuts(
        Format("The replies cannot be posted now (%s cannot be opened; another line may be posting). "
               "Nothing was posted.\r\n",
               kPostRecordFileName));
    LogLine(Format("Reply packet not posted: %s cannot be opened", kPostRecordFileName), '!');
    return;
  }
  unsigned posted = 0;
  for (size_t i = 0; i < reports.size(); ++i) {
    const ReplyReport& report = reports[i];
    if (report.outcome == ReplyOutcome::TooMany) {
      // One line for all of them: a packet of thousands is not told one by one.
      const std::string line =
          Format("Replies %u to %u: refused: this system takes at most %u replies in one packet",
                 static_cast<unsigned>(NumberOf(replies, i)),
                 static_cast<unsigned>(NumberOf(replies, reports.size() - 1)),
                 static_cast<unsigned>(Site().maxReplies));
      DoorPuts(line + "\r\n");
      LogLine(line, '#');
      break;
    }
    if (report.outcome == ReplyOutcome::Posted) ++posted;
    const std::string line = ReplyLine(NumberOf(replies, i) - 1, report);
    DoorPuts(line + "\r\n");
    LogLine(line, '#');
  }
  DoorPuts(Format("\r\n%u of %u replies posted.\r\n", posted,
                  static_cast<unsigned>(std::max(named, replies.size()))));
}
