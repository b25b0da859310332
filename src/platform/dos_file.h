// Opening the journal's files by their DOS names, locks, and durable writes.
#pragma once

#include <span>
#include <string>

// open(2) on the host path of a DOS name; wildcards are taken literally.
// Returns the descriptor or -1.
int dos_open(const std::string &dos_name, int flags, int mode = 0644);

// flock on an open descriptor, waiting while another run holds it.
bool lock_shared(int fd);
bool lock_exclusive(int fd);

// Writes all the bytes at the offset; false on any failure or short write.
bool write_all_at(int fd, std::span<const unsigned char> bytes, long offset);
// Writes all the bytes at the end (the descriptor is open for appending) as one write.
bool append_all(int fd, std::span<const char> bytes);
bool flush_to_disk(int fd);
// Closes the descriptor; false when the close reported a failure.
bool close_file(int fd);

// Replaces the file of a DOS name with the bytes: a temporary file in the same
// directory, written, flushed and renamed over the name. False when anything
// failed; the old file is then as it was and no temporary file is left.
bool replace_file(const std::string &dos_name, std::span<const unsigned char> bytes);
