/*
 * Builds the blocks to insert and the host lines to look for, and hands them out as constant
 * references. The blocks depend on one another: code4 defines the function that code3 calls, looks
 * up the container id set in code2 and compares with the option value set in code1. A change to
 * one of these names has to be made in each block that uses it.
 */
#include "installer/payloads.h"

namespace installer {

namespace {

// One payload line: `blanks` spaces, the text, a line feed.
std::string line(int blanks, const char* text) { return std::string(blanks, ' ') + text + "\n"; }

Payloads make_payloads() {
  Payloads p;
  p.code1 = line(0, "") + line(44, "<option value=\"Tessaly\">Tessaly</option>");
  p.code2 = line(25, "") + line(36, "<div id=\"Tessaly-container\" class=\"hidden\">") +
            line(40, "<div class=\"input-row\">") +
            line(42,
                 "<input type=\"text\" id=\"Tessaly_input\" name=\"Tessaly\" "
                 "placeholder=\"Enter splits (e.g. (1,2),(5,8),(23,24))\">") +
            line(40, "</div>") + line(40, "") + line(0, "");
  p.code3 = line(0, "") + line(0, "toggleSingleDozenOptions();");
  // Three braces (function, listener, else) and the parenthesis of addEventListener are still open
  // at the end, so the script parses only if the text that follows closes them.
  p.code4 = line(0, "") + line(0, "function toggleSingleDozenOptions() {") +
            line(4, "var strategyDropdown = document.getElementById('option_menu_strategy');") +
            line(4, "var TessalyContainer = document.getElementById('Tessaly-container');") +
            line(4, "") + line(4, "// Listen for changes to the strategy dropdown.") +
            line(4, "strategyDropdown.addEventListener('change', function () {") +
            line(8, "if (strategyDropdown.value === 'Tessaly') {") +
            line(12, "TessalyContainer.classList.remove('hidden');") + line(12, "") +
            line(8, "} else {") + line(12, "TessalyContainer.classList.add('hidden');");
  return p;
}

Anchors make_anchors() {
  Anchors a;
  a.a1 = "<option value=\"Golden Meridian\">Golden Meridian</option> ";
  a.a2 = std::string(40, ' ') +
         "<input type=\"number\" id=\"followYourFavNumber_center_input\" "
         "name=\"followYourFavNumber_center\" placeholder=\"Your favourite number\" "
         "min=\"1\" max=\"36\">";
  a.a3 = "toggleSquaresOptions();";
  a.a4 = "followFavNumberInput.value = \"\";";
  return a;
}

}  // namespace

const Payloads& payloads() {
  // Built on the first call and kept until the program ends, so a caller may hold on to the
  // reference.
  static const Payloads fixed = make_payloads();
  return fixed;
}

const Anchors& anchors() {
  static const Anchors fixed = make_anchors();
  return fixed;
}

}  // namespace installer
