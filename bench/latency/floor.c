/* The floor of a run's cost: one process that does the file work of a login or a
 * logout and nothing else, written as plainly as C allows. With "update": lock the
 * binary log, read its 400 bytes, measure the files the track file names, rewrite
 * the 400 bytes and flush them to the disk, append one line to the text log, and
 * print a panel's worth of text. With "read", the work of an info: take a shared
 * lock, read the 400 bytes, print the panel. "start" only starts and ends.
 *
 *   floor update|read|start BASE */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { record_size = 400 };

static long long tracked_size(const char *track_name) {
  FILE *f = fopen(track_name, "r");
  if (f == NULL) return 0;
  long long total = 0;
  char line[256];
  while (fgets(line, sizeof line, f) != NULL) {
    if (line[0] == '/' || line[0] == '\n') continue;
    line[strcspn(line, ";\r\n")] = '\0';
    struct stat st;
    if (stat(line, &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
  }
  fclose(f);
  return total;
}

static void print_panel(void) {
  static const char row[] =
      "  |                                                                      |\n";
  char panel[10 * sizeof row];
  size_t n = 0;
  for (int i = 0; i < 9; ++i) {
    memcpy(panel + n, row, sizeof row - 1);
    n += sizeof row - 1;
  }
  if (write(1, panel, n) < 0) return;
}

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  if (strcmp(argv[1], "start") == 0) return 0;
  int update = strcmp(argv[1], "update") == 0;
  char name[4096];
  snprintf(name, sizeof name, "%s.td", argv[2]);
  int fd = open(name, update ? O_RDWR : O_RDONLY);
  if (fd < 0 || flock(fd, update ? LOCK_EX : LOCK_SH) != 0) return 1;
  unsigned char record[record_size];
  if (pread(fd, record, record_size, 0) != record_size) return 1;
  if (update) {
    snprintf(name, sizeof name, "%s.trk", argv[2]);
    long long size = tracked_size(name);
    record[16]++;
    if (pwrite(fd, record, record_size, 0) != record_size || fsync(fd) != 0) return 1;
    snprintf(name, sizeof name, "%s.log", argv[2]);
    int log = open(name, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (log < 0) return 1;
    char line[128];
    int n = snprintf(line, sizeof line,
                     "    1 login   floor                          09:15:00   03/01/96   %lld\r\n",
                     size);
    if (write(log, line, (size_t)n) != n || close(log) != 0) return 1;
  }
  close(fd);
  print_panel();
  return 0;
}
