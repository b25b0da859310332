// Text mode reading through one fixed buffer: CRs dropped, Ctrl-Z the end.
#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_file.h"

namespace {

constexpr char ctrl_z = 26;

enum class Fill { more, end, error };

// Refills the buffer. After the end or a read error the file reads as ended.
Fill refill(TextFile &f) {
  if (f.ended) return Fill::end;
  ssize_t n;
  do n = read(f.fd, f.buf, sizeof f.buf);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    f.ended = true;
    return n == 0 ? Fill::end : Fill::error;
  }
  f.pos = 0;
  f.len = static_cast<int>(n);
  return Fill::more;
}

}  // namespace

bool text_open(TextFile &f, const std::string &dos_name) {
  f.fd = dos_open(dos_name, O_RDONLY);
  f.ended = false;
  f.pos = f.len = 0;
  return f.fd >= 0;
}

bool text_gets(TextFile &f, char *line, int size) {
  if (size <= 0 || f.fd < 0) return false;
  const int room = size - 1;
  int n = 0;
  bool line_end = false;
  while (n < room && !line_end) {
    if (f.pos == f.len) {
      const Fill got = refill(f);
      if (got == Fill::error) return false;  // as fgets: the part line is not given
      if (got == Fill::end) break;
    }
    const char *src = f.buf + f.pos;
    const char *const src_end = f.buf + f.len;
    while (src < src_end && n < room) {
      const char c = *src++;
      if (c == '\r') continue;
      if (c == ctrl_z) {
        f.ended = true;
        src = src_end;
        line_end = true;
        break;
      }
      line[n++] = c;
      if (c == '\n') {
        line_end = true;
        break;
      }
    }
    f.pos = static_cast<int>(src - f.buf);
  }
  line[n] = '\0';
  return n > 0 || size == 1;
}

void text_close(TextFile &f) {
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
}
