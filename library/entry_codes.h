// The code bytes that introduce the fields of a library entry line: written by the list
// parsers, read back by the card writer. A field's text runs to the next byte below 0x20.
#pragma once

namespace tovik {

constexpr char kFieldDescription = 0x01;
constexpr char kFieldK = 0x02;
constexpr char kFieldId = 0x03;          // the forum ID (I text)
constexpr char kFieldListNumber = 0x04;  // the library list number
constexpr char kFieldE = 0x05;

}  // namespace tovik
