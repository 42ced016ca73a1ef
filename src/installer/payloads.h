// The fixed texts of the installer: the four blocks it adds to the host's page
// and script, and the four host lines (anchors) they are added after.
#pragma once

#include <string>

namespace installer {

struct Payloads {
  std::string code1;  // the "Tessaly" drop-down entry
  std::string code2;  // the hidden container with the split-list field
  std::string code3;  // the call of the toggle function
  std::string code4;  // the toggle function, left open for the host lines after A4
};

struct Anchors {
  std::string a1;  // the "Golden Meridian" drop-down entry, with its trailing blank
  std::string a2;  // the favourite-number field, indented by 40 blanks
  std::string a3;  // the host's call of toggleSquaresOptions
  std::string a4;  // the host line that empties the favourite-number field
};

const Payloads& payloads();
const Anchors& anchors();

}  // namespace installer
