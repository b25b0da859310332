// The binary log: the record's byte image and the procedures that read and write it.
#pragma once

#include <array>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/dos_file.h"

#include "tesseda/tesseda.h"

// The one place where the 400-byte little-endian image is made and read.
void data_to_image(const Data &d, std::span<unsigned char, data_image_size> image);
void data_from_image(std::span<const unsigned char, data_image_size> image, Data &d);

enum class RecordRead { ok, cannot_open, corrupt };

using RecordImage = std::array<unsigned char, data_image_size>;

// The binary log as a routine holds it open: its descriptor, and the host path
// it was opened by, which its lock follows.
struct RecordFile {
  int fd = -1;
  std::string path;
};

// The one way the record is opened and locked: file.log_name opened (unless r
// is open already) read only or, for update, for reading and writing, then
// locked as asked, until journal_close. False (nothing left open) with the
// reason in why.
bool lock_record(JournalFiles &j, RecordFile &r, bool for_update, Lock how, Reason &why);

// The record opened and locked (or, on a file r holds open, locked again and read
// afresh), its 400 bytes read into dat and verified; *seen gets the image as
// read, where given. A short file, an all-zero record and a wrong checksum are
// corrupt. On ok, r holds the file open and locked; otherwise nothing stays
// open, and for cannot_open why says what failed. Under a shared lock that may
// miss a writer on another machine, a record that fails its check is read
// again before it counts as corrupt.
RecordRead read_record(JournalFiles &j, RecordFile &r, bool for_update, Lock how,
                       RecordImage *seen, Reason &why);

// The image of dat with its checksum stored (dat.check_sum set too).
RecordImage image_with_check_sum();
// Writes the image over the first 400 bytes in place and flushes it to the disk.
// False when the write or the flush failed.
bool rewrite_record(JournalFiles &j, const RecordFile &r, const RecordImage &image, Reason &why);

// The record of an open binary log read into dat and verified, the file left
// open: the old journal that a create replaces, for the mend of its history.
RecordRead read_open_record(JournalFiles &j, int fd, Reason &why);

// Stores the checksum and writes dat as the whole new binary log into the new
// file of a replacement begun for file.log_name, flushed; replacement_commit
// then puts it in place. False when the write or the flush failed.
bool write_new_record(JournalFiles &j, Replacement &r, Reason &why);

// The date text (MM/DD/YY) and time text (HH:MM:SS) of one clock reading into
// the first nine bytes of a record's date and time fields; the last three bytes
// of each keep what they held.
void stamp_fields(const ClockReading &now, char (&date)[12], char (&time)[12]);
