// The seam between the capture run and the mail formats: the run chooses
// the messages (reading, retries, the scan and privacy rules, the limits, the
// lastread bookkeeping, the progress table on the caller's screen) and hands
// each chosen one to the writer of the caller's format, which alone knows its
// files. One writer per format, each a module of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "msgbase/MessageBase.h"
#include "platform/CharacterSet.h"
#include "platform/Files.h"

// A stored message's text as a writer takes it, a piece at a time: the text
// that came with the header, and for a text longer than the buffer the
// later pieces, read from the file only as they are asked for. Every writer
// reads the text through here, so whatever must be done to a stored text as
// it is read is done once for every format.
//
//   for (bool last = false, seenBy = false; !last && !seenBy;) {
//     const size_t length = text.Next(last);
//     ... RenderMessageBody(text.Bytes(), length, out, room, &seenBy) ...
//     text.Done(length);
//   }
//
// Each piece ends where the text can be cut so that the pieces rendered one
// after another give what the whole text would.
class LongText {
 public:
  // `bytes` holds the `length` bytes read with the header, in a buffer of
  // kMessageTextBufferSize; `longName` names the stored file when the text
  // filled that buffer and may go on ("" when it cannot). The pieces come
  // in code page 437, converted in the buffer from `set`.
  LongText(uint8_t* bytes, size_t length, const std::string& longName,
           CharacterSet set = CharacterSet::Cp437);
  ~LongText();
  LongText(const LongText&) = delete;
  LongText& operator=(const LongText&) = delete;

  // The next piece, at Bytes(): its length, and whether it is the last.
  size_t Next(bool& last);
  const uint8_t* Bytes() const { return text_; }
  // The piece of `length` bytes is written: the rest moves to the front.
  void Done(size_t length);

 private:
  void Convert();

  File file_;
  const std::string* longName_;
  uint8_t* text_;
  size_t have_;
  size_t converted_ = 0;  // of the bytes held, those in code page 437
  size_t readFrom_;       // where the next read begins in the stored file
  CharacterSet set_;
  bool atEnd_;
};

// One message the run chose, as the writer takes it.
struct CapturedMessage {
  uint16_t number;
  const AreaEntry& entry;      // its area; `highMessage` is the area's highest
  const StoredHeader& header;  // decoded; its fields point into the bytes read
  bool isPrivate;
  bool personal;  // addressed to the caller
  LongText& text;
};

// The first write of the run that failed: which file (as the caller and the
// sysop are to be told of it), and the system's error number. A capture with
// a failed write is no capture: the run reports it the same way for every
// writer, and the writer removes what it made.
struct CaptureWriteFailure {
  bool failed = false;
  std::string file;
  int error = 0;
};

class CaptureWriter {
 public:
  virtual ~CaptureWriter() = default;

  // The run begins at `now` (calendar time): the writer makes its files and
  // writes their openings. A file or folder that cannot be made at all is
  // fatal here, as the captured text file always was; a write that fails is
  // noted in Failure().
  virtual void BeginRun(int64_t now) = 0;
  // An area with new messages begins (its AREA.DAT record as read for the
  // run), before the run shows its row of the progress table.
  virtual void BeginArea(const AreaEntry& entry, const AreaRecord& record) = 0;
  // One message: Captured, WriteFailed (noted in Failure()), or, for a
  // writer with a size limit, PacketFull (nothing of it written; it and the
  // rest wait for the next call).
  virtual CaptureResult TakeMessage(const CapturedMessage& message) = 0;
  // The area is done: `count` messages counted on its row (the captured and
  // the private ones passed over) and the numbers of the caller's personal
  // ones. Not called after a message whose write failed.
  virtual void EndArea(const AreaEntry& entry, uint16_t count, const std::vector<uint16_t>& personal) = 0;
  // The run is done: `captured` messages in all. The writer closes and
  // completes its files unless a write failed before.
  virtual void FinishRun(uint16_t captured) = 0;
  // What a failed run leaves: the writer's files removed.
  virtual void Discard() = 0;

  // The first write that failed so far; `failed` false while none has.
  virtual const CaptureWriteFailure& Failure() const = 0;
  // Whether the caller keeps the messages they wrote themselves: an offline
  // reader does, so they stay out of its packet (the same reply coming back
  // in the next packet would only be read twice).
  virtual bool CallerKeepsOwnMessages() const = 0;
  // Whether the caller's screen tells the number of personal messages of an
  // area below its row.
  virtual bool TellsPersonalCount() const = 0;
  // The files of the packet made, by name in its folder; none for a format
  // that makes no packet.
  virtual std::vector<std::string> PacketFiles() const = 0;
};

// The writers. The text writer makes the captured text file with its
// statistics file and subject summary; given `messagesOnly`, it writes each
// message into that open file and makes no file of its own (the form the
// tests and the reply poster's check read messages back with).
std::unique_ptr<CaptureWriter> MakeTextCaptureWriter(File* messagesOnly = nullptr);
// The QWK writer makes the packet's files in QwkFolderName().
std::unique_ptr<CaptureWriter> MakeQwkCaptureWriter();
// The Blue Wave writer makes the packet's files in QwkFolderName() too.
std::unique_ptr<CaptureWriter> MakeBlueWaveCaptureWriter();

// A bulletin of the sysop's (QwkWelcome, QwkNews, QwkGoodbye) as a packet
// takes it, read whole; false, logged and noted for the sysop, when it
// cannot be read or is larger than a bulletin may be (1 MB); false too for
// none named. `kind` names the packet's format for the sysop.
bool ReadPacketBulletin(const std::string& source, const char* kind, std::string& bytes);

// Reads message `number` of the area, applies the run's rules to it (flags,
// the area's scan in `context`, the writer's own-message rule) and hands it
// to `writer`; CaptureResult::Captured when the writer took it.
CaptureResult CaptureMessage(uint16_t number, int flags, CaptureWriter& writer, const AreaEntry& entry,
                             CaptureContext& context);
