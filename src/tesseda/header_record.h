// The binary log: the record's byte image and the procedures that read and write it.
#pragma once

#include <span>

#include "tesseda/tesseda.h"

// The one place where the 400-byte little-endian image is made and read.
void data_to_image(const Data &d, std::span<unsigned char, data_image_size> image);
void data_from_image(std::span<const unsigned char, data_image_size> image, Data &d);

enum class RecordRead { ok, cannot_open, corrupt };

// Opens file.log_name (read only with a shared lock, or for update with an
// exclusive lock held until close_record), reads the 400 bytes into dat and
// verifies the checksum. A short file is corrupt. On ok, *fd is the open file;
// otherwise nothing stays open.
RecordRead read_record(bool for_update, int *fd);

// Stores the checksum into dat and rewrites the first 400 bytes in place,
// flushed to the disk. False when the write or the flush failed.
bool rewrite_record(int fd);

// Closes a file from read_record, releasing its lock. False when the close failed.
bool close_record(int fd);

// Stores the checksum and writes dat as the whole new binary log: a temporary
// file beside it, flushed and renamed over the name. False when anything failed;
// an existing binary log is then left as it was and no temporary file remains.
bool write_new_record();

// The current date text (MM/DD/YY) and time text (HH:MM:SS) into the first
// nine bytes of a record field; the last three bytes keep what they held.
void stamp_date(char (&field)[12]);
void stamp_time(char (&field)[12]);
