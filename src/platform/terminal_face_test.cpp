#include "platform/terminal_face.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cell_text.h"

namespace {

// A face whose bytes stay in its string, over a 25-row model.
struct FaceRun {
  Screen s = make_screen(25);
  TerminalFace f;

  // Writes through the model as the console does, then flushes.
  void put_text(int x, int y, const std::u32string &text, int attr) {
    screen_goto(s, x, y);
    s.attr = static_cast<unsigned char>(attr);
    for (char32_t ch : text) face_show(f, s, screen_put(s, Glyph{ch}));
    face_flush(f, s);
  }
  // The same for a UTF-8 text, as cputs takes it.
  void put_utf8(int x, int y, const std::string &text) {
    screen_goto(s, x, y);
    for (const Glyph &g : text_glyphs(text)) face_show(f, s, screen_put(s, g));
    face_flush(f, s);
  }
};

TEST(TerminalFace, ColoursAreResetBeforeTheTerminalScrolls) {
  FaceRun r;
  r.put_text(80, 25, U"x", 78);
  EXPECT_EQ(r.f.sent, "\x1b[25;80H\x1b[0;93;41mx\x1b[25;1H\x1b[0m\r\n");
  // A newline of standard output on the last row scrolls in the default colours too.
  r.put_text(1, 25, U"y", 23);
  const bool scrolled = screen_newline(r.s);
  face_newline(r.f, r.s, scrolled);
  face_flush(r.f, r.s);
  EXPECT_TRUE(r.f.sent.ends_with("\x1b[0m\r\n\x1b[0;37;44my\x1b[25;1H\x1b[0m\r\n")) << r.f.sent;
}

TEST(TerminalFace, AfterTheLastColumnTheNextCellIsPlacedExplicitly) {
  FaceRun r;
  r.put_text(79, 5, U"ab", 7);
  r.put_text(1, 6, U"c", 7);  // where the model's wrap put the cursor
  // Never left to the terminal's deferred wrap: row 6 is addressed.
  EXPECT_EQ(r.f.sent, "\x1b[5;79H\x1b[0;37;40mab\x1b[6;1Hc");
  r.f.sent.clear();
  r.put_text(80, 7, U"de", 7);  // the wrap itself, within one text
  EXPECT_EQ(r.f.sent, "\x1b[7;80Hd\x1b[8;1He");
}

TEST(TerminalFace, WideGlyphsAndMarksAreWrittenOnceWhereTheModelHasThem) {
  FaceRun r;
  r.put_utf8(78, 5, "李雷e\u0301");  // 雷 would straddle column 80: the next row
  EXPECT_EQ(r.f.sent, "\x1b[5;78H\x1b[0;37;40m李\x1b[6;1H雷e\u0301");
  r.f.sent.clear();
  r.put_utf8(79, 25, "李");  // fits, then the wrap scrolls
  EXPECT_EQ(r.f.sent, "\x1b[25;79H李\x1b[25;1H\x1b[0m\r\n");
  r.f.sent.clear();
  r.put_utf8(80, 25, "雷");  // scrolls first (the cursor stands at 1,25 already)
  EXPECT_EQ(r.f.sent, "\r\n\x1b[0;37;40m雷");
  r.f.sent.clear();
  r.put_utf8(2, 25, "x");  // over its right half: the left half is blanked first
  EXPECT_EQ(r.f.sent, "\x1b[25;1H x");
  EXPECT_EQ(row_text(r.s, 25), " x");
}

// No shape is sent before the block was shown (a terminal takes "ESC [ 0 SP q"
// for a blinking block, whatever its user chose); after it, the normal cursor
// is the shape the terminal reported, or its default where it said none.
TEST(TerminalFace, CursorShapes) {
  const struct {
    bool block_before;
    int shape, reported;
    const char *want;
  } cases[] = {
      {false, cursor_hidden, 4, "\x1b[?25l"},
      {false, cursor_normal, 4, "\x1b[?25h"},
      {false, cursor_solid, 4, "\x1b[?25h\x1b[2 q"},
      {true, cursor_normal, 4, "\x1b[?25h\x1b[4 q"},
      {true, cursor_normal, shape_not_reported, "\x1b[?25h\x1b[0 q"},
      {true, cursor_hidden, 4, "\x1b[?25l"},
  };
  for (const auto &c : cases) {
    FaceRun r;
    if (c.block_before) face_cursor_shape(r.f, cursor_solid, c.reported);
    r.f.pending.clear();
    face_cursor_shape(r.f, c.shape, c.reported);
    face_flush(r.f, r.s);
    EXPECT_EQ(r.f.sent, std::string(c.want) + "\x1b[1;1H") << c.shape << " " << c.block_before;
  }
}

TEST(TerminalFace, NoColourWritesPositionsAndTextOnly) {
  FaceRun r;
  r.f.colour = false;
  r.put_text(80, 25, U"x", 78);
  EXPECT_EQ(r.f.sent, "\x1b[25;80Hx\x1b[25;1H\r\n");
}

TEST(TerminalFace, TheWayOutRestoresAndLeavesTheCursorBelowThePanel) {
  struct Case {
    int row, rows;
    bool block_shown;
    int reported;
    const char *want;
  };
  const Case cases[] = {
      {12, 25, false, 3, "\x1b[0m\x1b[?25h\x1b[12;1H"},
      {25, 25, false, 3, "\x1b[0m\x1b[?25h\x1b[25;1H"},
      {26, 25, false, 3, "\x1b[0m\x1b[?25h\x1b[25;1H\r\n"},  // below the last row: a scroll
      {0, 25, false, 3, "\x1b[0m\x1b[?25h"},  // nothing drawn: the cursor stays
      {12, 25, true, 3, "\x1b[0m\x1b[?25h\x1b[3 q\x1b[12;1H"},  // the shape it had
      {12, 25, true, shape_not_reported, "\x1b[0m\x1b[?25h\x1b[0 q\x1b[12;1H"},
  };
  for (const Case &c : cases) {
    char out[restore_sequence_max];
    EXPECT_EQ(std::string(out, restore_sequence(out, sizeof out, c.row, c.rows, c.block_shown,
                                                c.reported)),
              c.want)
        << c.row;
    FaceRun r;
    r.f.block_shown = c.block_shown;
    face_close(r.f, r.s, c.row, c.reported);
    EXPECT_EQ(r.f.sent, c.want);
  }
}

// After a stop the rows are drawn below the terminal's cursor, made room for by
// newlines: no row is erased or addressed but the block's own.
TEST(TerminalFace, DrawnBelowTheCursorAfterAStop) {
  FaceRun r;
  r.put_text(3, 20, U"ab", 23);
  r.put_text(3, 21, U"c", 23);
  screen_goto(r.s, 4, 21);
  r.f.sent.clear();
  face_draw_below(r.f, r.s, 19, 20, 2, shape_not_reported);
  EXPECT_EQ(r.f.sent,
            "\x1b[19;1H\x1b[0m\r\n\r\n\x1b[20;3H\x1b[0;37;44mab\x1b[21;3Hc\x1b[?25h");
  EXPECT_EQ(r.f.sent.find("\x1b[2K"), std::string::npos);
}

}  // namespace
