// The binary log: the record's byte image and the procedures that read and write it.
#pragma once

#include <array>
#include <span>

#include "platform/dos_file.h"

#include "tesseda/tesseda.h"

// The one place where the 400-byte little-endian image is made and read.
void data_to_image(const Data &d, std::span<unsigned char, data_image_size> image);
void data_from_image(std::span<const unsigned char, data_image_size> image, Data &d);

enum class RecordRead { ok, cannot_open, corrupt };

using RecordImage = std::array<unsigned char, data_image_size>;

// Opens file.log_name (read only with a shared lock, or for update with an
// exclusive lock held until close_record), reads the 400 bytes into dat and
// verifies them. A short file, an all-zero record and a wrong checksum are
// corrupt. On ok, *fd is the open file; otherwise nothing stays open, and for
// cannot_open why says what failed.
RecordRead read_record(JournalFiles &j, bool for_update, int *fd, Reason &why);
// The same for update with the lock asked, on the open file *fd (the lock taken
// again, the record read afresh) or, when *fd is -1, on the file opened anew.
// *seen gets the image as read.
RecordRead read_record_locked(JournalFiles &j, Lock how, int *fd, RecordImage *seen, Reason &why);

// The image of dat with its checksum stored (dat.check_sum set too).
RecordImage image_with_check_sum();
// Writes the image over the first 400 bytes in place and flushes it to the disk.
// False when the write or the flush failed.
bool rewrite_record(JournalFiles &j, int fd, const RecordImage &image, Reason &why);

// Closes a file from read_record, releasing its lock. False when the close failed.
bool close_record(JournalFiles &j, int fd, Reason &why);

// The record of an open binary log read into dat and verified, the file left
// open: the old journal that a create replaces, for the mend of its history.
RecordRead read_open_record(JournalFiles &j, int fd, Reason &why);

// Stores the checksum and writes dat as the whole new binary log into the new
// file of a replacement begun for file.log_name, flushed; replacement_commit
// then puts it in place. False when the write or the flush failed.
bool write_new_record(JournalFiles &j, Replacement &r, Reason &why);

// The current date text (MM/DD/YY) and time text (HH:MM:SS) into the first
// nine bytes of a record field; the last three bytes keep what they held.
void stamp_date(char (&field)[12]);
void stamp_time(char (&field)[12]);
