#include "console/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "console/backend.h"
#include "console/glyphs.h"
#include "console/key_map.h"
#include "console/screen.h"
#include "console/terminal_cursor.h"
#include "console/terminal_type.h"
#include "console/toolkit_state.h"
#include "platform/exit_request.h"
#include "text/encoding.h"

namespace tovik {

namespace {

using Clock = std::chrono::steady_clock;

// Output between key waits is shown at most this often; a key wait always shows the model.
constexpr auto kPresentInterval = std::chrono::milliseconds(30);
constexpr int kEscDelayMs = 25;
constexpr int kResizeSettleMs = 100;
// A hangup that comes just before a wait begins does not interrupt it: waits without end
// look at the hangup flag this often.
constexpr int kHangupCheckMs = 500;

// PC-98 colour numbers on the terminal's eight colours.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_RED,    COLOR_MAGENTA,
                                    COLOR_GREEN, COLOR_CYAN, COLOR_YELLOW, COLOR_WHITE};

// The character a glyph of the renderer stands for; "?" when it is not one UTF-8 character.
wchar_t GlyphCharacter(const std::string& glyph) {
  const std::optional<Utf8Char> c = Utf8CharAt(glyph);
  return static_cast<wchar_t>(c ? c->code : U'?');
}

constexpr int kRestoreSignalCount = 3;
constexpr int kRestoreSignals[kRestoreSignalCount] = {SIGTERM, SIGHUP, SIGQUIT};

// What the signal path needs to give the terminal back without calling into ncurses.
struct SignalRestore {
  bool active = false;
  bool haveTermios = false;
  struct termios termios {};
  char sequence[256] = {};  // leave the alternate screen, show the cursor, plain attributes
  std::size_t length = 0;
  int outFd = STDOUT_FILENO;  // the terminal the program draws on and reads from
  int inFd = STDIN_FILENO;
  struct sigaction previous[kRestoreSignalCount] {};
};

SignalRestore signalRestore;
// A hung-up terminal ends the run at the next key check, through the normal shutdown, so
// that the work files go too.
volatile sig_atomic_t hangupSeen = 0;

void AppendCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  const std::size_t n = std::strlen(value);
  if (signalRestore.length + n >= sizeof signalRestore.sequence) return;
  std::memcpy(signalRestore.sequence + signalRestore.length, value, n);
  signalRestore.length += n;
}

extern "C" void RestoreTerminalOnSignal(int signo) {
  if (signalRestore.active) {
    signalRestore.active = false;
    ssize_t ignored = write(signalRestore.outFd, signalRestore.sequence, signalRestore.length);
    (void)ignored;
    if (signalRestore.haveTermios) tcsetattr(signalRestore.inFd, TCSANOW, &signalRestore.termios);
  }
  if (signo == SIGHUP) {
    hangupSeen = 1;
    return;
  }
  for (int i = 0; i < kRestoreSignalCount; ++i)
    if (kRestoreSignals[i] == signo) sigaction(signo, &signalRestore.previous[i], nullptr);
  raise(signo);
}

class TerminalBackend : public ConsoleBackend {
 public:
  TerminalBackend() { colours_ = has_colors(); }

  void Present(const ScreenModel& model) override {
    dirty_ = true;
    if (Clock::now() - lastDraw_ >= kPresentInterval) Draw(model);
  }

