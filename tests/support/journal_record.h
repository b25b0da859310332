// Binary log fixtures: the image a fresh journal must have, made byte by byte
// here so that it checks the program's own image, and files of any record.
#pragma once

#include <string>
#include <vector>

#include "tesseda/tesseda.h"

// The 400 bytes that create writes with these stamps ("MM/DD/YY", "HH:MM:SS").
std::string new_journal_image(const std::string &date, const std::string &time);

// The file image of a record, with its checksum stored.
std::string record_image(Data d);

// The sum over the checksum's range of an image, computed here by itself.
std::uint32_t image_sum(const std::string &image);

// The record that a binary log file holds (a short file reads as far as it goes).
Data record_of_file(const std::string &path);

// The lines of a text log, each without its CR LF (an unended last line is
// left out).
std::vector<std::string> log_lines(const std::string &log);
// Whether a line of a text log is an entry line: its number, then "login" or
// "logout" from the seventh column on.
bool is_entry_line(const std::string &line);
// Whether a line of a text log opens a title block (" Text log for ...").
bool is_title_line(const std::string &line);
// How many title blocks a text log holds.
int title_blocks(const std::string &log);
// The entry numbers that one line of a text log names: an entry line's own, or
// those of a note of entries whose lines were lost; none for other lines.
std::vector<long> entry_numbers_of_line(const std::string &line);
// The entry numbers that a text log names, in order: those of its entry lines
// and of its notes of entries whose lines were lost.
std::vector<long> entry_numbers(const std::string &log);
// The numbers 1 to n: what entry_numbers gives for a journal of n entries
// whose text log holds them all.
std::vector<long> numbers_up_to(long n);
