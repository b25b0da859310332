// Not built yet.
#include "platform/screen.h"
Screen make_screen(int rows) { Screen s; s.rows = rows; s.cells.resize(80 * rows); return s; }
const Cell &cell_at(const Screen &s, int x, int y) { return s.cells[(y - 1) * s.cols + (x - 1)]; }
std::string row_text(const Screen &, int) { return {}; }
