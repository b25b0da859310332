#include "platform/key_decoder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/config.h"
#include "platform/keys.h"
#include "support/test_context.h"

namespace {

// Every code the bytes give, up to and including the end of input.
std::vector<int> decode_all(const std::string &bytes, bool terminal = false) {
  // The source ignores the timeout and never answers no_byte, so here a sequence is cut short only
  // by the end of input.
  std::size_t pos = 0;
  KeyDecoder d{[&](int) {
    return pos < bytes.size() ? int(static_cast<unsigned char>(bytes[pos++])) : end_of_input;
  }};
  d.terminal = terminal;
  std::vector<int> codes;
  // The bound stops a decoder that keeps giving codes without ever reporting the end; the
  // comparison then fails instead of the loop running on.
  for (int i = 0; i < 100; ++i) {
    codes.push_back(next_key(d));
    if (codes.back() == end_of_input) break;
  }
  return codes;
}

struct DecodeCase {
  const char *what;
  std::string bytes;
  std::vector<int> codes;  // end_of_input is added
  bool terminal = false;   // read from a terminal's keyboard, not a pipe
};

constexpr bool tty = true;

constexpr int eoi = end_of_input;

const DecodeCase decode_cases[] = {
    {"ordinary characters", "a1~", {'a', '1', '~'}},
    {"Ctrl-C is a key", "\x03", {3}},
    {"bytes from 128 up", "\xe3\xff", {0xe3, 0xff}},
    {"DEL and Ctrl-H are Backspace", "\x7f\x08", {8, 8}},
    {"CR and LF are Enter", "\r\n", {13, 13}},
    {"xterm CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
    {"CSI and SS3 Home and End", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
    {"VT220 and Linux console Home and End", "\x1b[1~\x1b[4~", {0, 71, 0, 79}},
    {"rxvt Home and End", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
    {"Insert and Delete", "\x1b[2~\x1b[3~", {0, 82, 0, 83}},
    {"unknown CSI swallowed whole", "\x1b[15;2~x", {'x'}},
    {"modified arrow swallowed", "\x1b[1;5Ax", {'x'}},
    {"private CSI swallowed", "\x1b[?1;2cx", {'x'}},
    {"CSI with intermediate swallowed", "\x1b[2 qx", {'x'}},
    {"Linux console function key swallowed", "\x1b[[Ax", {'x'}},
    {"unknown SS3 swallowed", "\x1bOPx", {'x'}},
    {"endless parameters swallowed", "\x1b[" + std::string(5000, '2') + "~x", {'x'}},
    {"CSI broken by a control byte", "\x1b[1\rx", {13, 'x'}},
    {"zero and a scan code pass unchanged", std::string("\0\x7f\0\x1b\0", 5), {0, 127, 0, 27, 0}},
    {"lone Esc at the end", "\x1b", {27}},
    {"Esc then another byte", "\x1bx", {27, 'x'}},
    {"Esc Esc sequence", "\x1b\x1b[A", {27, 0, 72}},
    {"sequence cut off by the end", "\x1b[1", {}},
    {"SS3 cut off by the end", "\x1bO", {}},
    {"nothing at all", "", {}},
    {"X10 mouse report", "\x1b[M !!y", {'y'}},
    {"X10 mouse report with control and high bytes", "\x1b[M\x03\xff\x1by", {'y'}},
    {"X10 mouse report in UTF-8 mode", "\x1b[M \xc3\xa1\xc2\x80y", {'y'}},
    {"X10 last coordinate a lead byte alone", "\x1b[M !\xc3y", {'y'}},
    {"X10 mouse report on a terminal", "\x1b[M#5'y", {'y'}, tty},
    {"X10 mouse report cut off by the end", "\x1b[M ", {}},
    {"SGR mouse press and release", "\x1b[<0;12;5M\x1b[<0;12;5my", {'y'}},
    {"SGR mouse wheel far out", "\x1b[<65;1200;340M5", {'5'}},
    {"SGR mouse report of endless digits", "\x1b[<0;" + std::string(3000, '4') + "Mn", {'n'}},
    {"urxvt mouse report", "\x1b[32;12;5My\x1b[35;1;1Mn", {'y', 'n'}},
    {"mouse report cut off by the end", "\x1b[<0;12;", {}},
    {"cursor position report swallowed", "\x1b[12;40Ry", {'y'}},
    {"Alt with a key on a terminal", "\x1byn", {'n'}, tty},
    {"Alt with a digit on a terminal", "\x1b" "5\x1b" "4", {}, tty},
    {"Alt with a control key on a terminal", "\x1b\r7", {'7'}, tty},
    {"Alt with an arrow on a terminal", "\x1b\x1b[Ay", {'y'}, tty},
    {"two Escs alone on a terminal are one Esc", "\x1b\x1b", {27}, tty},
    {"two Escs and a key on a terminal", "\x1b\x1bx", {27, 'x'}, tty},
    {"lone Esc at the end on a terminal", "\x1b", {27}, tty},
    {"keys sequences unchanged on a terminal", "\x1b[A\x1bOF\x1b[3~", {0, 72, 0, 79, 0, 83}, tty},
    {"Esc then a key in a pipe", "\x1byn", {27, 'y', 'n'}},
    // A terminal's reply string is swallowed whole; from a pipe its Esc is Esc.
    {"reply string on a terminal", "\x1bP1$r2 q\x1b\\y", {'y'}, tty},
    {"reply string of any length on a terminal", "\x1bP" + std::string(3000, '1') + "\x1b\\y", {'y'}, tty},
    {"reply string ended by another Esc", "\x1bP1$r\x1bny", {'n', 'y'}, tty},
    {"Alt with P on a terminal", "\x1bP", {}, tty},
    {"Esc and P in a pipe", "\x1bP1", {27, 'P', '1'}},
    // A character of several bytes is one key that nothing takes: 0 and a scan
    // code of no key, never the Home or Delete that its bytes are one by one.
    {"fullwidth digit one", "\xef\xbc\x91" "1", {0, 0, '1'}},
    {"katakana a", "\xe3\x82\xa2", {0, 0}},
    {"two-byte and four-byte characters", "\xc3\xa9\xf0\x9f\x98\x80y", {0, 0, 0, 0, 'y'}},
    {"a character on a terminal", "\xe3\x82\xa2n", {0, 0, 'n'}, tty},
    {"lead bytes alone keep the byte rule", "\xe3" "1\xef\xe4", {0xe3, '1', 0xef, 0xe4}},
    {"lead byte with a byte that continues nothing", "\xe3y", {0xe3, 'y'}},
    {"overlong forms and surrogates are single bytes",
     "\xc0\xaf\xe0\x80\xaf\xed\xa0\x80",
     {0xc0, 0xaf, 0xe0, 0x80, 0xaf, 0xed, 0xa0, 0x80}},
    {"above U+10FFFF", "\xf4\x90\x80\x80", {0xf4, 0x90, 0x80, 0x80}},
    {"character cut short is one key", "\xe3\x82y", {0, 0, 'y'}},
    {"character cut short by the end", "\xf0\x9f\x98", {0, 0}},
    {"continuation bytes alone", "\x80\xbf", {0x80, 0xbf}},
    {"Esc inside a character", "\xe3\x1b[A", {0xe3, 0, 72}},
    // A bracketed paste is swallowed whole, markers and all between them.
    {"bracketed paste", "\x1b[200~y\r12\x1b[A\x1b[201~n", {'n'}},
    {"bracketed paste on a terminal", "\x1b[200~yes\x1b[201~n", {'n'}, tty},
    {"paste holding a near end marker", "\x1b[200~\x1b[201\x1b\x1b[20y\x1b[201~n", {'n'}},
    {"paste holding a start marker", "\x1b[200~\x1b[200~y\x1b[201~n", {'n'}},
    {"empty paste", "\x1b[200~\x1b[201~\x1b[201~n", {'n'}},
    {"paste of a character", "\x1b[200~\xef\xbc\x91\x1b[201~", {}},
    {"paste never ended", "\x1b[200~yyy", {}},
    {"large paste", "\x1b[200~" + std::string(100000, 'y') + "\x1b[201~n", {'n'}},
};

TEST(KeyDecoder, SequencesGiveDosCodes) {
  for (const DecodeCase &c : decode_cases) {
    std::vector<int> want = c.codes;
    want.push_back(eoi);
    EXPECT_EQ(decode_all(c.bytes, c.terminal), want) << c.what;
  }
}

TEST(KeyDecoder, CursorPositionReportIsNoticed) {
  for (const std::string bytes :
       {"\x1b[3;1Rx", "\x1b[3;Rx", "\x1b[1;5Ax", "\x1b[999999;999999Rx", "\x1b[1234567;1Rx",
        "\x1b[1;1234567Rx"}) {
    std::size_t pos = 0;
    KeyDecoder d{[&](int) {
      return pos < bytes.size() ? int(static_cast<unsigned char>(bytes[pos++])) : end_of_input;
    }};
    EXPECT_EQ(next_key(d), 'x') << bytes.substr(1);
    // Seven digits are no answer, as for the question's own wait.
    const bool answer = bytes == "\x1b[3;1Rx" || bytes == "\x1b[999999;999999Rx";
    EXPECT_EQ(d.position_reports, answer ? 1 : 0) << bytes.substr(1);
  }
}

// What the reply said is kept for whoever asked.
TEST(KeyDecoder, ReplyStringIsNoticed) {
  const std::string bytes = "\x1bP1$r4 q\x1b\\x";
  std::size_t pos = 0;
  KeyDecoder d{[&](int) {
    return pos < bytes.size() ? int(static_cast<unsigned char>(bytes[pos++])) : end_of_input;
  }};
  d.terminal = true;
  EXPECT_EQ(next_key(d), 'x');
  EXPECT_TRUE(d.reply_seen);
  EXPECT_EQ(d.reply, "1$r4 q");
}

TEST(KeyDecoder, EndOfInputStaysEnded) {
  int asked = 0;
  KeyDecoder d{[&](int) {
    ++asked;
    return end_of_input;
  }};
  EXPECT_EQ(next_key(d), eoi);
  EXPECT_EQ(next_key(d), eoi);
  // The second call is answered from d.ended without asking the source.
  EXPECT_EQ(asked, 1);
}

// A source that gives its bytes and then waits in vain until told to end: what
// a terminal does while nobody types.
TEST(KeyDecoder, TimeoutEndsEscAndCutsSequences) {
  // Captured by reference, so bytes appended later are seen by the same decoder, which reads on
  // from pos.
  std::string bytes;
  std::size_t pos = 0;
  KeyDecoder d{[&](int timeout_ms) {
    if (pos < bytes.size()) return int(static_cast<unsigned char>(bytes[pos++]));
    // A wait without limit, used for the first byte of a key, must end somewhere or the test would
    // hang; a limited wait inside a sequence just runs out.
    return timeout_ms < 0 ? end_of_input : no_byte;
  }};
  bytes = "\x1b";
  EXPECT_EQ(next_key(d), 27);
  bytes += "\x1b[";  // cut off: nothing of it arrives
  EXPECT_EQ(next_key(d), eoi);
}

// A paste whose end marker never comes ends where its source goes quiet; what
// comes after the quiet is keys again.
TEST(KeyDecoder, QuietEndsAPasteWithoutEnd) {
  std::vector<int> bytes;
  for (char c : std::string("\x1b[200~y")) bytes.push_back(static_cast<unsigned char>(c));
  bytes.push_back(no_byte);  // the quiet: a wait with a limit runs out
  bytes.push_back('n');
  std::size_t pos = 0;
  std::vector<int> waits;
  KeyDecoder d{[&](int timeout_ms) {
    waits.push_back(timeout_ms);
    return pos < bytes.size() ? bytes[pos++] : end_of_input;
  }};
  d.terminal = true;
  EXPECT_EQ(next_key(d), 'n');
  ASSERT_GE(waits.size(), 2u);
  EXPECT_EQ(waits[waits.size() - 2], paste_quiet_ms) << "the wait that ended the paste";
}

// Owns both ends. An end closed early is set to -1 so that the destructor does not close the
// descriptor twice.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // Everything is written before it is read, in the same thread, so the text must fit the pipe's
  // buffer or the write would block.
  void write_bytes(const std::string &s) {
    EXPECT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size()));
  }
  void close_write() {
    close(fds[1]);
    fds[1] = -1;
  }
};

TEST(KeyDecoder, PipeWithWriterOpen) {
  Pipe p;
  KeyDecoder d{[&](int timeout_ms) { return fd_next_byte(p.fds[0], timeout_ms); }};
  p.write_bytes("\x1b");  // the writer stays: only the wait can end this Esc
  EXPECT_EQ(next_key(d), 27);
  p.write_bytes("\x1b[B7");
  EXPECT_EQ(next_key(d), 0);
  EXPECT_EQ(next_key(d), 80);
  EXPECT_EQ(next_key(d), '7');
  p.close_write();
  EXPECT_EQ(next_key(d), eoi);
  EXPECT_EQ(next_key(d), eoi);
}

// Reports and sequences written in pieces, as a slow link delivers them: the
// pieces already there join up, and nothing of them is a key.
TEST(KeyDecoder, PiecesOfATerminalsReportsJoinUp) {
  Pipe p;
  KeyDecoder d{[&](int timeout_ms) { return fd_next_byte(p.fds[0], timeout_ms); }};
  // Without this the Esc and y among the pieces would give 27 and y; on a terminal they are Alt
  // with a key and give nothing.
  d.terminal = true;
  for (const char *piece : {"\x1b", "[<0;1", "2;5", "M", "\x1b[", "M", " !", "!", "\x1b", "y"})
    p.write_bytes(piece);
  p.write_bytes("n");
  EXPECT_EQ(next_key(d), 'n');
  // A report cut off for good: the wait ends it and nothing of it is a key.
  p.write_bytes("\x1b[<0;12");
  p.close_write();
  EXPECT_EQ(next_key(d), eoi);
}

// A signal handler is passed no data of the test's own, so the descriptor reaches it through this
// global.
int key_from_signal_fd = -1;
void key_from_signal(int) {
  if (write(key_from_signal_fd, "k", 1) != 1) return;
}

// A signal during the wait (no SA_RESTART) must not be taken for the end of input.
TEST(KeyDecoder, WaitInterruptedBySignalGoesOn) {
  Pipe p;
  // The descriptor and the handler are both set before the timer starts: SIGALRM without a handler
  // would end the process.
  key_from_signal_fd = p.fds[1];
  struct sigaction on_alarm{}, before{};
  on_alarm.sa_handler = key_from_signal;
  sigaction(SIGALRM, &on_alarm, &before);
  itimerval soon{};
  // Fires once, after 20 ms. The poll without limit is interrupted, goes round again and finds the
  // k the handler wrote.
  soon.it_value.tv_usec = 20000;
  setitimer(ITIMER_REAL, &soon, nullptr);
  EXPECT_EQ(fd_next_byte(p.fds[0], -1), 'k');
  sigaction(SIGALRM, &before, nullptr);
}

}  // namespace

TEST(Getch, ScriptedKeysQueueTheScanCodeAndThenEnd) {
  set_up_test_context(TestContext().with_keys("\x1b[Dx\x1b"));
  const int want[] = {0, 75, 'x', 27, end_of_input, end_of_input};
  for (int code : want) EXPECT_EQ(getch(), code);
}
