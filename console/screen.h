// Screen output on the console's 80 x 25 cell model (the program's console service).
// Coordinates are column x and row y from 0. Text is Shift-JIS; a double-byte character
// takes two cells.
#pragma once

#include <cstdint>
#include <string>

namespace tovik {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// Attribute word: low byte a PC-98 colour 0-7 (0 black, 1 blue, 2 red, 3 magenta, 4 green,
// 5 cyan, 6 yellow, 7 white); high byte effect bits.
constexpr std::uint16_t AttrShadowBottom = 0x0100;
constexpr std::uint16_t AttrShadowSide = 0x0400;
constexpr std::uint16_t AttrSelected = 0x0800;

// The current attribute (0 at start), which PutText and PutGraphText pass to the console
// service. SetTextAttr sets it and the service's at once; SetCurrentAttr sets it alone, so
// that ConWrite keeps writing in the attribute the service was last given.
std::uint16_t CurrentAttr();
void SetCurrentAttr(std::uint16_t attr);
void SetTextAttr(std::uint16_t attr);
// The field editor's insert mode (off at start), kept from one field to the next; it chooses
// the cursor form that SetCursorShown sets.
bool InsertMode();
void SetInsertMode(bool on);

void GotoXY(int x, int y);
void GetCursor();  // into the cursor record below
int CursorX();     // cursor record, as last read by GetCursor
int CursorY();
// Writes at the cursor in CurrentAttr() and leaves the cursor after the text. A character that
// no longer fits on the row (the cursor past column 79, or a double-byte character at column
// 79) goes to the start of the next row, and writing past the last row scrolls the screen up,
// as the console did; a row filled to column 79 leaves the cursor at column 80 until the next
// character. Cells outside the screen are not written.
void PutText(const char* text);
void PutText(const std::string& text);
void PutGraphText(const char* text);  // every byte one cell, also 0x80-0x9F
void PrintAt(int x, int y, std::uint16_t attr, const char* text);
void PrintAt(int x, int y, std::uint16_t attr, const std::string& text);
void SetCellAttr(int x, int y, std::uint16_t attr);
void PutNumber(unsigned value, int n);
void PutULong(std::uint32_t value, int width);
const char* NumberField(unsigned value, int n);  // shared 6-byte buffer
const char* NumberText(unsigned value);
void SaveCursor();
void RestoreCursor();
void CursorLeft1();
void CursorLeft2();
void CursorRight1();
void CursorRight2();
void SetCursorShown(int shown);

// Key definitions of the console service (special keys), 15 bytes at most.
void SetKeyDefinition(std::uint16_t key, const char* text);
void GetKeyDefinition(std::uint16_t key, char buffer[16]);

// Ctrl-Break checking of the operating system.
void SetBreakCheck(int on);
char* FillBytes(char* dest, char byte, unsigned n);

// Bytes straight to the console, escape sequences acting on the model: "\e[2J" clears the
// screen (blank cells in colour 7) and homes the cursor, "\e[r;cH" (or "f") moves it, "\e[K"
// clears to the end of the row; other sequences are dropped. CR and LF move the cursor, 0x07
// and 0x08 sound the cue. Before a backend is installed the bytes go to the standard output
// instead, converted to UTF-8 (the cue as the bell).
void ConWrite(const char* text);
void ConWrite(const std::string& text);
// The console cue (0x08 through ConWrite): the terminal bell.
void ConsoleCue();

}  // namespace tovik