  bool NextByte(int timeoutMs, unsigned char& out) override {
    if (TakeQueued(out)) return true;
    if (hangupSeen) throw ExitRequest{1};
    // Polls in long loops show the model at the output rate; a real wait always shows it.
    if (timeoutMs != 0 || (dirty_ && Clock::now() - lastDraw_ >= kPresentInterval)) Draw(Screen());
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
      int wait = kHangupCheckMs;
      if (timeoutMs >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        wait = left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), wait)) : 0;
      }
      if (resizeSettling_ && wait > kResizeSettleMs) wait = kResizeSettleMs;
      wtimeout(stdscr, wait);
      wint_t key = 0;
      const int kind = wget_wch(stdscr, &key);
      if (kind == ERR) {
        if (hangupSeen) throw ExitRequest{1};
        if (resizeSettling_) {
          resizeSettling_ = false;
          Redraw();
        }
        // Input at its end reads as nothing at once, again and again: no key can ever come.
        if (timeoutMs != 0 && InputLooksEnded()) {
          if (++emptyReadyReads_ >= kEndedAfterEmptyReads) throw ExitRequest{1};
          continue;
        }
        emptyReadyReads_ = 0;
        // A signal or the settling redraw: go on waiting for the rest of the time.
        if (timeoutMs < 0 || (timeoutMs > 0 && Clock::now() < deadline)) continue;
        return false;
      }
      emptyReadyReads_ = 0;
      if (TooSmall() && !(kind == KEY_CODE_YES && key == KEY_RESIZE)) {
        // Keys typed at the size request are not meant for the screen that cannot be seen.
        if (timeoutMs == 0) return false;
        continue;
      }
      std::string bytes;
      if (kind == KEY_CODE_YES) {
        if (key == KEY_RESIZE) {
          Redraw();
          resizeSettling_ = true;
          continue;
        }
        bytes = BytesOfFunctionKey(static_cast<int>(key));
      } else if (key == 0x0C) {  // Ctrl-L: draw the whole screen again
        Redraw();
        continue;
      } else {
        bytes = BytesOfTypedChar(static_cast<char32_t>(key));
      }
      if (bytes.empty()) {
        if (timeoutMs == 0) return false;
        continue;
      }
      queued_.insert(queued_.end(), bytes.begin(), bytes.end());
      return TakeQueued(out);
    }
  }

  void DiscardWaiting() override {
    queued_.clear();
    wtimeout(stdscr, 0);
    wint_t key = 0;
    int kind;
    while ((kind = wget_wch(stdscr, &key)) != ERR)
      if (kind == KEY_CODE_YES && key == KEY_RESIZE) Redraw();
  }

  void Bell() override { beep(); }

  void OnBreakCheck(bool on) override {
    // Raw mode: Ctrl-C and Ctrl-S reach the program as keys; with checking on, Ctrl-C
    // interrupts.
    if (on)
      cbreak();
    else
      raw();
  }

  void Redraw() {
    clearok(curscr, TRUE);
    werase(stdscr);
    Draw(Screen());
  }

 private:
  // Standard input polls ready (or hung up) although the read just found nothing. Data that
  // arrives in between is read by the next try, so two such reads in a row mean the end.
  static bool InputLooksEnded() {
    struct pollfd input {};
    input.fd = signalRestore.inFd;
    input.events = POLLIN;
    if (poll(&input, 1, 0) <= 0) return false;
    return (input.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
  static constexpr int kEndedAfterEmptyReads = 2;

  bool TakeQueued(unsigned char& out) {
    if (queued_.empty()) return false;
    out = queued_.front();
    queued_.pop_front();
    return true;
  }

  attr_t Attributes(std::uint16_t attr, bool blank, short& pair) const {
    pair = colours_ ? static_cast<short>((attr & 7) + 1) : 0;
    attr_t a = A_NORMAL;
    if (attr & AttrSelected) a |= A_REVERSE;
    if ((attr & AttrShadowSide) && blank) a |= A_REVERSE;  // a solid block in its colour
    if (attr & AttrShadowBottom) a |= A_DIM;
    return a;
  }

  void Put(int y, int x, const std::string& glyphUtf8, std::uint16_t attr, bool blank) {
    short pair = 0;
    const attr_t a = Attributes(attr, blank, pair);
    wchar_t text[2] = {GlyphCharacter(glyphUtf8), L'\0'};
    cchar_t cell;
    setcchar(&cell, text, a, pair, nullptr);
    mvwadd_wch(stdscr, y, x, &cell);
  }

  static bool TooSmall() { return LINES < kScreenRows || COLS < kScreenColumns; }

  // In place of a clipped screen, where a choice could be off the edge.
  void DrawSizeRequest() {
    werase(stdscr);
    wchar_t text[64];
    std::swprintf(text, sizeof text / sizeof text[0], L"端末を%dx%d以上にして下さい (現在 %dx%d)",
                  kScreenColumns, kScreenRows, COLS, LINES);
    const int width = wcswidth(text, std::wcslen(text));
    mvwaddwstr(stdscr, std::max(LINES / 2 - 1, 0), width < COLS ? (COLS - width) / 2 : 0, text);
    SendCursor(cursor_, false, false);
    wnoutrefresh(stdscr);
    doupdate();
  }

  // A frame glyph that the locale's terminal shows two cells wide (a JIS box-drawing character
  // on an EUC-JP or Shift-JIS terminal) or cannot show takes an ASCII stand-in.
  static std::string NarrowGlyph(unsigned char byte) {
    std::string glyph = SingleCellGlyph(byte);
    if (wcwidth(GlyphCharacter(glyph)) == 1) return glyph;
    switch (byte) {
      case 0x95:
        return "-";
      case 0x96:
        return "|";
      case 0x98:
      case 0x99:
      case 0x9A:
      case 0x9B:
        return "+";
      default:
        return "?";
    }
  }

  void Draw(const ScreenModel& model) {
    dirty_ = false;
    lastDraw_ = Clock::now();
    if (TooSmall()) {
      DrawSizeRequest();
      return;
    }
    const int rows = kScreenRows;
    const int columns = kScreenColumns;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        const Cell& cell = model.cells[y][x];
        if (cell.part == 1 && x + 1 < kScreenColumns) {
          const Cell& trail = model.cells[y][x + 1];
          const std::string glyph = DoubleCellGlyph(cell.byte, trail.byte);
          const int width = wcwidth(GlyphCharacter(glyph));
          if (width == 2 && x + 1 < columns) {
            Put(y, x, glyph, cell.attr, false);
          } else {
            // A glyph the terminal shows narrow still takes both cells, so the row keeps
            // its columns.
            Put(y, x, width == 1 ? glyph : "?", cell.attr, false);
            if (x + 1 < columns) Put(y, x + 1, " ", trail.attr, true);
          }
          ++x;
        } else {
          Put(y, x, NarrowGlyph(cell.byte), cell.attr, cell.byte == ' ');
        }
      }
    }
    if (model.cursorShown)
      wmove(stdscr, std::clamp(model.cursorY, 0, rows - 1),
            std::clamp(model.cursorX, 0, columns - 1));
    SendCursor(cursor_, model.cursorShown, model.insertForm);
    wnoutrefresh(stdscr);
    doupdate();
  }

  std::deque<unsigned char> queued_;  // the further bytes of a key that made several
  bool colours_ = false;
  bool dirty_ = true;
  // Resizes come in bursts while a window is dragged, and a terminal may lose part of a
  // drawing made in the middle of one: the screen is drawn once more when they stop.
  bool resizeSettling_ = false;
  int emptyReadyReads_ = 0;
  Clock::time_point lastDraw_{};
  SentCursor cursor_;
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

