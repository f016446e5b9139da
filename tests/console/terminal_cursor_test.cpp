// The cursor sequences on the terminal types users run, read back as a terminal takes them.
#include "console/terminal_cursor.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

namespace tovik {
namespace {

// The cursor state that a terminal keeps from the sequences it receives: DEC mode 25 shows
// or hides the cursor; the other cursor modes (xterm's blinking ?12, screen's 34, the Linux
// console's cursor size ?Nc) make up its form.
struct ShownCursor {
  bool visible = true;
  std::map<std::string, std::string> form;

  void Take(const std::string& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
      std::size_t j = i + 2;
      const bool priv = j < bytes.size() && bytes[j] == '?';
      if (priv) ++j;
      const std::size_t start = j;
      while (j < bytes.size() &&
             (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';'))
        ++j;
      if (j >= bytes.size()) break;
      const std::string params = bytes.substr(start, j - start);
      const char final = bytes[j];
      if (final == 'c' && priv) form["?c"] = params;
      if (final == 'h' || final == 'l') {
        std::size_t p = 0;
        while (p <= params.size()) {
          std::size_t end = params.find(';', p);
          if (end == std::string::npos) end = params.size();
          std::string mode = priv ? "?" : "";
          mode.append(params, p, end - p);
          if (mode == "?25")
            visible = final == 'h';
          else
            form[mode] = std::string(1, final);
          p = end + 1;
        }
      }
      i = j;
    }
  }
};

// One terminal type on an ncurses screen whose output goes to a file.
class FakeTerminal {
 public:
  explicit FakeTerminal(const char* type) {
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    screen_ = newterm(type, out_, in_);
    if (screen_ != nullptr) {
      set_term(screen_);
      read_ = Size();
    }
  }
  ~FakeTerminal() {
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    std::fclose(in_);
    std::fclose(out_);
  }
  bool Usable() const { return screen_ != nullptr; }
  bool Has(const char* capability) const {
    const char* value = tigetstr(const_cast<char*>(capability));
    return value != nullptr && value != reinterpret_cast<char*>(-1);
  }
  // The bytes written since the last call.
  std::string Written() {
    const long size = Size();
    std::string bytes(static_cast<std::size_t>(size - read_), '\0');
    if (!bytes.empty() && pread(fileno(out_), bytes.data(), bytes.size(), read_) < 0) bytes.clear();
    read_ = size;
    return bytes;
  }

 private:
  long Size() const {
    struct stat st {};
    fstat(fileno(out_), &st);
    return static_cast<long>(st.st_size);
  }
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
  long read_ = 0;
};

enum State { Hidden, Overwrite, Insert };
const char* const kStateNames[] = {"hidden", "overwrite", "insert"};

TEST(TerminalCursor, EveryChangeLeavesTheCursorAsAskedOnCommonTerminals) {
  const char* const types[] = {"xterm",           "xterm-256color", "screen",
                               "screen-256color", "tmux",           "tmux-256color",
                               "linux",           "vt100",          "vt220"};
  int tried = 0;
  for (const char* type : types) {
    SCOPED_TRACE(type);
    FakeTerminal terminal(type);
    if (!terminal.Usable()) continue;  // no terminfo entry on this machine
    ++tried;
    SentCursor sent;
    ShownCursor shown;
    std::map<int, std::map<std::string, std::string>> formOf;
    auto go = [&](State state) {
      SendCursor(sent, state != Hidden, state == Insert);
      shown.Take(terminal.Written());
    };
    // Every change from every state: the form a state shows may not depend on the way there.
    for (State from : {Hidden, Overwrite, Insert}) {
      for (State to : {Hidden, Overwrite, Insert}) {
        SCOPED_TRACE(std::string(kStateNames[from]) + " to " + kStateNames[to]);
        go(from);
        go(to);
        EXPECT_EQ(shown.visible, to != Hidden || !terminal.Has("civis"));
        if (to == Hidden) continue;
        auto [known, fresh] = formOf.emplace(to, shown.form);
        if (!fresh) {
          EXPECT_EQ(shown.form, known->second);
        }
      }
    }
    if (terminal.Has("cvvis") &&
        std::string(tigetstr(const_cast<char*>("cvvis"))) != tigetstr(const_cast<char*>("cnorm"))) {
      EXPECT_NE(formOf[Insert], formOf[Overwrite]) << "the two modes look alike";
    }
  }
  if (tried == 0) GTEST_SKIP() << "no terminfo entry of the common terminal types is installed";
}

}  // namespace
}  // namespace tovik
