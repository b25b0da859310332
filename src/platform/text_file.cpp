// Text mode reading through one fixed buffer: CRs dropped, Ctrl-Z the end.
#include "platform/text_file.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_path.h"

namespace {

constexpr char ctrl_z = 26;

enum class Fill { more, end, error };

// Refills the buffer. After the end or a read error the file reads as ended.
Fill refill(TextFile &f) {
  if (f.ended) return Fill::end;
  const long n = f.disk->read_text(f.fd, f.buf);
  if (n <= 0) {
    f.ended = true;
    return n == 0 ? Fill::end : Fill::error;
  }
  f.pos = 0;
  f.len = static_cast<int>(n);
  return Fill::more;
}

}  // namespace

bool text_open(TextFile &f, ScanDisk &disk, const std::string &dos_name) {
  f.disk = &disk;
  f.fd = disk.open_text(dos_to_host(disk, dos_name)).fd;
  f.ended = false;
  f.pos = f.len = 0;
  return f.fd >= 0;
}

namespace {

// Copies [from, to) to line + n with every CR dropped; gives the new n.
int copy_without_cr(const char *from, const char *to, char *line, int n) {
  while (from < to) {
    const auto *cr = static_cast<const char *>(std::memchr(from, '\r', std::size_t(to - from)));
    const char *part_end = cr != nullptr ? cr : to;
    std::memcpy(line + n, from, std::size_t(part_end - from));
    n += static_cast<int>(part_end - from);
    from = cr != nullptr ? cr + 1 : to;
  }
  return n;
}

}  // namespace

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
    // At most as many characters as there is room for, up to the line feed;
    // the CRs among them are dropped, so the next pass of the loop may take more.
    const char *src = f.buf + f.pos;
    const std::size_t take = std::min(std::size_t(f.len - f.pos), std::size_t(room - n));
    const auto *lf = static_cast<const char *>(std::memchr(src, '\n', take));
    const char *end = lf != nullptr ? lf + 1 : src + take;
    const auto *z = static_cast<const char *>(std::memchr(src, ctrl_z, std::size_t(end - src)));
    n = copy_without_cr(src, z != nullptr ? z : end, line, n);
    if (z != nullptr) {
      f.ended = true;
      end = f.buf + f.len;
    }
    line_end = z != nullptr || lf != nullptr;
    f.pos = static_cast<int>(end - f.buf);
  }
  line[n] = '\0';
  return n > 0 || size == 1;
}

void text_close(TextFile &f) {
  if (f.fd >= 0) f.disk->close(f.fd);
  f.fd = -1;
}