struct TerminalSession {
  bool running = false;
  SCREEN* screen = nullptr;
  std::unique_ptr<FILE, FileCloser>
      controllingTerminal;  // when standard input or output is not one
  std::unique_ptr<ConsoleBackend> previous;
};

TerminalSession session;

// The screen goes out in the locale's encoding when that holds all it shows (an EUC-JP or
// Shift-JIS locale does; ncursesw converts), otherwise in UTF-8.
void SelectScreenLocale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  bool holds = true;
  for (wchar_t probe : {L'漢', L'☆', L'ｶ'}) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    if (std::wcrtomb(bytes, probe, &state) == static_cast<std::size_t>(-1)) holds = false;
  }
  if (!holds) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Refuses a terminal type that the screen cannot be drawn on, before anything is sent to it.
void RefuseUnfitType(int fd) {
  const char* term = std::getenv("TERM");
  switch (CheckTerminalType(term, fd)) {
    case TerminalTypeFit::Usable:
      return;
    case TerminalTypeFit::Unknown:
      throw TerminalRefused(TerminalRefused::Reason::UnknownType, term != nullptr ? term : "");
    case TerminalTypeFit::NoCursorAddressing:
      throw TerminalRefused(TerminalRefused::Reason::NoCursorAddressing, term);
  }
}

}  // namespace

void StartTerminalConsole() {
  if (session.running) return;
  hangupSeen = 0;
  SelectScreenLocale();
  // The type first: it is known without a terminal, and the one to put right.
  RefuseUnfitType(STDOUT_FILENO);
  FILE* in = stdin;
  FILE* out = stdout;
  std::unique_ptr<FILE, FileCloser> tty;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    tty.reset(std::fopen("/dev/tty", "r+e"));
    if (!tty) throw TerminalRefused(TerminalRefused::Reason::NoTerminal, "");
    in = out = tty.get();
  }
  signalRestore.outFd = fileno(out);
  signalRestore.inFd = fileno(in);
  signalRestore.haveTermios = tcgetattr(signalRestore.inFd, &signalRestore.termios) == 0;
  // Our handlers go in before ncurses starts, so that it leaves them alone and the signal,
  // once the terminal is restored, ends the program as it would have.
  for (int i = 0; i < kRestoreSignalCount; ++i) {
    struct sigaction action {};
    action.sa_handler = RestoreTerminalOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kRestoreSignals[i], &action, &signalRestore.previous[i]);
  }
  set_escdelay(kEscDelayMs);
  session.screen = newterm(nullptr, out, in);
  if (session.screen == nullptr) {
    for (int i = 0; i < kRestoreSignalCount; ++i)
      sigaction(kRestoreSignals[i], &signalRestore.previous[i], nullptr);
    const char* term = std::getenv("TERM");
    throw TerminalRefused(TerminalRefused::Reason::UnknownType, term != nullptr ? term : "");
  }
  session.controllingTerminal = std::move(tty);
  session.running = true;
  if (console_internal::BreakCheckOn())
    cbreak();
  else
    raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  // Every drawing is finished at once, even with keys typed ahead: the model may not be
  // drawn again before the program waits.
  typeahead(-1);
  if (has_colors()) {
    start_color();
    for (short i = 0; i < 8; ++i) init_pair(i + 1, kCursesColour[i], COLOR_BLACK);
  }

  signalRestore.length = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmkx");
  AppendCapability("rmcup");
  signalRestore.active = true;
  static bool atExitInstalled = false;
  if (!atExitInstalled) {
    std::atexit(StopTerminalConsole);
    atExitInstalled = true;
  }
  session.previous = InstallBackend(std::make_unique<TerminalBackend>());
}

void StopTerminalConsole() {
  if (!session.running) return;
  session.running = false;
  signalRestore.active = false;
  for (int i = 0; i < kRestoreSignalCount; ++i)
    sigaction(kRestoreSignals[i], &signalRestore.previous[i], nullptr);
  endwin();
  if (signalRestore.haveTermios) tcsetattr(signalRestore.inFd, TCSANOW, &signalRestore.termios);
  InstallBackend(std::move(session.previous));
  delscreen(session.screen);
  session.screen = nullptr;
  session.controllingTerminal.reset();
  signalRestore.outFd = STDOUT_FILENO;
  signalRestore.inFd = STDIN_FILENO;
}

}  // namespace tovik
