// Reading a text file as DOS text mode does: every CR dropped, a Ctrl-Z ends the
// file. Memory stays fixed whatever the file's size.
#pragma once

#include <string>

#include "platform/scan_disk.h"

struct TextFile {
  ScanDisk *disk = nullptr;
  int fd = -1;
  bool ended = false;
  char buf[4096];
  int pos = 0, len = 0;
};

// Opens the file of a DOS name for reading, by the open rules of the journal's
// files, through the disk's reads; false when it cannot be opened.
bool text_open(TextFile &f, ScanDisk &disk, const std::string &dos_name);
// As fgets: at most size - 1 characters of a line, the line feed kept, a zero
// after them. False at the end of the file or on a read error.
bool text_gets(TextFile &f, char *line, int size);
void text_close(TextFile &f);
